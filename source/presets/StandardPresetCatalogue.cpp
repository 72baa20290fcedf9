// ".vstpreset" files on the machine, listed once per process with the effect class each belongs
// to (read from the file's header) and the name of the folder that holds it.
#include "presets/PresetCatalogueState.h"
#include "presets/PluginState.h"
#include "presets/PresetNames.h"

namespace zorbel
{
// The roots to search: for each entry of the first list only its "VST3 Presets" child is looked
// at, while the second list is searched as given.
StandardPresetRoots standardPresetRoots()
{
    using juce::File;
    const auto home = File::getSpecialLocation (File::userHomeDirectory);

    StandardPresetRoots roots;
    roots.withPresetsFolder = { File::getSpecialLocation (File::userDocumentsDirectory),
                                File::getSpecialLocation (File::commonDocumentsDirectory),
                                File::getSpecialLocation (File::userApplicationDataDirectory),
                                File::getSpecialLocation (File::commonApplicationDataDirectory),
                                home.getChildFile ("Documents") };
    roots.asTheyAre = { home.getChildFile (".vst3/presets"),
                        File ("/usr/share/vst3/presets"),
                        File ("/usr/local/share/vst3/presets") };
    return roots;
}

juce::Array<juce::File> standardPresetFolders (const StandardPresetRoots& roots)
{
    juce::Array<juce::File> folders;

    // Only existing directories are kept, each once, so a folder reached from two roots (such as
    // the documents folder and home's "Documents" when they are the same path) is scanned once.
    const auto keep = [&folders] (const juce::File& folder)
    {
        if (folder.isDirectory())
            folders.addIfNotAlreadyThere (folder);
    };

    for (const auto& root : roots.withPresetsFolder)
        keep (root.getChildFile ("VST3 Presets"));

    for (const auto& root : roots.asTheyAre)
        keep (root);

    return folders;
}

std::vector<StandardPresetEntry> buildStandardPresetCatalogue (const juce::Array<juce::File>& folders)
{
    std::vector<StandardPresetEntry> entries;

    for (const auto& folder : folders)
    {
        for (const auto& file : presetFilesBelow (folder, "*.vstpreset"))
        {
            if (looksLikeDefaultPreset (file.getFileNameWithoutExtension()))
                continue;

            juce::FileInputStream in (file);
            char header[vst3PresetHeaderBytes];

            // A file that cannot be opened or is shorter than the header is skipped, so one bad
            // file does not stop the rest of the scan.
            if (! in.openedOk() || in.read (header, vst3PresetHeaderBytes) != vst3PresetHeaderBytes)
                continue;

            const auto classId = vst3PresetClassId (header, vst3PresetHeaderBytes);

            // An empty class ID means the header gave none, and the file is left out; the folder
            // name is the immediate parent's, so ".../Maker/Effect/Warm.vstpreset" gives "Effect".
            if (classId.isNotEmpty())
                entries.push_back ({ file, classId, file.getParentDirectory().getFileName() });
        }
    }

    return entries;
}
} // namespace zorbel

std::vector<StandardPresetEntry> getStandardPresetEntries()
{
    auto& catalogue = zorbel::standardPresetCatalogueState();
    // The lock is held through the build, so a second caller waits and then gets the finished list
    // instead of scanning again.
    const juce::ScopedLock sl (catalogue.lock);

    if (! catalogue.built)
    {
        catalogue.entries = zorbel::buildStandardPresetCatalogue (zorbel::standardPresetFolders (zorbel::standardPresetRoots()));
        catalogue.built = true;
    }

    // Returned by value, so the caller's copy stays valid after the lock is released.
    return catalogue.entries;
}
