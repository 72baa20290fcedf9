#include "catalogue/CatalogueState.h"

#include "core/Log.h"

namespace zorbel
{
std::atomic<int> lastBundleCount { -1 };

CandidateBundlesState& candidateBundlesState()
{
    static CandidateBundlesState state;
    return state;
}

MissingFoldersState& missingFoldersState()
{
    static MissingFoldersState state;
    return state;
}

namespace
{
juce::FileSearchPath scanPathFor (const rack::scan::Folders& folders)
{
    juce::FileSearchPath path;

    if (folders.useStandard)
        for (const auto& folder : standardScanFolders())
            path.add (juce::File (folder));

    for (const auto& folder : folders.folders)
        path.add (juce::File (folder));

    path.removeRedundantPaths();
    path.removeNonExistentPaths();
    return path;
}

juce::StringArray missingFoldersFor (const rack::scan::Folders& folders)
{
    juce::StringArray missing;

    for (const auto& folder : standardScanFolders())
        if (! juce::File (folder).isDirectory())
            missing.add (folder);

    for (const auto& folder : folders.folders)
        if (! juce::File (folder).isDirectory())
            missing.add (folder);

    return missing;
}
} // namespace

juce::FileSearchPath zorbelScanPath()
{
    return scanPathFor (currentScanFolders());
}

juce::Array<juce::File> currentScanRoots()
{
    const auto path = zorbelScanPath();
    juce::Array<juce::File> roots;

    for (int i = 0; i < path.getNumPaths(); ++i)
        roots.add (path[i]);

    return roots;
}

juce::StringArray currentMissingFolders()
{
    auto& state = missingFoldersState();
    const juce::ScopedLock sl (state.lock);
    return state.folders;
}

void forgetCandidateBundles()
{
    auto& state = candidateBundlesState();
    const juce::ScopedLock sl (state.lock);
    state.bundles.clearQuick();
    ++state.generation;
    lastBundleCount = -1;
}

juce::StringArray getCandidateBundles (juce::AudioPluginFormat& vst3Format)
{
    auto& candidates = candidateBundlesState();
    juce::uint64 walkGeneration = 0;

    {
        const juce::ScopedLock sl (candidates.lock);

        if (! candidates.bundles.isEmpty())
            return candidates.bundles;

        walkGeneration = candidates.generation;
    }

    const auto isCurrent = [&]
    {
        return candidates.generation == walkGeneration;
    };

    const auto folders = currentScanFolders();
    const auto path = scanPathFor (folders);
    const auto missing = missingFoldersFor (folders);

    bool stillCurrent = false;

    {
        const juce::ScopedLock sl (candidates.lock);
        stillCurrent = isCurrent();
    }

    if (stillCurrent)
    {
        auto& missingState = missingFoldersState();
        const juce::ScopedLock sl (missingState.lock);
        missingState.folders = missing;
    }

    auto bundles = vst3Format.searchPathsForPlugins (path, true, false);
    bundles.removeDuplicates (false);

    zorbelLog ("scan: " + juce::String (bundles.size()) + " bundle(s) found in " + juce::String (path.getNumPaths())
               + " folder(s): " + path.toStringWithSeparator (" | "));

    {
        const juce::ScopedLock sl (candidates.lock);

        if (isCurrent())
            lastBundleCount = bundles.size();
    }

    int skipped = 0;

    for (int i = bundles.size(); --i >= 0;)
    {
        const auto bundle = bundles[i];

        if (isZorbelBundlePath (bundle))
        {
            bundles.remove (i);
        }
        else if (isBlacklistedBundle (bundle))
        {
            zorbelLog ("scan: skipping blacklisted bundle (hangs enumeration): " + bundle);
            bundles.remove (i);
            ++skipped;
        }
    }

    if (skipped > 0)
        zorbelLog ("scan: skipped " + juce::String (skipped) + " blacklisted bundle(s) before enumeration");

    {
        const juce::ScopedLock sl (candidates.lock);

        if (isCurrent())
            candidates.bundles = bundles;
    }

    return bundles;
}
} // namespace zorbel
