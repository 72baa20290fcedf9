// A roll from the user's click to the instantiated effect: the roll's status, the search on the
// scanner thread, the minimum spin, the instantiation, the restore of a project's effect, the
// prefetch of the next roll, and the hand-off of each new instance to its installation.
#pragma once

#include "processor/ProjectState.h"
#include "processor/ScannerJobs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace zorbel
{
/** What the window shows of the roll. */
struct RollStatus
{
    enum Phase
    {
        Idle = 0,
        Rolling = 1,
        Loading = 2,
        Ready = 3,
        Error = 4
    };

    Phase phase = Idle;
    juce::String title;
    juce::String detail;
    juce::String pluginName;
    juce::String manufacturer;
    juce::String presetName;
    int presetIndex = 0;
    int presetCount = 0;
    juce::int64 serial = 0;     // counts the installations
};

/** An instantiated effect on its way to the slot. */
struct RolledEffect
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
    juce::MemoryBlock savedState;   // a restored project's state for it
    bool restoring = false;
    int generation = 0;
};

/** Runs rolls for one processor.

    Each roll has a generation; every asynchronous step carries it and a weak reference to
    this controller, and drops its work when either has gone stale. The scanner pool's jobs (the
    search, the prefetch, the bundle count) hold the shared ScannerJobState, never the
    controller: what they give back they post to the message thread.

    Threads: requestRandomize, setStatus and queueRestore may be called from any thread (the
    first two hop to the message thread or lock; a restore is taken up on the message thread).
    The pool's jobs run on the scanner thread. Everything else runs on the message thread, as do
    the hooks. `statusLock` guards the status; the prefetched pick is guarded by the job state's
    prefetchLock; the generations and the host's transport are atomics. */
class RollController : private juce::AsyncUpdater
{
public:
    struct Hooks
    {
        /** The status changed; `now` when the window must see it before the call returns. */
        std::function<void (bool now)> statusChanged;

        /** Installs a new instance (its generation still current). False when the effect threw
            while it was set up, which failed the load (failLoadThatThrew was called). */
        std::function<bool (RolledEffect)> install;
    };

    RollController (ProjectState& project, Hooks hooks);
    ~RollController() override;

    /** Stops every job and waits for them, up to ZORBEL_JOB_WAIT_MS (10 s); one still running
        then is left to finish on its own. Nothing this controller queued or posted reaches it
        afterwards. Called before the owner lets its effect go. */
    void shutDown();

    //==============================================================================
    /** A new roll, overtaking any under way. Any thread. */
    void requestRandomize();

    /** An editor found the slot empty: rolls unless a restore or a roll is on its way. A roll
        started this way only stands in for the user's effect (see wasRolledByItself). */
    void rollForEmptySlot();

    /** The project's effect is to be restored: shown at once, loaded on the message thread.
        Any thread. */
    void queueRestore (const juce::PluginDescription& effect, const juce::MemoryBlock& state);

    /** Loads an effect for the given generation (dropped if it is no longer the current one). */
    void beginPluginLoad (const juce::PluginDescription&, juce::MemoryBlock savedState, bool restoring, int generation);

    int getGeneration() const noexcept      { return jobs->rollGeneration.load(); }
    bool isCurrent (int generation) const noexcept { return getGeneration() == generation; }

    /** Whether the roll of that generation was started by an editor on its own. */
    bool wasRolledByItself (int generation) const noexcept { return generation == automaticRollGeneration.load(); }

    /** What instances are made for; set by the host's preparation. Any thread. */
    void setAudioSettings (double sampleRate, int blockSize) noexcept;

    /** The host's transport, seen on the audio thread: the prefetch steps aside while it plays. */
    void setHostIsPlaying (bool playing) noexcept { jobs->hostIsPlaying = playing; }

    //==============================================================================
    // The status

    RollStatus getStatus() const;
    bool isBusy() const;

    /** Shows a phase with its words (an error is also logged). Any thread. */
    void setStatus (RollStatus::Phase phase, const juce::String& title, const juce::String& detail);

    /** Replaces the whole status without telling the window. */
    void replaceStatus (const RollStatus& status);

    /** Shows the installed effect and its starting sound. */
    void showInstalled (const juce::PluginDescription& description, bool restored,
                        const juce::String& presetName, int presetIndex, int presetCount);

    /** A load the effect's code threw out of: a strike against its bundle, and, unless a newer
        roll has taken over, the error on the status. */
    void failLoadThatThrew (const juce::PluginDescription&, const juce::String& thrown, int generation);

    //==============================================================================
    // Prefetch and the folders

    /** After an installation: once the effect has settled, and while the host is not playing,
        the scanner thread catalogues bundles and picks the next roll in advance. */
    void prefetchAfterSettle();

    /** The prefetched pick, for the next roll; dropped when the folders change. Any thread. */
    std::optional<juce::PluginDescription> getPrefetchedPick() const;
    void setPrefetchedPick (std::optional<juce::PluginDescription> pick);

    /** Counts the bundles in the folders on the scanner thread, then tells the window. */
    void countBundlesInBackground();

    /** The pool the jobs run on (tests wait on it). */
    juce::ThreadPool& getPool() noexcept    { return *pool; }
    juce::CriticalSection& getPrefetchLock() noexcept { return jobs->prefetchLock; }

private:
    friend class juce::WeakReference<RollController>;

    void handleAsyncUpdate() override;

    void beginPluginLoadAfterMinimumSpin (const juce::PluginDescription&, int generation);
    /** What follows an instantiation: the installation, or the failed load. True when the
        effect's code did its work (its strike, if any, can go). */
    bool onInstanceCreated (RolledEffect, const juce::String& error, const std::optional<juce::String>& thrown);
    void beginRandomScan (int generation);
    void runPrefetch();

    ProjectState& project;
    const Hooks hooks;

    juce::AudioPluginFormatManager formatManager;

    // Held by the jobs too: it stays for a job still running when the pool has stopped waiting.
    const std::shared_ptr<ScannerJobState> jobs { std::make_shared<ScannerJobState>() };
    std::unique_ptr<juce::ThreadPool> pool;

    // The roll an editor started by itself to fill an empty slot (0: none).
    std::atomic<int> automaticRollGeneration { 0 };
    std::atomic<juce::uint32> rollStartMs { 0 };
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> blockSize { 512 };

    juce::CriticalSection statusLock;
    RollStatus status;

    juce::WeakReference<RollController>::Master masterReference;

    JUCE_DECLARE_NON_COPYABLE (RollController)
};
} // namespace zorbel
