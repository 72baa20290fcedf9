/*
 * Readies a newly made hosted effect. It first configures the effect's buses against the host
 * layout. Then it either hands back a project's saved state and reads the program that state
 * names, or picks a starting preset for a new roll. A new roll is also recorded in the roll
 * history and, when environment variables ask for them, adds a trace line and writes a result
 * file. The returned SetUpEffect carries the preset name, index and count, whether the state was
 * taken, and the effect's tail length.
 */
#include "processor/EffectSetUp.h"

#include "base/Log.h"
#include "catalogue/Catalogue.h"
#include "presets/AudioProbe.h"
#include "presets/PresetChoice.h"
#include "processor/HostedBuses.h"
#include "processor/SavedStateRules.h"

namespace zorbel
{
namespace
{
int countRollableCachedTypes()
{
    // The scan roots are read before the enumeration cache's lock is taken; the cache is loaded
    // under that lock.
    const auto roots = currentScanRoots();
    int count = 0;

    const juce::ScopedLock sl (enumerationCacheLock());
    loadEnumerationCacheIfNeeded();

    for (const auto& [path, bundle] : enumerationCache())
    {
        const juce::File file { juce::String (path) };
        // A bundle counts when its path equals a root or lies below it; for a root /a, the path
        // /a/b counts but /ab does not.
        const auto underRoot = std::any_of (roots.begin(), roots.end(), [&file] (const juce::File& root)
        {
            return file == root || file.isAChildOf (root);
        });

        if (underRoot)
            for (const auto& type : bundle.types)
                if (isRollableDescription (type, {}))
                    ++count;
    }

    return count;
}

void recordRoll (const juce::PluginDescription& description)
{
    // The history length comes from the larger of the cached count and lastBundleCount, so it
    // never falls below what lastBundleCount holds.
    const auto pool = std::max (countRollableCachedTypes(), lastBundleCount.load());

    // The roll history is loaded, updated and saved while holding its lock.
    const juce::ScopedLock sl (rollHistoryLock());
    loadRollHistoryIfNeeded();
    rollHistory().remember (rack::roll::pluginKey (description.fileOrIdentifier, description.name),
                                    rack::roll::makerKey (description.manufacturerName),
                                    rack::roll::familyOf (description.name, description.category),
                                    rack::roll::historyLength (pool));

    // A failed save is only logged; the roll stays remembered in memory.
    if (! saveRollHistory())
        zorbelLog ("roll: could not write " + rollHistoryFile().getFullPathName());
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
    // The RMS values are written with eight decimal places; the flags are written as 1 or 0.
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

    replaceWithCrLf (file, text);
}

/** The project's state handed back to a restored effect, and the program it then names. */
void restoreProjectState (juce::AudioPluginInstance& effect, const juce::String& name,
                          const juce::MemoryBlock& savedState, SetUpEffect& setUp)
{
    try
    {
        if (savedState.getSize() > 0)
        {
            // A state that JUCE's host cannot parse safely (the text guard refuses it) is not
            // handed over; like one the effect refuses, the project keeps it.
            setUp.projectStateTaken = false;

            const auto refusal = state::hostStateRefusal (savedState);

            if (refusal == text::Refusal::none)
            {
                // The state is handed over only when there is no refusal. If the effect throws
                // here, projectStateTaken stays false and the catch block falls back to program 0.
                effect.setStateInformation (savedState.getData(), (int) savedState.getSize());
                setUp.projectStateTaken = true;
            }
            else
            {
                zorbelLog ("text: refused the saved state of " + quoted (name) + dash() + text::describe (refusal));
            }
        }

        const auto current = effect.getCurrentProgram();
        // The program is clamped into range: with presetCount 5, program 7 gives 4 and -1 gives 0.
        setUp.presetIndex = current < 0 ? 0 : std::min (current, setUp.presetCount - 1);
        setUp.presetName = programDisplayName (effect, setUp.presetIndex);
    }
    catch (...)
    {
        // Any exception leaves the name of program 0 and index 0; presetCount keeps the value set
        // before the call.
        setUp.presetName = programDisplayName (effect, 0);
        setUp.presetIndex = 0;
    }
}

/** A starting sound from the effect's presets for a new roll, remembered in the roll history. */
void chooseStartingSound (juce::AudioPluginInstance& effect, const juce::PluginDescription& description,
                          bool busesOk, int ins, int outs, double sampleRate, int blockLength, SetUpEffect& setUp)
{
    const auto& name = description.name;

    zorbelLog ("install: choosing preset " + quoted (name));
    const auto choice = ::choosePresetOrDefault (effect, description, sampleRate, blockLength);

    // The index is shown one-based and the count is at least 1: index 2 of 10 logs "(3/10)".
    zorbelLog ("install: preset " + quoted (choice.name)
               + " (" + juce::String (choice.index + 1) + "/" + juce::String (std::max (1, choice.of)) + ")"
               + (choice.via.isNotEmpty() ? " via " + choice.via : juce::String()));

    setUp.presetName = choice.name;
    setUp.presetIndex = choice.index;
    // At least 1, even when the choice reports no presets.
    setUp.presetCount = std::max (1, choice.of);

    // The roll is recorded whether or not a trace or result file is asked for.
    recordRoll (description);

    const auto tracePath = juce::SystemStats::getEnvironmentVariable ("ZORBEL_SCAN_TRACE_FILE", {}).trim();
    // The trace line is appended only when the variable is non-blank after trimming.
    if (tracePath.isNotEmpty())
        appendWithCrLf (juce::File (tracePath),
                        "PRESET plugin=" + name + "|preset=" + choice.name
                            + "|index=" + juce::String (choice.index)
                            + "|of=" + juce::String (choice.of) + "\n");

    const auto resultPath = juce::SystemStats::getEnvironmentVariable ("ZORBEL_RESULT_FILE", {}).trim();
    // The probe runs only when a result file is asked for, after the preset is chosen, so it
    // measures the effect with that preset.
    if (resultPath.isNotEmpty())
        writeResultFile (juce::File (resultPath), description, choice.name, busesOk, ins, outs,
                         probeHostedAudio (effect, sampleRate, blockLength));
}
} // namespace

SetUpEffect setUpEffect (juce::AudioPluginInstance& effect,
                         const juce::PluginDescription& description,
                         const juce::AudioChannelSet& hostLayout,
                         const juce::MemoryBlock& savedState,
                         bool restoring,
                         double sampleRate,
                         int blockLength)
{
    zorbelLog ("install: begin " + quoted (description.name) + dash() + "configuring buses");

    // The buses are configured before the channel totals are read, so ins and outs reflect the
    // configured layout.
    const auto busesOk = configureHostedAudioBuses (effect, hostLayout);
    const auto ins = effect.getTotalNumInputChannels();
    const auto outs = effect.getTotalNumOutputChannels();
    zorbelLog ("install: buses ok in=" + juce::String (ins) + " out=" + juce::String (outs));

    SetUpEffect setUp;
    // At least one program even when the effect reports none, so clamping to presetCount - 1 never
    // goes below 0.
    setUp.presetCount = std::max (1, effect.getNumPrograms());

    if (restoring)
        restoreProjectState (effect, description.name, savedState, setUp);
    else
        chooseStartingSound (effect, description, busesOk, ins, outs, sampleRate, blockLength, setUp);

    // The tail length is read after the state or preset has been applied.
    setUp.tailSeconds = effect.getTailLengthSeconds();
    return setUp;
}
} // namespace zorbel
