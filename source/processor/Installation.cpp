// Turns a freshly created instance into the hosted effect: buses, starting sound, roll
// history, trace and result files, then the swap into the audio path. Everything slow runs
// before callbackLock is taken, so the previous effect keeps playing until the swap.
#include "processor/PluginProcessor.h"

#include "base/ExceptionText.h"
#include "base/Log.h"
#include "catalogue/Catalogue.h"
#include "presets/AudioProbe.h"
#include "presets/PresetChoice.h"
#include "processor/EffectMessageThreads.h"
#include "processor/EmbeddedWindows.h"
#include "processor/HostedBuses.h"
#include "processor/SavedStateRules.h"

using zorbel::quoted;

namespace
{
struct StartingSound
{
    juce::String name;
    int index = 0;
    int count = 1;
};

int countRollableCachedTypes()
{
    const auto roots = zorbel::currentScanRoots();
    int count = 0;

    const juce::ScopedLock sl (zorbel::enumerationCacheLock());
    zorbel::loadEnumerationCacheIfNeeded();

    for (const auto& [path, bundle] : zorbel::enumerationCache())
    {
        const juce::File file { juce::String (path) };
        const auto underRoot = std::any_of (roots.begin(), roots.end(), [&file] (const juce::File& root)
        {
            return file == root || file.isAChildOf (root);
        });

        if (underRoot)
            for (const auto& type : bundle.types)
                if (zorbel::isRollableDescription (type, {}))
                    ++count;
    }

    return count;
}

void recordRoll (const juce::PluginDescription& description)
{
    const auto pool = std::max (countRollableCachedTypes(), zorbel::lastBundleCount.load());

    const juce::ScopedLock sl (zorbel::rollHistoryLock());
    zorbel::loadRollHistoryIfNeeded();
    zorbel::rollHistory().remember (rack::roll::pluginKey (description.fileOrIdentifier, description.name),
                                    rack::roll::makerKey (description.manufacturerName),
                                    rack::roll::familyOf (description.name, description.category),
                                    rack::roll::historyLength (pool));

    if (! zorbel::saveRollHistory())
        zorbelLog ("roll: could not write " + zorbel::rollHistoryFile().getFullPathName());
}

juce::String flag (bool value)
{
    return value ? "1" : "0";
}

void writeResultFile (const juce::File& file,
                      const juce::PluginDescription& description,
                      const juce::String& presetName,
                      bool busesOk, int ins, int outs,
                      const AudioProbe& probe)
{
    juce::String text;
    text << "plugin=" << description.name << "\n"
         << "manufacturer=" << description.manufacturerName << "\n"
         << "preset=" << presetName << "\n"
         << "audioBusesReady=" << flag (busesOk) << "\n"
         << "inputs=" << ins << "\n"
         << "outputs=" << outs << "\n"
         << "audioProbeProcessed=" << flag (probe.processed) << "\n"
         << "inputRms=" << juce::String (probe.inputRms, 8) << "\n"
         << "outputRms=" << juce::String (probe.outputRms, 8) << "\n"
         << "differenceRms=" << juce::String (probe.differenceRms, 8) << "\n";

    zorbel::replaceWithCrLf (file, text);
}
} // namespace

bool ZorbelProcessor::installHostedPlugin (std::unique_ptr<juce::AudioPluginInstance> instance,
                                           const juce::PluginDescription& description,
                                           juce::MemoryBlock savedState,
                                           bool restoring,
                                           int generation)
{
    if (instance == nullptr || rollGeneration.load() != generation)
        return true;

    // What the effect reports while it is set up here, and what it queues for the message thread
    // meanwhile (delivered before the call posted at the end), is no adjustment by the user.
    ++installationsSettling;

    const juce::ScopeGuard settledOnceTheQueueIsThrough { [weak = juce::WeakReference<ZorbelProcessor> (this)]
    {
        const auto posted = juce::MessageManager::callAsync ([weak]
        {
            if (auto* self = weak.get())
                --self->installationsSettling;
        });

        if (! posted)
            if (auto* self = weak.get())
                --self->installationsSettling;
    } };

    // The bundle's in-flight marker stands until this installation returns (beginPluginLoad
    // made it): should the bus set-up, the starting sound and its probe, or the preparation
    // take the process down, the next process strikes the bundle. Should any of them throw, the
    // load fails here and the bundle is struck at once.

    // What the host has prepared Zorbel for, and how often it had prepared or released it, as
    // the installation begins: the new effect is set up and prepared for that, and prepared
    // again under the lock should the host have prepared or released Zorbel meanwhile.
    bool hostPrepared = false;
    double hostSampleRate = 44100.0;
    int hostBlockSize = 512;
    juce::uint32 hostPreparationsBefore = 0;

    {
        const juce::ScopedLock sl (callbackLock);
        hostPrepared = prepared;
        hostSampleRate = currentSampleRate;
        hostBlockSize = currentBlockSize;
        hostPreparationsBefore = hostPreparations;
    }

    const auto& name = description.name;
    const auto sampleRate = hostSampleRate > 0.0 ? hostSampleRate : 44100.0;
    const auto blockLength = std::max (1, hostBlockSize);

    StartingSound sound;
    bool projectStateTaken = true;
    double tail = 0.0;

    const auto failed = [&] (const juce::String& stage, const juce::String& thrown)
    {
        zorbelLog ("install: FAILED " + quoted (name) + zorbel::dash() + "it threw while " + stage + ": " + thrown);
        failLoadThatThrew (description, thrown, generation);
        return false;
    };

    try
    {
        zorbelLog ("install: begin " + quoted (name) + zorbel::dash() + "configuring buses");

        const auto busesOk = zorbel::configureHostedAudioBuses (*instance, getBusesLayout().getMainInputChannelSet());
        const auto ins = instance->getTotalNumInputChannels();
        const auto outs = instance->getTotalNumOutputChannels();
        zorbelLog ("install: buses ok in=" + juce::String (ins) + " out=" + juce::String (outs));

        const auto programCount = std::max (1, instance->getNumPrograms());
        sound.count = programCount;

        if (restoring)
        {
            try
            {
                if (savedState.getSize() > 0)
                {
                    // A state that JUCE's host cannot parse safely (the text guard refuses it) is
                    // not handed over; like one the effect refuses, the project keeps it.
                    projectStateTaken = false;

                    const auto refusal = zorbel::state::hostStateRefusal (savedState);

                    if (refusal == zorbel::text::Refusal::none)
                    {
                        instance->setStateInformation (savedState.getData(), (int) savedState.getSize());
                        projectStateTaken = true;
                    }
                    else
                    {
                        zorbelLog ("text: refused the saved state of " + quoted (name) + zorbel::dash()
                                   + zorbel::text::describe (refusal));
                    }
                }

                const auto current = instance->getCurrentProgram();
                sound.index = current < 0 ? 0 : std::min (current, programCount - 1);
                sound.name = programDisplayName (*instance, sound.index);
            }
            catch (...)
            {
                sound.name = programDisplayName (*instance, 0);
                sound.index = 0;
            }
        }
        else
        {
            zorbelLog ("install: choosing preset " + quoted (name));
            const auto choice = choosePresetOrDefault (*instance, description, sampleRate, blockLength);

            zorbelLog ("install: preset " + quoted (choice.name)
                       + " (" + juce::String (choice.index + 1) + "/" + juce::String (std::max (1, choice.of)) + ")"
                       + (choice.via.isNotEmpty() ? " via " + choice.via : juce::String()));

            sound.name = choice.name;
            sound.index = choice.index;
            sound.count = std::max (1, choice.of);

            recordRoll (description);

            const auto tracePath = juce::SystemStats::getEnvironmentVariable ("ZORBEL_SCAN_TRACE_FILE", {}).trim();
            if (tracePath.isNotEmpty())
                zorbel::appendWithCrLf (juce::File (tracePath),
                                        "PRESET plugin=" + name + "|preset=" + choice.name
                                            + "|index=" + juce::String (choice.index)
                                            + "|of=" + juce::String (choice.of) + "\n");

            const auto resultPath = juce::SystemStats::getEnvironmentVariable ("ZORBEL_RESULT_FILE", {}).trim();
            if (resultPath.isNotEmpty())
                writeResultFile (juce::File (resultPath), description, choice.name, busesOk, ins, outs,
                                 probeHostedAudio (*instance, sampleRate, blockLength));
        }

        tail = instance->getTailLengthSeconds();
    }
    catch (...)
    {
        return failed ("it was set up", zorbel::describeCurrentException());
    }

    int latency = 0;
    std::optional<juce::String> prepareFault;

    // The new effect is prepared before callbackLock is taken, so that the previous effect plays
    // on while it prepares (the audio thread only tries the lock), and before the previous one
    // goes, so that one that throws here leaves the previous effect playing.
    try
    {
        instance->setPlayHead (getPlayHead());
        instance->setNonRealtime (isNonRealtime());

        if (hostPrepared)
        {
            zorbelLog ("install: prepareToPlay " + quoted (name));
            instance->prepareToPlay (hostSampleRate, hostBlockSize);
            zorbelLog ("install: prepareToPlay ok");
        }
    }
    catch (...)
    {
        prepareFault = zorbel::describeCurrentException();
    }

    if (! prepareFault.has_value())
    {
        const juce::ScopedLock il (instanceLock);
        const juce::ScopedLock sl (callbackLock);

        // The host prepared or released Zorbel meanwhile (rare): the new effect follows it here,
        // as prepareToPlay and releaseResources would have done to it, so that it never runs
        // unprepared or for another rate or block size.
        if (hostPreparations != hostPreparationsBefore)
        {
            try
            {
                zorbel::configureHostedAudioBuses (*instance, getBusesLayout().getMainInputChannelSet());
                instance->setPlayHead (getPlayHead());
                instance->setNonRealtime (isNonRealtime());

                if (prepared)
                {
                    zorbelLog ("install: prepareToPlay again " + quoted (name) + zorbel::dash() + "the host prepared Zorbel meanwhile");
                    instance->prepareToPlay (currentSampleRate, currentBlockSize);
                }
                else if (hostPrepared)
                {
                    instance->releaseResources();
                }
            }
            catch (...)
            {
                prepareFault = zorbel::describeCurrentException();
            }
        }

        if (! prepareFault.has_value())
        {
            if (hostedPlugin != nullptr)
            {
                hostedPlugin->removeListener (this);
                zorbel::effectMessageThreads::serveHere();

                if (prepared)
                    releaseHostedEffect();
            }

            // The previous effect goes after any editor of it that is still waiting to be deleted.
            if (hostedPlugin == nullptr)
                zorbel::effectMessageThreads::countHostedEffects (+1);

            zorbel::deleteAfterEmbeddings (std::exchange (hostedPlugin, std::move (instance)));
            hostedDescription = description;
            hostedStopped = false;
            hostedPlugin->addListener (this);

            // The level match starts again for the new effect (the audio thread waits for
            // this lock, so it meets the new effect and the re-arm together).
            adjusting = false;
            matchArmFlags = 7;

            const auto channels = std::max ({ 1, hostedPlugin->getTotalNumInputChannels(), hostedPlugin->getTotalNumOutputChannels() });
            const auto samples = std::max (1, currentBlockSize);

            if (hostedBuffer.getNumChannels() != channels || hostedBuffer.getNumSamples() != samples)
                hostedBuffer.setSize (channels, samples);

            hostedBuffer.clear();
            hostedLatencySamples = hostedPlugin->getLatencySamples();
            latency = hostedLatencySamples;
            resizeBanding();
        }
    }

    if (prepareFault.has_value())
    {
        // What of it got prepared is released before the instance goes with the failed load.
        try
        {
            instance->releaseResources();
        }
        catch (...) {}

        return failed ("it was prepared", *prepareFault);
    }

    {
        // The user's effect is now the installed one: nothing of an earlier restore is kept.
        // A restore the host asked for while this effect was loading still comes after it,
        // and the project keeps its effect until that restore is done. So it does while the
        // installed effect only stands in for it: rolled by an editor on its own after the
        // restore failed (until the user asks for a roll), or restored without the project's
        // state, which the effect refused.
        const auto standIn = restoring ? ! projectStateTaken
                                       : generation == automaticRollGeneration.load();
        const juce::ScopedLock sl (pendingRestoreLock);

        if (! pendingRestore.has_value() && ! standIn)
        {
            unrestoredDescription.reset();
            unrestoredState.reset();
        }
    }

    // An infinite tail (reverbs and freezes) stays infinite, so hosts never cut it short.
    tailSeconds = std::isnan (tail) ? 0.0 : std::max (tail, 0.0);
    reportLatency (latency);

    {
        const juce::ScopedLock sl (displayLock);
        display.phase = Ready;
        display.title = restoring ? "Zorbel restored" : "A zorbel occurred";
        display.detail = description.category;
        display.pluginName = name;
        display.manufacturer = description.manufacturerName;
        display.presetName = sound.name;
        display.presetIndex = sound.index;
        display.presetCount = sound.count;
        ++display.serial;
    }

    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails{}.withLatencyChanged (true)
                                                                     .withNonParameterStateChanged (true));
    sendChangeMessage();

    zorbelLog ("install: READY " + quoted (name) + zorbel::dash() + "preset " + quoted (sound.name));

    schedulePrefetchAfterSettle();
    return true;
}
