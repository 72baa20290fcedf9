#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <set>
#include <sys/types.h>
#include <utility>

namespace zorbel
{
/** Walks the folders below roots depth first, each folder's entries in the order the file system
    gives them. Symbolic links are followed, but a folder is entered at most once per walk (by its
    device and inode, whatever path reaches it) and a link to the folder it lies in, or to one
    above it, is never entered: no link leads the walk round in a circle or up into the whole
    file system. The walk stops as soon as its stop check says so. Folders come from outside
    (the user's plug-in and preset folders), so it keeps its own stack rather than recursing. */
class FolderWalk
{
public:
    /** Called for every entry below a root; for a folder, true enters it. */
    using Visit = std::function<bool (const juce::File& entry, bool isFolder)>;

    explicit FolderWalk (std::function<bool()> shouldStop = {});

    /** Walks below the root; a root that is missing, or was entered already, adds nothing.
        False when the walk was stopped. */
    bool walk (const juce::File& root, const Visit& visit);

private:
    std::function<bool()> shouldStop;
    std::set<std::pair<dev_t, ino_t>> entered;

    bool stopped() const            { return shouldStop && shouldStop(); }
    bool firstVisit (const juce::String& path);
};
} // namespace zorbel
