// The message-thread side of a roll: starting it, holding the load for the minimum spin,
// instantiating the chosen effect asynchronously, and restoring a saved effect. Every
// asynchronous step carries a weak reference and the roll generation it was started for, and
// drops its work when either has gone stale.
#include "processor/PluginProcessor.h"

#include "base/ExceptionText.h"
#include "base/Log.h"
#include "catalogue/Catalogue.h"
#include "processor/EffectMessageThreads.h"

#include <memory>
#include <utility>

using zorbel::quoted;

namespace
{
/** What the display says under "Could not load ...". A bundle that has gone is named: JUCE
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
        zorbel::effectMessageThreads::noteRegistrationsOf ([&]
        {
            created.instance = formats.createPluginInstance (description, sampleRate, blockLength, created.error);
        });
    }
    catch (...)
    {
        created.instance.reset();
        created.thrown = zorbel::describeCurrentException();
    }

    if (created.instance != nullptr)
        zorbelLog ("load: instantiate ok " + quoted (description.name));
    else
        zorbelLog ("load: instantiate FAILED " + quoted (description.name) + zorbel::dash()
                   + (created.thrown.has_value() ? "it threw: " + *created.thrown
                                                 : created.error.isNotEmpty() ? created.error
                                                                              : juce::String ("(no error text)")));

    return created;
}
} // namespace

void ZorbelProcessor::ensureInitialPlugin()
{
    if (zorbel::lastBundleCount.load() < 0)
        countBundlesInBackground();

    {
        const juce::ScopedLock sl (callbackLock);
        if (hostedPlugin != nullptr)
            return;
    }

    {
        const juce::ScopedLock sl (pendingRestoreLock);
        if (pendingRestore.has_value())
            return;
    }

    if (isBusy())
        return;

    requestRandomize();

    // Rolled by itself, not by the user: after a failed restore the project keeps its effect.
    if (juce::MessageManager::existsAndIsCurrentThread())
        automaticRollGeneration = rollGeneration.load();
}

void ZorbelProcessor::requestRandomize()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::MessageManager::callAsync ([weak = juce::WeakReference<ZorbelProcessor> (this)]
        {
            if (auto* self = weak.get())
                self->requestRandomize();
        });
        return;
    }

    {
        const juce::ScopedLock sl (pendingRestoreLock);
        pendingRestore.reset();
        pendingRestoreState.reset();
    }

    const auto gen = ++rollGeneration;
    rollStartMs = juce::Time::getMillisecondCounter();

    zorbelLog ("---- roll requested (gen " + juce::String (gen) + ") ----");

    updateDisplay (Rolling, "Rolling the dice...", "Looking through your VST3 folders.");
    sendSynchronousChangeMessage();

    std::optional<juce::PluginDescription> pick;
    {
        const juce::ScopedLock sl (prefetchLock);
        pick.swap (prefetchedPick);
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

void ZorbelProcessor::beginPluginLoadAfterMinimumSpin (const juce::PluginDescription& description, int generation)
{
    if (rollGeneration.load() != generation)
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
        [weak = juce::WeakReference<ZorbelProcessor> (this), description, generation]
        {
            if (auto* self = weak.get())
                if (self->rollGeneration.load() == generation)
                    self->beginPluginLoad (description, {}, false, generation);
        });
}

void ZorbelProcessor::beginPluginLoad (const juce::PluginDescription& description,
                                       juce::MemoryBlock savedState,
                                       bool restoring,
                                       int generation)
{
    if (rollGeneration.load() != generation)
        return;

    updateDisplay (Loading,
                   restoring ? juce::String ("Restoring your zorbel...") : "Loading " + description.name + "...",
                   description.manufacturerName);
    sendSynchronousChangeMessage();

    const auto& bundle = description.fileOrIdentifier;

    // A bundle that took a host down while it was loading is never loaded again; one whose
    // path cannot be marked could not be held to account if it did.
    if (zorbel::isQuarantinedBundle (bundle) || ! zorbel::fitsOnALine (bundle))
    {
        updateDisplay (Error, "Could not load " + description.name,
                       zorbel::fitsOnALine (bundle)
                           ? "It took the host down or threw while it was loading, twice, so it is quarantined. " + zorbel::quarantineRetryHint()
                           : juce::String ("Its path holds a line break, which Zorbel cannot load safely."));
        return;
    }

    zorbelLog ("load: instantiate begin " + quoted (description.name) + " | " + bundle);

    const auto sampleRate = currentSampleRate > 0.0 ? currentSampleRate : 44100.0;
    const auto blockLength = std::max (1, currentBlockSize);

    // The marker names the bundle from before its code first runs until Zorbel's first calls
    // into the new instance (bus set-up, starting sound, preparation) are done: should any of
    // them take the process down, the next process strikes the bundle. It goes with the
    // message, also when the message never runs because the message loop ends first.
    auto marker = std::make_shared<zorbel::InFlightMarker> (bundle);

    // Instantiated in a message of our own rather than through JUCE's asynchronous creation:
    // an effect can throw while JUCE sets it up (its state is read then), and only a call we
    // make ourselves can catch that.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<ZorbelProcessor> (this), description, savedState, restoring, generation,
         sampleRate, blockLength, marker] () mutable
        {
            // Whichever way this message ends, the marker is released at its end.
            const auto inFlight = std::exchange (marker, nullptr);

            // A load overtaken by a newer roll is still instantiated, as the framework's own
            // asynchronous creation would: onInstanceCreated drops its instance.
            auto* owner = weak.get();

            if (owner == nullptr)
                return;

            auto created = instantiate (owner->formatManager, description, sampleRate, blockLength);

            // The effect's code has run: the processor may have gone meanwhile.
            auto* self = weak.get();

            if (self == nullptr)
            {
                created.instance.reset();   // deleted while the marker still stands

                if (created.thrown.has_value())
                    zorbel::strikeBundleThatThrew (description.fileOrIdentifier);

                return;
            }

            if (self->onInstanceCreated (std::move (created.instance), created.error, created.thrown,
                                         description, std::move (savedState), restoring, generation))
                inFlight->markSucceeded();
        });
}

bool ZorbelProcessor::onInstanceCreated (std::unique_ptr<juce::AudioPluginInstance> instance,
                                         const juce::String& error,
                                         const std::optional<juce::String>& thrown,
                                         const juce::PluginDescription& description,
                                         juce::MemoryBlock savedState,
                                         bool restoring,
                                         int generation)
{
    if (thrown.has_value())
    {
        failLoadThatThrew (description, *thrown, generation);
        return false;
    }

    if (rollGeneration.load() != generation)
    {
        instance.reset();   // deleted while the marker still stands
        return false;
    }

    if (instance == nullptr)
    {
        updateDisplay (Error, "Could not load " + description.name, loadFailureDetail (description, error));
        return false;
    }

    return installHostedPlugin (std::move (instance), description, std::move (savedState), restoring, generation);
}

void ZorbelProcessor::failLoadThatThrew (const juce::PluginDescription& description, const juce::String& thrown, int generation)
{
    // A fault of the bundle's code whichever roll it served.
    zorbel::strikeBundleThatThrew (description.fileOrIdentifier);

    if (rollGeneration.load() == generation)
        updateDisplay (Error, "Could not load " + description.name, thrown);
}

void ZorbelProcessor::handleAsyncUpdate()
{
    if (latencyChanged.exchange (false))
        updateLatencyFromHostedPlugin();

    if (timerStartRequested.exchange (false) && ! isTimerRunning())
    {
        startTimer (150);
        sendChangeMessage();
    }

    handleMatchNotices();
    handleEffectNotices();

    std::optional<juce::PluginDescription> restore;
    juce::MemoryBlock restoreState;
    {
        const juce::ScopedLock sl (pendingRestoreLock);
        restore.swap (pendingRestore);
        restoreState.swapWith (pendingRestoreState);
        pendingRestoreState.reset();
    }

    if (restore.has_value())
    {
        const auto gen = ++rollGeneration;
        beginPluginLoad (*restore, restoreState, true, gen);
    }
}
