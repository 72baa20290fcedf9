#include "processor/RollController.h"

#include "base/ExceptionText.h"
#include "base/Log.h"
#include "catalogue/Catalogue.h"
#include "processor/EffectMessageThreads.h"
#include "processor/PrefetchRules.h"
#include "processor/RollSearch.h"

#include <utility>

namespace zorbel
{
namespace
{
/** What the status says under "Could not load ...". A bundle that has gone is named: JUCE
    then only says that no format fits the plug-in. */
juce::String loadFailureDetail (const juce::PluginDescription& description, const juce::String& error)
{
    const auto& path = description.fileOrIdentifier;

    if (juce::File::isAbsolutePath (path) && ! juce::File (path).exists())
        return "The VST3 file is missing: " + path;

    return error.isNotEmpty() ? error : juce::String ("The VST3 rejected the load request.");
}

struct Created
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
    std::optional<juce::String> thrown;   // what the effect threw, if it did
};

/** Creates the instance on the message thread, catching whatever the effect throws meanwhile,
    and logs the outcome. */
Created instantiate (const juce::AudioPluginFormatManager& formats, const juce::PluginDescription& description,
                     double sampleRate, int blockLength)
{
    Created created;

    try
    {
        effectMessageThreads::noteRegistrationsOf ([&]
        {
            created.instance = formats.createPluginInstance (description, sampleRate, blockLength, created.error);
        });
    }
    catch (...)
    {
        created.instance.reset();
        created.thrown = describeCurrentException();
    }

    if (created.instance != nullptr)
        zorbelLog ("load: instantiate ok " + quoted (description.name));
    else
        zorbelLog ("load: instantiate FAILED " + quoted (description.name) + dash()
                   + (created.thrown.has_value() ? "it threw: " + *created.thrown
                                                 : created.error.isNotEmpty() ? created.error
                                                                              : juce::String ("(no error text)")));

    return created;
}
} // namespace

RollController::RollController (ProjectState& projectState, Hooks h)
    : project (projectState),
      hooks (std::move (h)),
      pool (std::make_unique<juce::ThreadPool> (juce::ThreadPoolOptions{}.withThreadName ("Zorbel scanner").withNumberOfThreads (1)))
{
    formatManager.addFormat (new juce::VST3PluginFormat());
    setStatus (RollStatus::Idle, "Ready for a zorbel", "Open the window or press Roll Again to choose a VST3.");
}

RollController::~RollController()
{
    shutDown();

    // What is still queued or delayed for this controller finds nothing from now on.
    masterReference.clear();
}

void RollController::shutDown()
{
    ++jobs->rollGeneration;
    jobs->processorGone = true;
    cancelPendingUpdate();

    if (pool != nullptr)
        endScannerPool (std::move (pool), jobWaitMsFrom (juce::SystemStats::getEnvironmentVariable ("ZORBEL_JOB_WAIT_MS", "10000")));
}

void RollController::setAudioSettings (double rate, int samples) noexcept
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    blockSize = std::max (1, samples);
}

//==============================================================================
RollStatus RollController::getStatus() const
{
    const juce::ScopedLock sl (statusLock);
    return status;
}

bool RollController::isBusy() const
{
    const auto phase = getStatus().phase;
    return phase == RollStatus::Rolling || phase == RollStatus::Loading;
}

void RollController::setStatus (RollStatus::Phase phase, const juce::String& title, const juce::String& detail)
{
    {
        const juce::ScopedLock sl (statusLock);
        status.phase = phase;
        status.title = title;
        status.detail = detail;
    }

    if (phase == RollStatus::Error)
        zorbelLog ("ERROR: " + title + (detail.isNotEmpty() ? dash() + detail : juce::String()));

    hooks.statusChanged (false);
}

void RollController::replaceStatus (const RollStatus& replacement)
{
    const juce::ScopedLock sl (statusLock);
    status = replacement;
}

void RollController::showInstalled (const juce::PluginDescription& description, bool restored,
                                    const juce::String& presetName, int presetIndex, int presetCount)
{
    const juce::ScopedLock sl (statusLock);
    status.phase = RollStatus::Ready;
    status.title = restored ? "Zorbel restored" : "A zorbel occurred";
    status.detail = description.category;
    status.pluginName = description.name;
    status.manufacturer = description.manufacturerName;
    status.presetName = presetName;
    status.presetIndex = presetIndex;
    status.presetCount = presetCount;
    ++status.serial;
}

void RollController::failLoadThatThrew (const juce::PluginDescription& description, const juce::String& thrown, int generation)
{
    // A fault of the bundle's code whichever roll it served.
    strikeBundleThatThrew (description.fileOrIdentifier);

    if (isCurrent (generation))
        setStatus (RollStatus::Error, "Could not load " + description.name, thrown);
}

//==============================================================================
void RollController::rollForEmptySlot()
{
    if (project.hasPendingRestore() || isBusy())
        return;

    requestRandomize();

    // Rolled by itself, not by the user: after a failed restore the project keeps its effect.
    if (juce::MessageManager::existsAndIsCurrentThread())
        automaticRollGeneration = getGeneration();
}

void RollController::requestRandomize()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::MessageManager::callAsync ([weak = juce::WeakReference<RollController> (this)]
        {
            if (auto* self = weak.get())
                self->requestRandomize();
        });
        return;
    }

    project.dropRestore();

    const auto gen = ++jobs->rollGeneration;
    rollStartMs = juce::Time::getMillisecondCounter();

    zorbelLog ("---- roll requested (gen " + juce::String (gen) + ") ----");

    setStatus (RollStatus::Rolling, "Rolling the dice...", "Looking through your VST3 folders.");
    hooks.statusChanged (true);

    std::optional<juce::PluginDescription> pick;
    {
        const juce::ScopedLock sl (jobs->prefetchLock);
        pick.swap (jobs->prefetchedPick);
    }

    if (pick.has_value())
    {
        zorbelLog ("roll: using prefetched " + quoted (pick->name) + " - no search needed");
        beginPluginLoadAfterMinimumSpin (*pick, gen);
    }
    else
    {
        beginRandomScan (gen);
    }
}

void RollController::beginRandomScan (int generation)
{
    if (pool == nullptr)
        return;

    // The job holds the jobs' shared state, never the controller; the weak reference is read on
    // the message thread only (JUCE's is not safe across threads).
    pool->addJob ([jobs = jobs, weak = juce::WeakReference<RollController> (this), generation]
    {
        const auto result = searchForRoll (*jobs, generation);

        if (! result.has_value())
            return;

        juce::MessageManager::callAsync ([weak, generation, result = *result]
        {
            auto* self = weak.get();

            if (self == nullptr || ! self->isCurrent (generation))
                return;

            if (result.pick.has_value())
                self->beginPluginLoadAfterMinimumSpin (*result.pick, generation);
            else
                self->setStatus (RollStatus::Error, result.errorTitle, result.errorDetail);
        });
    });
}

void RollController::beginPluginLoadAfterMinimumSpin (const juce::PluginDescription& description, int generation)
{
    if (! isCurrent (generation))
        return;

    const auto minimumSpin = juce::jlimit (0, 10000,
        juce::SystemStats::getEnvironmentVariable ("ZORBEL_MIN_SPIN_MS", "1500").getIntValue());

    const auto elapsed = juce::Time::getMillisecondCounter() - rollStartMs.load();
    const auto remaining = (int) ((juce::uint32) minimumSpin - elapsed);

    if (remaining <= 0)
    {
        beginPluginLoad (description, {}, false, generation);
        return;
    }

    zorbelLog ("roll: holding the spin for " + juce::String (remaining) + "ms before loading");

    juce::Timer::callAfterDelay (remaining,
        [weak = juce::WeakReference<RollController> (this), description, generation]
        {
            if (auto* self = weak.get())
                if (self->isCurrent (generation))
                    self->beginPluginLoad (description, {}, false, generation);
        });
}

void RollController::beginPluginLoad (const juce::PluginDescription& description,
                                      juce::MemoryBlock savedState,
                                      bool restoring,
                                      int generation)
{
    if (! isCurrent (generation))
        return;

    setStatus (RollStatus::Loading,
               restoring ? juce::String ("Restoring your zorbel...") : "Loading " + description.name + "...",
               description.manufacturerName);
    hooks.statusChanged (true);

    const auto& bundle = description.fileOrIdentifier;

    // A bundle that took a host down while it was loading is never loaded again; one whose
    // path cannot be marked could not be held to account if it did.
    if (isQuarantinedBundle (bundle) || ! fitsOnALine (bundle))
    {
        setStatus (RollStatus::Error, "Could not load " + description.name,
                   fitsOnALine (bundle)
                       ? "It took the host down or threw while it was loading, twice, so it is quarantined. " + quarantineRetryHint()
                       : juce::String ("Its path holds a line break, which Zorbel cannot load safely."));
        return;
    }

    zorbelLog ("load: instantiate begin " + quoted (description.name) + " | " + bundle);

    // The marker names the bundle from before its code first runs until Zorbel's first calls
    // into the new instance (bus set-up, starting sound, preparation) are done: should any of
    // them take the process down, the next process strikes the bundle. It goes with the
    // message, also when the message never runs because the message loop ends first.
    auto marker = std::make_shared<InFlightMarker> (bundle);

    RolledEffect rolled;
    rolled.description = description;
    rolled.savedState = std::move (savedState);
    rolled.restoring = restoring;
    rolled.generation = generation;

    // Instantiated in a message of our own rather than through JUCE's asynchronous creation:
    // an effect can throw while JUCE sets it up (its state is read then), and only a call we
    // make ourselves can catch that.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<RollController> (this), rolled = std::make_shared<RolledEffect> (std::move (rolled)),
         rate = sampleRate.load(), samples = blockSize.load(), marker] () mutable
        {
            // Whichever way this message ends, the marker is released at its end.
            const auto inFlight = std::exchange (marker, nullptr);

            // A load overtaken by a newer roll is still instantiated, as the framework's own
            // asynchronous creation would: onInstanceCreated drops its instance.
            auto* owner = weak.get();

            if (owner == nullptr)
                return;

            auto created = instantiate (owner->formatManager, rolled->description, rate, samples);

            // The effect's code has run: the processor may have gone meanwhile.
            auto* self = weak.get();

            if (self == nullptr)
            {
                created.instance.reset();   // deleted while the marker still stands

                if (created.thrown.has_value())
                    strikeBundleThatThrew (rolled->description.fileOrIdentifier);

                return;
            }

            rolled->instance = std::move (created.instance);

            if (self->onInstanceCreated (std::move (*rolled), created.error, created.thrown))
                inFlight->markSucceeded();
        });
}

bool RollController::onInstanceCreated (RolledEffect rolled, const juce::String& error, const std::optional<juce::String>& thrown)
{
    if (thrown.has_value())
    {
        failLoadThatThrew (rolled.description, *thrown, rolled.generation);
        return false;
    }

    if (! isCurrent (rolled.generation))
    {
        rolled.instance.reset();   // deleted while the marker still stands
        return false;
    }

    if (rolled.instance == nullptr)
    {
        setStatus (RollStatus::Error, "Could not load " + rolled.description.name, loadFailureDetail (rolled.description, error));
        return false;
    }

    return hooks.install (std::move (rolled));
}

//==============================================================================
void RollController::queueRestore (const juce::PluginDescription& effect, const juce::MemoryBlock& state)
{
    project.queueRestore (effect, state);
    setStatus (RollStatus::Loading, "Restoring your zorbel...", effect.name);
    triggerAsyncUpdate();
}

void RollController::handleAsyncUpdate()
{
    if (auto restore = project.takeRestore())
    {
        const auto gen = ++jobs->rollGeneration;
        beginPluginLoad (restore->first, std::move (restore->second), true, gen);
    }
}

//==============================================================================
void RollController::prefetchAfterSettle()
{
    if (juce::SystemStats::getEnvironmentVariable ("ZORBEL_PREFETCH", "1").trim() == "0")
        return;

    const auto delay = prefetch::delayMsFrom (juce::SystemStats::getEnvironmentVariable ("ZORBEL_PREFETCH_DELAY_MS", "3000"));

    juce::Timer::callAfterDelay (delay,
        [weak = juce::WeakReference<RollController> (this), generation = getGeneration()]
        {
            if (auto* self = weak.get())
                if (self->isCurrent (generation))
                    self->runPrefetch();
        });
}

void RollController::runPrefetch()
{
    if (getPrefetchedPick().has_value() || isBusy())
        return;

    if (jobs->hostIsPlaying.load())
    {
        prefetchAfterSettle();
        return;
    }

    if (pool == nullptr)
        return;

    // The job holds the jobs' shared state, never the controller: it may outlive it.
    pool->addJob ([jobs = jobs, generation = getGeneration()]
    {
        prefetchNextRoll (*jobs, generation);
    });
}

std::optional<juce::PluginDescription> RollController::getPrefetchedPick() const
{
    const juce::ScopedLock sl (jobs->prefetchLock);
    return jobs->prefetchedPick;
}

void RollController::setPrefetchedPick (std::optional<juce::PluginDescription> pick)
{
    const juce::ScopedLock sl (jobs->prefetchLock);
    jobs->prefetchedPick = std::move (pick);
}

void RollController::countBundlesInBackground()
{
    if (pool == nullptr)
        return;

    // The job holds the jobs' shared state, never the controller; the weak reference is read
    // on the message thread only.
    pool->addJob ([jobs = jobs, weak = juce::WeakReference<RollController> (this)]
    {
        if (jobs->processorGone.load())
            return;

        // A VST3 format object keeps no state for listing folders: a private one does the same
        // as the processor's.
        juce::VST3PluginFormat format;
        getCandidateBundles (format);

        if (jobs->processorGone.load())
            return;

        juce::MessageManager::callAsync ([weak]
        {
            if (auto* self = weak.get())
                self->hooks.statusChanged (false);
        });
    });
}
} // namespace zorbel
