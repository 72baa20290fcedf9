#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>

#include "dsp/BandSplitter.h"
#include "dsp/InputHistory.h"
#include "dsp/LevelMatchRules.h"
#include "processor/ScannerJobs.h"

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

/** Band settings published for the editors. */
struct BandInfo
{
    float lowHz = 200.0f;
    float highHz = 2000.0f;
    int mask = 7;           // bit 0 low, bit 1 mid, bit 2 high: bands sent through the effect
    int slopeDb = 24;
    int solo = 0;           // 0 none, 1 low, 2 mid, 3 high
};

/** The audio processor that hosts one rolled VST3 effect. */
class ZorbelProcessor : public juce::AudioProcessor,
                        public juce::ChangeBroadcaster,
                        private juce::AsyncUpdater,
                        private juce::Timer,
                        private juce::AudioProcessorListener
{
public:
    enum Phase
    {
        Idle = 0,
        Rolling = 1,
        Loading = 2,
        Ready = 3,
        Error = 4
    };

    struct DisplayState
    {
        Phase phase = Idle;
        juce::String title;
        juce::String detail;
        juce::String pluginName;
        juce::String manufacturer;
        juce::String presetName;
        int presetIndex = 0;
        int presetCount = 0;
        juce::int64 serial = 0;
    };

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
    int getRollGeneration() const noexcept     { return rollGeneration.load(); }

private:
    friend class juce::WeakReference<ZorbelProcessor>;
    friend struct ZorbelProcessorTestAccess;

    //==============================================================================
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override;

    //==============================================================================
    // Roll sequencing and loading
    void beginPluginLoadAfterMinimumSpin (const juce::PluginDescription&, int generation);
    void beginPluginLoad (const juce::PluginDescription&, juce::MemoryBlock savedState, bool restoring, int generation);
    /** What follows the instantiation that beginPluginLoad posted: the installation, or the
        failed load. True when the effect's code did its work (its strike, if any, can go). */
    bool onInstanceCreated (std::unique_ptr<juce::AudioPluginInstance> instance,
                            const juce::String& error,
                            const std::optional<juce::String>& thrown,
                            const juce::PluginDescription& description,
                            juce::MemoryBlock savedState,
                            bool restoring,
                            int generation);
    /** False when the effect threw while it was set up, which failed the load. */
    bool installHostedPlugin (std::unique_ptr<juce::AudioPluginInstance> instance,
                              const juce::PluginDescription& description,
                              juce::MemoryBlock savedState,
                              bool restoring,
                              int generation);
    /** A load the effect's code threw out of: a strike against its bundle, and, unless a newer
        roll has taken over, the error on the display. */
    void failLoadThatThrew (const juce::PluginDescription&, const juce::String& thrown, int generation);
    void beginRandomScan (int generation);
    /** The job that beginRandomScan queues, on the pool thread: it reads only the jobs' shared
        state and stops as soon as the roll is overtaken or the processor goes. It reaches the
        processor only through what it posts to the message thread, which alone reads the weak
        reference. */
    static void rollWorker (std::shared_ptr<zorbel::ScannerJobState> jobs,
                            juce::WeakReference<ZorbelProcessor> processor,
                            int generation);
    void countBundlesInBackground();

    // Prefetch
    void schedulePrefetchAfterSettle();
    void runPrefetch();

    // Audio path
    int bandingChannels() const;
    bool needsSplitter() const;
    void resizeBanding();
    void clampSplitterFrequencies();
    void updateLatencyFromHostedPlugin();
    void reportLatency (int samples);
    void growInputHistory (int channels, int delay, int samplesPerBlock);
    void playInputLate (juce::AudioBuffer<float>& buffer, int numSamples, bool historyHeld) noexcept;

    // Level match
    void applyMatch (juce::AudioBuffer<float>& buffer, float inputPeak, int numSamples, bool processed);
    void armMatch (bool reset, bool fadeIn);
    void noteChainAdjusted();
    bool isAdjustment (juce::AudioProcessor* effect = nullptr, int parameterIndex = -1) const;
    void readMatchSettings();
    void handleMatchNotices();
    void handleEffectNotices();
    /** The hosted effect threw while it was prepared or processing: it is called no more, and
        its blocks pass dry until another effect is installed. Under callbackLock. */
    void stopHostedEffect (const char* what) noexcept;
    /** The hosted effect's processBlock under a guard; false when it threw, which stopped it.
        Audio thread, under callbackLock. */
    bool runHostedEffect (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) noexcept;
    /** The hosted effect's releaseResources, under a guard (a throw is logged). Under callbackLock. */
    void releaseHostedEffect();

    //==============================================================================
    // Guards the hosted instance's life and the band settings on the message side: the swap, the
    // release and every change of the bands take it (before callbackLock), and saving takes it
    // alone, so the audio thread is never kept out while the effect writes its state.
    juce::CriticalSection instanceLock;
    juce::CriticalSection callbackLock;
    std::unique_ptr<juce::AudioPluginInstance> hostedPlugin;
    juce::PluginDescription hostedDescription;
    juce::AudioBuffer<float> hostedBuffer;
    double currentSampleRate = 44100.0;
    int currentBlockSize = 512;
    bool prepared = false;
    // Counts the host's prepareToPlay and releaseResources calls (under callbackLock), so that an
    // installation can tell whether the host prepared Zorbel again while the new effect prepared.
    juce::uint32 hostPreparations = 0;

    float bandLowHz = 200.0f;
    float bandHighHz = 2000.0f;
    int bandMask = 7;
    int bandSlope = 2;
    std::atomic<int> soloBand { 0 };

    BandSplitter splitter;
    juce::AudioBuffer<float> lowBand, midBand, highBand, dryBands, wetBands;
    // The bands that bypass the effect, kept back by its latency.
    InputHistory dryDelay;
    int dryDelaySamples = 0;
    int hostedLatencySamples = 0;
    // The hosted effect threw while it was prepared or processing (see stopHostedEffect).
    bool hostedStopped = false;

    // The host's recent input, for blocks that fall back to dry: they come out as late as the
    // latency the host is told (reportedLatency). The audio thread only tries fallbackLock, which
    // the other side holds just to swap in a larger history.
    juce::SpinLock fallbackLock;
    InputHistory inputHistory;
    std::atomic<int> reportedLatency { 0 };

    juce::AudioPluginFormatManager formatManager;

    // What the pool's jobs share with this processor. They hold it, never the processor, so it
    // stays for a job that is still running when the destructor has stopped waiting for it.
    // The generation, the host's transport and the prefetched pick live in it; the members of
    // those names below refer into it.
    std::shared_ptr<zorbel::ScannerJobState> jobState { std::make_shared<zorbel::ScannerJobState>() };
    // Held by pointer so that the destructor can leave it to a job that is still running.
    std::unique_ptr<juce::ThreadPool> scannerPool;

    std::atomic<int>& rollGeneration { jobState->rollGeneration };
    // The roll an editor started by itself to fill an empty slot (0: none).
    std::atomic<int> automaticRollGeneration { 0 };
    std::atomic<double> tailSeconds { 0.0 };
    std::atomic<bool> latencyChanged { false };

    juce::CriticalSection displayLock;
    DisplayState display;

    juce::CriticalSection pendingRestoreLock;
    std::optional<juce::PluginDescription> pendingRestore;
    juce::MemoryBlock pendingRestoreState;
    // Set when a restore failed or is on its way, so that a save in the meantime keeps
    // the user's effect (see getStateInformation). Guarded by pendingRestoreLock.
    std::optional<juce::PluginDescription> unrestoredDescription;
    juce::MemoryBlock unrestoredState;

    std::atomic<juce::uint32> rollStartMs { 0 };
    std::atomic<bool>& hostIsPlaying { jobState->hostIsPlaying };

    juce::CriticalSection& prefetchLock { jobState->prefetchLock };
    std::optional<juce::PluginDescription>& prefetchedPick { jobState->prefetchedPick };

    // Level match: published readings and requests (atomics), then the audio thread's state,
    // then the settings read once at construction.
    std::atomic<bool> matchEnabled { true };
    std::atomic<int> publishedState { 0 };
    std::atomic<float> publishedTrimDb { 0.0f };
    std::atomic<float> publishedInputDb { -100.0f };
    std::atomic<float> publishedOutputDb { -100.0f };
    std::atomic<int> matchArmFlags { 0 };
    std::atomic<juce::uint32> lastAdjustMs { 0 };
    std::atomic<juce::uint32> burstStartMs { 0 };
    std::atomic<bool> adjusting { false };
    std::atomic<bool> timerStartRequested { false };
    std::atomic<bool> heldNotice { false };
    std::atomic<bool> nonFiniteNotice { false };
    std::atomic<bool> ceilingNotice { false };
    // The hosted effect was stopped for throwing. Raised (on the audio thread too) only while
    // clear, after stoppedText is written; the message thread reads the text, then clears it.
    std::atomic<bool> stoppedNotice { false };
    char stoppedText[256] = {};
    // Installations whose effect may still be reporting what it went through while it was set
    // up; until the message thread has caught up with them, its reports are no adjustments.
    std::atomic<int> installationsSettling { 0 };

    // The audio thread only raises its notices (posting a message would allocate and lock on
    // it); while prepared, this picks them up on the message thread and logs them.
    struct NoticePoller final : juce::Timer
    {
        explicit NoticePoller (ZorbelProcessor& p) : processor (p) {}
        void timerCallback() override;
        ZorbelProcessor& processor;
    };

    NoticePoller noticePoller { *this };
    int matchPhase = 1;
    float inPeakMax = 0.0f;
    float outPeakMax = 0.0f;
    float heldGain = 1.0f;
    float smoothedGain = 1.0f;
    float appliedGain = 1.0f;
    double measuredSamples = 0.0;
    int fadeRemaining = 0;
    int fadeLength = 1;
    bool keepHeldTrim = false;
    double silentWindows = 8.0;
    zorbel::match::Settings matchSettings;

    juce::WeakReference<ZorbelProcessor>::Master masterReference;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZorbelProcessor)
};

namespace zorbel
{
/** True when the value of ZORBEL_UI (unset reads as empty) asks for the painted native window;
    anything else gives the web editor. */
bool wantsNativeEditor (const juce::String& zorbelUi);
} // namespace zorbel
