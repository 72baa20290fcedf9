// The folder walk over a tree whose links lead round in a circle, up into the tree's parent and
// to the root of the file system. The walk's own stop check bounds it here, so a walk that went
// round in circles fails on an assertion instead of running until the suite's time-out.
#include <gtest/gtest.h>

#include "base/FolderWalk.h"
#include "support/TestSupport.h"

using namespace zorbel::test;

TEST (FolderWalk, LinksNeitherLoopNorLeadUpAndEachFolderIsEnteredOnce)
{
    const auto root = freshFolder ("walk");
    const auto lib = root.getChildFile ("lib");
    const auto elsewhere = root.getChildFile ("elsewhere");
    ASSERT_TRUE (lib.getChildFile ("a/b").createDirectory());
    ASSERT_TRUE (elsewhere.getChildFile ("x.txt").create());

    const auto link = [] (const juce::File& target, const juce::File& at) { ASSERT_TRUE (target.createSymbolicLink (at, true)); };
    link (lib, lib.getChildFile ("a/b/loop"));           // round in a circle
    link (root, lib.getChildFile ("up"));                // up into the parent
    link (juce::File ("/"), lib.getChildFile ("everything"));
    link (elsewhere, lib.getChildFile ("vendor"));       // another tree: walked ...
    link (elsewhere, lib.getChildFile ("vendor again")); // ... once
    link (lib, elsewhere.getChildFile ("home"));         // and from there back round

    // Far more entries than the tree holds: reaching it means the walk is going round.
    constexpr int bound = 1000;
    int entries = 0;
    zorbel::FolderWalk walk ([&entries] { return entries > bound; });
    juce::StringArray seen;

    const auto finished = walk.walk (lib, [&] (const juce::File& entry, bool)
    {
        ++entries;
        seen.add (entry.getRelativePathFrom (lib));
        return true;
    });

    ASSERT_TRUE (finished) << "the walk was still going after " << entries << " entries";
    seen.sort (false);

    // Every entry of every folder entered; "vendor" and "vendor again" lead to one folder,
    // entered through whichever the file system lists first.
    const auto enteredThrough = seen.contains ("vendor/x.txt") ? juce::String ("vendor") : juce::String ("vendor again");
    juce::StringArray expected { "a", "a/b", "a/b/loop", "everything", "up", "vendor", "vendor again",
                                 enteredThrough + "/home", enteredThrough + "/x.txt" };
    expected.sort (false);
    EXPECT_EQ (seen, expected) << seen.joinIntoString (" | ");
}
