/*
 * Walks folders depth first with an explicit stack of levels, each pairing a directory iterator
 * with that folder's resolved path, so deep trees never deepen the call stack. The
 * device-and-inode set `entered` is a member, so it persists across calls to walk on one
 * FolderWalk: a root or folder reached by an earlier walk is not entered again.
 */
#include "base/FolderWalk.h"

#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace zorbel
{
namespace
{
/** The path with every link resolved; empty when it cannot be resolved. */
juce::String realPathOf (const juce::String& path)
{
    const std::unique_ptr<char, decltype (&std::free)> resolved (::realpath (path.toRawUTF8(), nullptr), &std::free);
    return resolved != nullptr ? juce::String (juce::CharPointer_UTF8 (resolved.get())) : juce::String();
}

bool isSameOrAbove (const juce::String& maybeAbove, const juce::String& path)
{
    // The "/" suffix keeps siblings apart: "/a/bc" is not below "/a/b", while "/a/b/c" is; the
    // root "/" is above every path.
    return path == maybeAbove || maybeAbove == "/" || path.startsWith (maybeAbove + "/");
}
} // namespace

FolderWalk::FolderWalk (std::function<bool()> stop) : shouldStop (std::move (stop)) {}

bool FolderWalk::firstVisit (const juce::String& path)
{
    struct stat info;
    // stat follows links, so a link and its target give the same device and inode; emplace reports
    // false for a pair seen before.
    return ::stat (path.toRawUTF8(), &info) == 0 && entered.emplace (info.st_dev, info.st_ino).second;
}

bool FolderWalk::walk (const juce::File& root, const Visit& visit)
{
    struct Level
    {
        juce::RangedDirectoryIterator entries;
        juce::String realPath;
    };

    const auto rootReal = realPathOf (root.getFullPathName());

    // An unresolvable or already entered root returns true: nothing was added, but the walk was
    // not stopped.
    if (rootReal.isEmpty() || ! firstVisit (root.getFullPathName()))
        return true;

    std::vector<Level> open;
    open.push_back ({ juce::RangedDirectoryIterator (root, false, "*", juce::File::findFilesAndDirectories), rootReal });

    while (! open.empty())
    {
        if (stopped())
            return false;

        auto& level = open.back();

        // A default-built iterator is the end; a finished folder is popped and its parent resumes.
        if (level.entries == juce::RangedDirectoryIterator())
        {
            open.pop_back();
            continue;
        }

        // The entry is copied and the iterator advanced before any push_back, which can reallocate
        // `open` and leave `level` dangling.
        const auto entry = *level.entries;
        ++level.entries;

        const auto file = entry.getFile();
        const auto path = file.getFullPathName();

        if (! visit (file, entry.isDirectory()) || ! entry.isDirectory() || ! firstVisit (path))
            continue;

        // A plain subfolder's real path is its parent's plus its name, with no realpath call; only
        // links are resolved and rejected when they point at the folder they lie in or above.
        auto real = (level.realPath.endsWith ("/") ? level.realPath : level.realPath + "/") + file.getFileName();

        if (file.isSymbolicLink())
        {
            real = realPathOf (path);

            if (real.isEmpty() || isSameOrAbove (real, level.realPath))
                continue;
        }

        open.push_back ({ juce::RangedDirectoryIterator (file, false, "*", juce::File::findFilesAndDirectories), real });
    }

    return ! stopped();
}
} // namespace zorbel
