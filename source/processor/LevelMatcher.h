// The automatic level match: after each new effect or adjustment, measure how much louder or
// quieter the effect makes the signal and hold a trim that brings the output peak back to the
// input peak; and the output's protection (non-finite samples dropped, a ceiling at +6 dBFS).
#pragma once

#include "dsp/LevelMatchRules.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

/** Level-match readings published for the editors. */
struct MatchInfo
{
    bool enabled = false;
    int state = 0;          // MatchState
    float trimDb = 0.0f;
    float inputDb = -100.0f;
    float outputDb = -100.0f;
    bool settling = false;
};

enum MatchState
{
    Off = 0,
    Waiting = 1,
    Measuring = 2,
    Held = 3
};

namespace zorbel
{
/** The match's state machine (waiting for signal, measuring a window, holding the trim) runs in
    apply, on the audio thread. Everything else reaches it through atomics: requests to measure
    again (arm), the switch, the readings it publishes and the notices it raises for the message
    thread to log. An adjustment of the effect (noteAdjusted, from any thread) starts a settle
    timer on the message thread; once the effect has been quiet for the settle time, or has kept
    reporting for the settle cap, the match measures again.

    Threads: apply and noteNonFinite on the audio thread (never allocate, lock or log); arm,
    restart, restore, isEnabled, getInfo, noteAdjusted and isAdjustment on any thread; the rest,
    and onChanged, on the message thread. The audio thread's own state (the phase, the peaks,
    the gains) is touched by apply alone; the settings are read once at construction. */
class LevelMatcher : private juce::Timer,
                     private juce::AsyncUpdater
{
public:
    /** `onChanged` tells the editors that the readings or the settling changed. */
    explicit LevelMatcher (std::function<void()> onChanged);
    ~LevelMatcher() override;

    bool isEnabled() const noexcept         { return matchEnabled.load(); }

    /** The user's switch: logged, and measured afresh when it comes on. */
    void setEnabled (bool on);

    /** The switch as a project holds it, with a fresh start. */
    void restore (bool on) noexcept;

    /** The user asked to measure again, keeping the held trim meanwhile. */
    void recalibrate();

    /** Measure again from the next block: with `reset` from unity rather than the held trim,
        with `fadeIn` faded in from silence. */
    void arm (bool reset, bool fadeIn) noexcept;

    /** A new effect, new bands, or a new preparation: from unity, faded in, with no settling
        under way. */
    void restart() noexcept;

    /** Faded in from unity, like restart, with any settling left to run (the host prepared). */
    void startAgain() noexcept              { arm (true, true); }

    /** The user adjusted the effect: measured again once it settles. Any thread. */
    void noteAdjusted();

    /** Whether a report of the effect's is the user's adjustment: not while it is being set up,
        and not for parameters that hosts may not automate (meters and the like, which move by
        themselves). `effect` may be null. Any thread. */
    bool isAdjustment (juce::AudioProcessor* effect = nullptr, int parameterIndex = -1) const;

    /** An installation is setting an effect up: its reports are no adjustments until as many
        installationSettled calls as installationBegins calls have come. Any thread. */
    void installationBegins() noexcept      { ++installationsSettling; }
    void installationSettled() noexcept     { --installationsSettling; }

    MatchInfo getInfo() const;

    /** Whether the settle timer runs. Message thread. */
    bool isSettling() const                 { return isTimerRunning(); }

    /** Logs what the audio thread raised since the last call; `effectName` names the effect.
        Message thread. */
    void logNotices (const std::function<juce::String()>& effectName);

    //==============================================================================
    // Audio thread

    /** What apply needs to know of a block besides its samples. */
    struct Block
    {
        float inputPeak = 0.0f;       // of the host's input
        double sampleRate = 44100.0;
        bool processed = false;       // the effect's output, rather than the input passed dry or a soloed band
        bool soloed = false;          // a band is soloed: the match stands still at unity meanwhile
    };

    /** Trims the block (the effect's output, or what is heard instead), and, for the effect's
        output, drops non-finite samples and holds it under the ceiling. */
    void apply (juce::AudioBuffer<float>& buffer, int numSamples, const Block& block) noexcept;

    /** The effect wrote a non-finite sample: the block was dropped. */
    void noteNonFinite() noexcept           { nonFiniteNotice = true; }

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;

    void takeArmRequest (double sampleRate) noexcept;
    float measure (float inputPeak, float outputPeak, int numSamples, double sampleRate) noexcept;
    void rampGain (juce::AudioBuffer<float>& buffer, float target, int numSamples, double sampleRate) noexcept;
    void holdUnderCeiling (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void publish (bool active) noexcept;

    const std::function<void()> onChanged;
    const match::Settings settings;

    // Requests and published readings: any thread.
    std::atomic<bool> matchEnabled;
    std::atomic<int> armFlags { 0 };
    std::atomic<int> publishedState { 0 };
    std::atomic<float> publishedTrimDb { 0.0f };
    std::atomic<float> publishedInputDb { -100.0f };
    std::atomic<float> publishedOutputDb { -100.0f };
    std::atomic<int> installationsSettling { 0 };

    // The settling of adjustments: raised anywhere, the timer runs on the message thread.
    std::atomic<juce::uint32> lastAdjustMs { 0 };
    std::atomic<juce::uint32> burstStartMs { 0 };
    std::atomic<bool> adjusting { false };
    std::atomic<bool> timerStartRequested { false };

    // Raised by the audio thread, logged on the message thread.
    std::atomic<bool> heldNotice { false };
    std::atomic<bool> nonFiniteNotice { false };
    std::atomic<bool> ceilingNotice { false };

    // The audio thread's state.
    int phase = Waiting;
    float inPeakMax = 0.0f;
    float outPeakMax = 0.0f;
    float heldGain = 1.0f;
    float smoothedGain = 1.0f;
    float appliedGain = 1.0f;
    double measuredSamples = 0.0;
    int fadeRemaining = 0;
    int fadeLength = 1;
    bool keepHeldTrim = false;
    static constexpr double silentWindows = 8.0;

    JUCE_DECLARE_NON_COPYABLE (LevelMatcher)
};
} // namespace zorbel
