#include "catalogue/CatalogueState.h"

#include "base/FolderWalk.h"
#include "base/Log.h"

#include <unordered_set>
#include <utility>
#include <vector>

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

/** The list without later repeats of a path, letter case significant, in its order. */
juce::StringArray withoutRepeats (const juce::StringArray& paths)
{
    std::unordered_set<std::string> seen;
    juce::StringArray result;
    result.ensureStorageAllocated (paths.size());

    for (const auto& path : paths)
        if (seen.insert (path.toStdString()).second)
            result.add (path);

    return result;
}

/** The bundles under the search path, as JUCE's VST3 format lists them (what the format takes
    for a bundle is listed and never entered), except that the walk stops as soon as it is asked
    to and never follows a link round in a circle or up into the whole file system; nothing when
    the walk was stopped. */
std::optional<juce::StringArray> walkForBundles (juce::AudioPluginFormat& vst3Format, const juce::FileSearchPath& path,
                                                 const CancelCheck& shouldCancel)
{
    // A walk on the scanner pool also stops when the processor that queued it goes.
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    FolderWalk walk ([&shouldCancel, job] { return (shouldCancel && shouldCancel()) || (job != nullptr && job->shouldExit()); });
    juce::StringArray found;

    const auto visit = [&] (const juce::File& entry, bool isFolder)
    {
        if (! vst3Format.fileMightContainThisPluginType (entry.getFullPathName()))
            return isFolder;

        found.add (entry.getFullPathName());
        return false;
    };

    for (int i = 0; i < path.getNumPaths(); ++i)
        if (! walk.walk (path[i], visit))
            return std::nullopt;

    return found;
}

/** A path as a log line can show it: line breaks written as \n and \r. */
juce::String printable (const juce::String& path)
{
    return path.replace ("\r", "\\r").replace ("\n", "\\n");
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

juce::uint64 folderGeneration()
{
    auto& state = candidateBundlesState();
    const juce::ScopedLock sl (state.lock);
    return state.generation;
}

void forgetCandidateBundles()
{
    auto& state = candidateBundlesState();
    const juce::ScopedLock sl (state.lock);
    state.bundles.clearQuick();
    ++state.generation;
    lastBundleCount = -1;
}

juce::StringArray getCandidateBundles (juce::AudioPluginFormat& vst3Format, const CancelCheck& shouldCancel)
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

    const auto walked = walkForBundles (vst3Format, path, shouldCancel);

    // A walk that was stopped leaves no count, no list and no line behind.
    if (! walked.has_value())
        return {};

    const auto bundles = withoutRepeats (*walked);

    zorbelLog ("scan: " + juce::String (bundles.size()) + " bundle(s) found in " + juce::String (path.getNumPaths())
               + " folder(s): " + path.toStringWithSeparator (" | "));

    {
        const juce::ScopedLock sl (candidates.lock);

        if (isCurrent())
            lastBundleCount = bundles.size();
    }

    // Visited last to first, so the skipping lines come in reverse list order.
    std::vector<bool> keep ((size_t) bundles.size(), true);
    int skipped = 0;

    for (int i = bundles.size(); --i >= 0;)
    {
        const auto& bundle = bundles.getReference (i);

        if (isZorbelBundlePath (bundle))
        {
            keep[(size_t) i] = false;
        }
        else if (! fitsOnALine (bundle))
        {
            // The marker, strikes and quarantine files hold a path per line: such a bundle
            // could be neither guarded nor quarantined, so it is never loaded.
            zorbelLog ("scan: skipping a bundle whose path holds a line break: " + printable (bundle));
            keep[(size_t) i] = false;
        }
        else if (isBlacklistedBundle (bundle))
        {
            zorbelLog ("scan: skipping blacklisted bundle (hangs enumeration): " + bundle);
            keep[(size_t) i] = false;
            ++skipped;
        }
    }

    juce::StringArray kept;
    kept.ensureStorageAllocated (bundles.size());

    for (int i = 0; i < bundles.size(); ++i)
        if (keep[(size_t) i])
            kept.add (bundles.getReference (i));

    if (skipped > 0)
        zorbelLog ("scan: skipped " + juce::String (skipped) + " blacklisted bundle(s) before enumeration");

    {
        const juce::ScopedLock sl (candidates.lock);

        if (isCurrent())
            candidates.bundles = kept;
    }

    return kept;
}
} // namespace zorbel
