#include "catalogue/CatalogueState.h"

#include "core/Log.h"

#include <cstdlib>
#include <memory>
#include <set>
#include <sys/stat.h>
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

/** The path with every link resolved; empty when it cannot be resolved. */
juce::String realPathOf (const juce::String& path)
{
    const std::unique_ptr<char, decltype (&std::free)> resolved (::realpath (path.toRawUTF8(), nullptr), &std::free);
    return resolved != nullptr ? juce::String (juce::CharPointer_UTF8 (resolved.get())) : juce::String();
}

bool isSameOrAbove (const juce::String& maybeAbove, const juce::String& path)
{
    return path == maybeAbove || maybeAbove == "/" || path.startsWith (maybeAbove + "/");
}

/** Lists the bundles under folders as JUCE's VST3 format does (each folder's entries in the
    order the file system gives them, what the format takes for a bundle listed and never
    entered), with two differences: it stops as soon as it is asked to, and it enters a
    linked folder only when that folder is neither walked already nor the folder the link is
    in or one above it, so that no link leads it round in a circle or up into the whole file
    system. */
class BundleWalk
{
public:
    BundleWalk (juce::AudioPluginFormat& vst3Format, const CancelCheck& cancel)
        : format (vst3Format), shouldCancel (cancel), job (juce::ThreadPoolJob::getCurrentThreadPoolJob())
    {
    }

    /** False when the walk was stopped. */
    bool walk (const juce::File& root)
    {
        const auto real = realPathOf (root.getFullPathName());
        return real.isEmpty() || ! firstVisit (root.getFullPathName()) || walkFolder (root, real);
    }

    juce::StringArray found;

private:
    bool stopped() const
    {
        // A walk on the scanner pool also stops when the processor that queued it goes.
        return (shouldCancel && shouldCancel()) || (job != nullptr && job->shouldExit());
    }

    bool firstVisit (const juce::String& path)
    {
        struct stat info;
        return ::stat (path.toRawUTF8(), &info) == 0 && visited.emplace (info.st_dev, info.st_ino).second;
    }

    bool walkFolder (const juce::File& folder, const juce::String& realFolder)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            if (stopped())
                return false;

            const auto file = entry.getFile();
            const auto path = file.getFullPathName();

            if (format.fileMightContainThisPluginType (path))
            {
                found.add (path);
                continue;
            }

            if (! entry.isDirectory() || ! firstVisit (path))
                continue;

            auto real = (realFolder.endsWith ("/") ? realFolder : realFolder + "/") + file.getFileName();

            if (file.isSymbolicLink())
            {
                real = realPathOf (path);

                if (real.isEmpty() || isSameOrAbove (real, realFolder))
                    continue;
            }

            if (! walkFolder (file, real))
                return false;
        }

        return ! stopped();
    }

    juce::AudioPluginFormat& format;
    const CancelCheck& shouldCancel;
    juce::ThreadPoolJob* job;
    std::set<std::pair<dev_t, ino_t>> visited;
};

/** The bundles under the search path; nothing when the walk was stopped. */
std::optional<juce::StringArray> walkForBundles (juce::AudioPluginFormat& vst3Format, const juce::FileSearchPath& path,
                                                 const CancelCheck& shouldCancel)
{
    BundleWalk walk (vst3Format, shouldCancel);

    for (int i = 0; i < path.getNumPaths(); ++i)
        if (! walk.walk (path[i]))
            return std::nullopt;

    return walk.found;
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
