// The plug-in as hosts see it: JUCE's audio processor, composed of the parts that do the work.
// The threads, the locks and their order are described in docs/threads.md.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "processor/BandRouter.h"
#include "processor/DryFallback.h"
#include "processor/EffectSetUp.h"
#include "processor/HostedSlot.h"
#include "processor/LevelMatcher.h"
#include "processor/ProjectState.h"
#include "processor/RollController.h"

/** The audio processor that hosts one rolled VST3 effect.

    It owns the parts and does what needs more than one of them: the audio path (the dry
    fallback, the band router, the hosted slot, the level match, in that order), the installation
    of a rolled effect, the host's preparation, saving and restoring the project.

    Threads: the host calls JUCE's interface on its threads (processBlock and
    processBlockBypassed on the audio thread; getStateInformation and setStateInformation on any
    thread); the editors call the rest on the message thread, but for requestRandomize (any
    thread) and getMatchInfo (any thread).

    Locks, always taken in this order: `instanceLock` guards the hosted effect's life and the
    band settings on the message side (every swap, release and change of the bands takes it, and
    a save takes it alone, so the audio never waits while the effect writes its state);
    `callbackLock` guards what the audio thread uses (the slot, the bands, `prepared`, the
    sample rate and block size), which the audio thread only tries: a block passes dry when it
    is busy. The parts' own locks (the dry fallback's, the roll status's, the project's) are
    taken last and held briefly. */
class ZorbelProcessor : public juce::AudioProcessor,
                        public juce::ChangeBroadcaster,
                        private juce::AsyncUpdater,
                        private juce::AudioProcessorListener
{
public:
    using Phase = zorbel::RollStatus::Phase;
    using DisplayState = zorbel::RollStatus;
    static constexpr Phase Idle = zorbel::RollStatus::Idle;
    static constexpr Phase Rolling = zorbel::RollStatus::Rolling;
    static constexpr Phase Loading = zorbel::RollStatus::Loading;
    static constexpr Phase Ready = zorbel::RollStatus::Ready;
    static constexpr Phase Error = zorbel::RollStatus::Error;

    struct ScanFolders
    {
        juce::StringArray standard;
        juce::StringArray extra;
        juce::StringArray missing;
        bool useStandard = true;
        int bundles = -1;
    };

    ZorbelProcessor();
    ~ZorbelProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Display
    void updateDisplay (Phase phase, const juce::String& title, const juce::String& detail);
    DisplayState getDisplayState() const;
    bool isBusy() const;

    // Hosted effect
    juce::AudioPluginInstance* getHostedPluginForEditor() const;
    void clearHostedPlugin();

    // Rolling
    void ensureInitialPlugin();
    void requestRandomize();

    // Level match
    MatchInfo getMatchInfo() const;
    void setMatchEnabled (bool on);
    void recalibrateMatch();

    // Bands
    BandInfo getBandInfo() const;
    void setBands (float lowHz, float highHz, int mask, int slopeDb);
    void setSoloBand (int band);

    // Folders
    ScanFolders getScanFolders() const;
    void setScanFolders (const juce::StringArray& folders, bool useStandard);
    void rescanFolders();

    /** The roll generation, for work that must notice it has been overtaken. */
    int getRollGeneration() const noexcept     { return rolls.getGeneration(); }

private:
    friend class juce::WeakReference<ZorbelProcessor>;
    friend struct ZorbelProcessorTestAccess;

    void handleAsyncUpdate() override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override;

    //==============================================================================
    // Audio thread
    enum class Heard { dry, soloedBand, effect };

    /** The block through the effect, within its bands. Under callbackLock. */
    Heard playThroughEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int n) noexcept;

    //==============================================================================
    // Installation (message thread)

    /** What the host has prepared Zorbel for, and how often it prepared or released it. */
    struct HostPreparation
    {
        bool prepared = false;
        double sampleRate = 44100.0;
        int blockSize = 512;
        juce::uint32 count = 0;
    };

    HostPreparation currentPreparation() const;

    /** Installs a rolled effect: set up, prepared, swapped in, shown. False when the effect
        threw while it was set up or prepared, which failed the load. */
    bool install (zorbel::RolledEffect rolled);

    /** Prepares the new effect for what the host prepared Zorbel for, before callbackLock is
        taken, so that the previous effect plays on meanwhile. What it threw, if it did. */
    std::optional<juce::String> prepareOutsideTheLock (juce::AudioPluginInstance& effect, const juce::String& name,
                                                      const HostPreparation& host);

    /** Swaps the prepared effect in under both locks (following a preparation of the host's that
        came meanwhile), then lets the previous one go outside them; `latency` is the new one's.
        What the new one threw while it followed, if it did: it stays out then. */
    std::optional<juce::String> swapIn (zorbel::RolledEffect& rolled, const HostPreparation& host, int& latency);

    /** The installed effect shown, its latency and tail told to the host, the next roll
        prefetched. */
    void announceInstalled (const zorbel::RolledEffect& rolled, const zorbel::SetUpEffect& setUp, int latency);

    /** Under both locks: the new effect follows a preparation or release of the host's that came
        while it was prepared. What it threw, if it did. */
    std::optional<juce::String> followHostPreparation (juce::AudioPluginInstance& effect, const juce::String& name, bool hostPrepared);

    /** The bands' buffers for the current audio settings and effect. Under both locks. */
    void prepareBands();

    void updateLatencyFromHostedPlugin();
    void reportLatency (int samples);
    void logNotices();

    //==============================================================================
    // What the host prepared Zorbel for; under callbackLock.
    double currentSampleRate = 44100.0;
    int currentBlockSize = 512;
    bool prepared = false;
    // Counts the host's prepareToPlay and releaseResources calls (under callbackLock), so that an
    // installation can tell whether the host prepared Zorbel again while the new effect prepared.
    juce::uint32 hostPreparations = 0;

    juce::CriticalSection instanceLock;
    juce::CriticalSection callbackLock;

    zorbel::HostedSlot slot;                // under both locks (see above)
    zorbel::BandRouter bands;               // under both locks; the solo band is atomic
    zorbel::DryFallback dry;                // its own lock
    zorbel::LevelMatcher matcher;           // atomics; its audio state is the audio thread's
    zorbel::ProjectState project;           // its own lock
    zorbel::RollController rolls;           // message thread, its status under its own lock

    std::atomic<double> tailSeconds { 0.0 };
    std::atomic<bool> latencyChanged { false };

    // The audio thread only raises its notices (posting a message would allocate and lock on
    // it); while prepared, this picks them up on the message thread and logs them.
    struct NoticePoller final : juce::Timer
    {
        explicit NoticePoller (ZorbelProcessor& p) : processor (p) {}
        void timerCallback() override   { processor.logNotices(); }
        ZorbelProcessor& processor;
    };

    NoticePoller noticePoller { *this };

    juce::WeakReference<ZorbelProcessor>::Master masterReference;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZorbelProcessor)
};

namespace zorbel
{
/** True when the value of ZORBEL_UI (unset reads as empty) asks for the painted native window;
    anything else gives the web editor. */
bool wantsNativeEditor (const juce::String& zorbelUi);
} // namespace zorbel
