/*
 * Picks a freshly rolled effect's starting sound by running stages in turn from one snapshot taken
 * before any trial: vendor presets, then programs and matching ".vstpreset" files, then randomised
 * controls, then the factory default. Every trial begins with resetToSnapshot and is kept only
 * when changedSince sees a difference from that snapshot, so a preset that loads but leaves the
 * effect as it was loses. One generator shuffles both candidate lists and feeds the random stage.
 */
#include "presets/PresetChoice.h"

#include "presets/PluginState.h"
#include "presets/PresetCatalogues.h"
#include "presets/PresetNames.h"
#include "presets/RandomisedControls.h"
#include "presets/VendorPresetApplication.h"

#include "base/Shuffle.h"

namespace
{
/** One trial of the second stage: a program to select, or a preset file to load. */
struct Candidate
{
    // A program below 1 marks a file trial; program 0 is never a candidate, since the reset
    // selects it anyway.
    int program = -1;
    juce::File file;
};

std::optional<PresetChoice> tryVendorPresets (juce::AudioPluginInstance& instance,
                                              const juce::PluginDescription& description,
                                              const PluginStateSnapshot& snapshot,
                                              juce::Random& random)
{
    auto entries = getProprietaryPresetEntries (description);
    zorbel::shuffle (entries, random);

    for (size_t i = 0; i < entries.size(); ++i)
    {
        zorbel::resetToSnapshot (instance, snapshot);
        bool applied = false;

        try
        {
            applied = zorbel::applyProprietaryPreset (instance, entries[i]);
        }
        catch (...)
        {
            // A throwing preset is skipped; the next trial resets again.
            continue;
        }

        // The index reported is the position in the shuffled list, not in the catalogue.
        if (applied && zorbel::changedSince (instance, snapshot))
            return PresetChoice { true, entries[i].name, (int) i, (int) entries.size(), "vendor preset" };
    }

    return {};
}

/** The effect's programs that do not look like a default, then preset files: those of the
    effect's own class, or, only when there is nothing else to try, those whose folder is named
    after the effect. Preset files need the VST3 client to be loaded at all. */
std::vector<Candidate> programsAndPresetFiles (juce::AudioPluginInstance& instance,
                                               const juce::PluginDescription& description,
                                               int programCount)
{
    std::vector<Candidate> candidates;

    // Starts at 1 because program 0 is what every reset selects, so an effect with one program
    // gets no program candidates.
    for (int p = 1; p < programCount; ++p)
        if (! looksLikeDefaultPreset (programDisplayName (instance, p)))
            candidates.push_back ({ p, {} });

    if (! zorbel::hasVst3Client (instance))
        return candidates;

    juce::String classId;

    try
    {
        const auto image = zorbel::vst3PresetOf (instance);
        classId = zorbel::vst3PresetClassId (image.getData(), image.getSize());
    }
    catch (...)
    {
        // An effect that cannot write its preset names no class to match files by.
    }

    const auto files = getStandardPresetEntries();

    // Matching uses the class ID the effect writes into its own current preset image, ignoring
    // case.
    if (classId.isNotEmpty())
        for (const auto& entry : files)
            if (entry.classId.equalsIgnoreCase (classId))
                candidates.push_back ({ -1, entry.file });

    // The folder-name fallback runs only when neither programs nor class-matched files were found.
    if (candidates.empty())
        for (const auto& entry : files)
            if (productNamesMatch (entry.folderName, description.name))
                candidates.push_back ({ -1, entry.file });

    return candidates;
}

std::optional<PresetChoice> tryProgramsAndPresetFiles (juce::AudioPluginInstance& instance,
                                                       const juce::PluginDescription& description,
                                                       const PluginStateSnapshot& snapshot,
                                                       int programCount,
                                                       juce::Random& random)
{
    auto candidates = programsAndPresetFiles (instance, description, programCount);
    zorbel::shuffle (candidates, random);

    const auto of = (int) candidates.size();

    for (int i = 0; i < of; ++i)
    {
        const auto& candidate = candidates[(size_t) i];
        zorbel::resetToSnapshot (instance, snapshot);

        try
        {
            if (candidate.program < 1)
            {
                juce::MemoryBlock data;

                // A file counts only when it loads, the client accepts it and the effect then
                // differs from the snapshot; its index is its shuffled position.
                if (candidate.file.loadFileAsData (data)
                    && zorbel::applyVst3Preset (instance, data) && zorbel::changedSince (instance, snapshot))
                    return PresetChoice { true, candidate.file.getFileNameWithoutExtension(), i, of, ".vstpreset" };
            }
            else
            {
                // Programs report their own number and the program count, not the shuffled
                // position.
                instance.setCurrentProgram (candidate.program);
                const auto current = instance.getCurrentProgram();
                const auto name = programDisplayName (instance, candidate.program);

                // An effect that reports program 0 after the selection did not take it.
                if (current != 0 && ! looksLikeDefaultPreset (name) && zorbel::changedSince (instance, snapshot))
                    return PresetChoice { true, name, candidate.program, programCount, "program" };
            }
        }
        catch (...)
        {
            // This candidate is skipped; the next one starts from a reset.
        }
    }

    return {};
}
} // namespace

PresetChoice choosePresetOrDefault (juce::AudioPluginInstance& instance,
                                    const juce::PluginDescription& description,
                                    double sampleRate,
                                    int blockSize)
{
    // The seed mixes the tick count with the instance's address, so two effects rolled in the same
    // tick still draw differently.
    juce::Random random (juce::Time::getHighResolutionTicks() ^ (juce::int64) (juce::pointer_sized_int) &instance);
    return zorbel::choosePresetOrDefault (instance, description, sampleRate, blockSize, random);
}

PresetChoice zorbel::choosePresetOrDefault (juce::AudioPluginInstance& instance,
                                            const juce::PluginDescription& description,
                                            double sampleRate,
                                            int blockSize,
                                            juce::Random& random)
{
    const auto snapshot = capturePluginState (instance);
    // An effect reporting no programs is treated as having one, so the reported count is never 0.
    const auto programCount = std::max (1, instance.getNumPrograms());

    if (auto choice = tryVendorPresets (instance, description, snapshot, random))
        return *choice;

    // A vendor stage that found nothing leaves its last rejected preset applied; this reset clears
    // it before the programs are tried.
    zorbel::resetToSnapshot (instance, snapshot);

    if (auto choice = tryProgramsAndPresetFiles (instance, description, snapshot, programCount, random))
        return *choice;

    if (auto choice = zorbel::tryRandomisedControls (instance, sampleRate, blockSize, snapshot, random))
        return *choice;

    // Found is true even here: the default is itself a choice, told apart only by its via text.
    zorbel::resetToSnapshot (instance, snapshot);
    return { true, programDisplayName (instance, 0), 0, programCount, "factory default - nothing else took" };
}

juce::String programDisplayName (juce::AudioPluginInstance& instance, int program)
{
    const auto name = instance.getProgramName (program).trim();

    if (name.isNotEmpty())
        return name;

    // Unnamed programs of a multi-program effect are numbered from 1: program 2 shows as "Program
    // 3".
    if (instance.getNumPrograms() < 2)
        return "Default state";

    return "Program " + juce::String (program + 1);
}
