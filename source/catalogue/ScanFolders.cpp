/*
 * Keeps the user's scan folders for the process. currentScanFolders reads scan-paths.txt once
 * under the state's lock and returns copies. storeScanFolders replaces them in memory, writes the
 * file and then calls forgetCandidateBundles. standardScanFolders lists the platform's system and
 * per-user VST3 folders.
 */
#include "catalogue/CatalogueState.h"

#include "base/Log.h"

namespace zorbel
{
CurrentFoldersState& currentFoldersState()
{
    static CurrentFoldersState state;
    return state;
}

rack::scan::Folders currentScanFolders()
{
    auto& state = currentFoldersState();
    const juce::ScopedLock sl (state.lock);

    if (! state.loaded)
    {
        // Read once per process: a hand edit takes effect at the next start.
        state.loaded = true;
        const auto file = catalogueFile ("scan-paths.txt");

        if (file.existsAsFile())
            state.folders = rack::scan::parseScanPaths (file.loadFileAsString());
    }

    return state.folders;
}

juce::StringArray standardScanFolders()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

   #if JUCE_MAC
    return { "/Library/Audio/Plug-Ins/VST3",
             home.getChildFile ("Library/Audio/Plug-Ins/VST3").getFullPathName() };
   #else
    return { "/usr/lib/vst3",
             "/usr/local/lib/vst3",
             home.getChildFile (".vst3").getFullPathName() };
   #endif
}

void storeScanFolders (const rack::scan::Folders& folders)
{
    {
        auto& state = currentFoldersState();
        const juce::ScopedLock sl (state.lock);
        state.folders = folders;
        // Marked loaded so that a later currentScanFolders keeps these folders instead of reading
        // the file.
        state.loaded = true;
    }

    // The file is written after the lock is released; a failed write is only logged, and the
    // folders in memory stay updated.
    const auto file = catalogueFile ("scan-paths.txt");

    if (! writeCatalogueFile (file, rack::scan::formatScanPaths (folders)))
        zorbelLog ("scan: FAILED to write " + file.getFullPathName());

    forgetCandidateBundles();
}
} // namespace zorbel
