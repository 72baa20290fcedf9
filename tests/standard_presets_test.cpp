// The standard preset catalogue: which ".vstpreset" files it lists from which folders, that a
// folder tree with a link cycle still ends, and that the process builds it once.
#include <gtest/gtest.h>

#include "presets/PresetCatalogueState.h"
#include "support/CatalogueTestSupport.h"
#include "support/TestSupport.h"

#include <unistd.h>

using namespace zorbel::test;

namespace
{
const juce::String classA = "0123456789ABCDEF0123456789ABCDEF";
const juce::String classB = "FEDCBA9876543210FEDCBA9876543210";

/** A file with a ".vstpreset" header for the class, or with the bytes given. */
juce::File presetFile (const juce::File& file, const juce::String& classId, const char* mark = "VST3", int size = 64)
{
    juce::MemoryOutputStream out;
    out.write (mark, 4);
    out.writeInt (1);
    out.write (classId.toRawUTF8(), (size_t) classId.getNumBytesAsUTF8());

    while ((int) out.getDataSize() < size)
        out.writeByte (0);

    auto bytes = out.getMemoryBlock();
    bytes.setSize ((size_t) size);
    writeBytes (file, bytes);
    return file;
}

/** One line per entry, sorted: its path from the base, the start of its class ID and its folder. */
juce::String describe (const std::vector<StandardPresetEntry>& entries, const juce::File& base)
{
    juce::StringArray lines;
    for (const auto& e : entries)
        lines.add (e.file.getRelativePathFrom (base) + " " + e.classId.substring (0, 4) + " " + e.folderName);
    lines.sort (true);
    return lines.joinIntoString ("\n");
}

juce::String lines (const juce::StringArray& expected)
{
    return expected.joinIntoString ("\n");
}

void link (const juce::File& target, const juce::File& at)
{
    ASSERT_EQ (symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName();
}
} // namespace

TEST (StandardPresets, ListsPresetFilesOfTheRootsWithTheirClassAndFolder)
{
    const auto base = freshFolder ("roots");
    const auto documents = base.getChildFile ("Documents");
    const auto config = base.getChildFile ("config");
    const auto plain = base.getChildFile ("plain");
    const auto presets = documents.getChildFile ("VST3 Presets");

    presetFile (presets.getChildFile ("Maker/Effect/Warm.vstpreset"), classA);
    presetFile (presets.getChildFile ("Maker/Effect/.Hidden Room.vstpreset"), classA);
    presetFile (presets.getChildFile ("Maker/Other/Cold.vstpreset"), classB);
    presetFile (config.getChildFile ("VST3 Presets/Deep/Below/Far.vstpreset"), classB);
    presetFile (plain.getChildFile ("Plain.vstpreset"), classA);
    presetFile (documents.getChildFile ("Outside.vstpreset"), classA);   // not in a "VST3 Presets" folder

    // Left out: default-looking names, short files, other marks, no class ID, other extensions.
    for (const auto* name : { "Default", "Init", "01" })
        presetFile (presets.getChildFile (juce::String ("Maker/Effect/") + name + ".vstpreset"), classA);
    presetFile (presets.getChildFile ("Maker/Effect/Short.vstpreset"), classA, "VST3", 39);
    presetFile (presets.getChildFile ("Maker/Effect/Old.vstpreset"), classA, "VST2");
    presetFile (presets.getChildFile ("Maker/Effect/Blank.vstpreset"), {});
    presetFile (presets.getChildFile ("Maker/Effect/Notes.txt"), classA);

    zorbel::StandardPresetRoots roots;
    roots.withPresetsFolder = { documents, base.getChildFile ("missing"), documents, config };
    roots.asTheyAre = { plain, base.getChildFile ("also missing") };

    const auto folders = zorbel::standardPresetFolders (roots);
    EXPECT_EQ (folders, juce::Array<juce::File> ({ presets, config.getChildFile ("VST3 Presets"), plain }));

    const auto entries = zorbel::buildStandardPresetCatalogue (folders);
    EXPECT_EQ (describe (entries, base), lines ({
        "config/VST3 Presets/Deep/Below/Far.vstpreset FEDC Below",
        "Documents/VST3 Presets/Maker/Effect/.Hidden Room.vstpreset 0123 Effect",
        "Documents/VST3 Presets/Maker/Effect/Warm.vstpreset 0123 Effect",
        "Documents/VST3 Presets/Maker/Other/Cold.vstpreset FEDC Other",
        "plain/Plain.vstpreset 0123 plain",
    }));

    for (const auto& e : entries)
        EXPECT_EQ (e.classId.length(), 32);
}

TEST (StandardPresets, ALinkThatLeadsBackUpTheTreeDoesNotMakeTheWalkEndless)
{
    const auto root = freshFolder ("cycle").getChildFile ("VST3 Presets");
    const auto deep = root.getChildFile ("Maker/Effect");
    presetFile (deep.getChildFile ("Warm.vstpreset"), classA);

    // A link to a folder outside the tree is followed.
    const auto outside = freshFolder ("elsewhere");
    presetFile (outside.getChildFile ("Far.vstpreset"), classB);
    link (outside, root.getChildFile ("Shared"));

    const auto names = [&root]
    {
        juce::StringArray found;
        for (const auto& e : zorbel::buildStandardPresetCatalogue ({ root }))
            found.add (e.file.getFileName());
        found.sort (false);
        return found.joinIntoString (", ");
    };

    const juce::String once = "Far.vstpreset, Warm.vstpreset";

    // One link back to the top: followed blindly it would repeat the tree until the system's
    // limit on links in a path, listing the preset again at every level.
    link (root, deep.getChildFile ("again"));
    ASSERT_EQ (names(), once);

    // Two: followed blindly, the tree doubles at every level and the walk never ends.
    link (root.getChildFile ("Maker"), deep.getChildFile ("up"));
    EXPECT_EQ (names(), once);

    // A tree reached through a link, with a link back to its real folder: the walk knows the
    // folder by the path it took, the link names it by its real one.
    const auto real = freshFolder ("real");
    presetFile (real.getChildFile ("Effect/Warm.vstpreset"), classA);
    const auto viaLink = freshFolder ("linked").getChildFile ("VST3 Presets");
    link (real, viaLink);

    const auto listed = [&viaLink]
    {
        const auto entries = zorbel::buildStandardPresetCatalogue ({ viaLink });
        return entries.size() == 1 && entries.front().file == viaLink.getChildFile ("Effect/Warm.vstpreset");
    };

    link (real, real.getChildFile ("Effect/back"));
    ASSERT_TRUE (listed());
    link (real, real.getChildFile ("Effect/back again"));
    EXPECT_TRUE (listed());

    // A link to the root of the file system is not a way out into all of it.
    link (juce::File ("/"), real.getChildFile ("Effect/everything"));
    EXPECT_TRUE (listed());
}

TEST (StandardPresets, TheProcessBuildsItOnceFromTheUsersFolders)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // Two roots lead to ~/Documents: its presets are listed once.
    presetFile (home.getChildFile ("Documents/VST3 Presets/Maker/Effect/Warm.vstpreset"), classA);
    presetFile (home.getChildFile (".config/VST3 Presets/Maker/Effect/Bright.vstpreset"), classA);
    presetFile (home.getChildFile (".vst3/presets/Maker/Effect/Dark.vstpreset"), classB);

    const auto inHome = [&home] (const std::vector<StandardPresetEntry>& entries)
    {
        std::vector<StandardPresetEntry> own;
        for (const auto& e : entries)
            if (e.file.isAChildOf (home))
                own.push_back (e);
        return own;
    };

    const auto first = inHome (getStandardPresetEntries());
    EXPECT_EQ (describe (first, home), lines ({
        ".config/VST3 Presets/Maker/Effect/Bright.vstpreset 0123 Effect",
        ".vst3/presets/Maker/Effect/Dark.vstpreset FEDC Effect",
        "Documents/VST3 Presets/Maker/Effect/Warm.vstpreset 0123 Effect",
    }));

    // A preset saved later is not noticed until the next process.
    presetFile (home.getChildFile (".vst3/presets/Maker/Effect/Later.vstpreset"), classB);
    EXPECT_EQ (describe (inHome (getStandardPresetEntries()), home), describe (first, home));
}

TEST (StandardPresets, AnEmptyCatalogueIsBuiltOnceToo)
{
    auto& state = zorbel::standardPresetCatalogueState();
    {
        const juce::ScopedLock sl (state.lock);
        EXPECT_FALSE (state.built);
    }

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto before = getStandardPresetEntries().size();

    presetFile (home.getChildFile (".vst3/presets/Maker/Effect/Later.vstpreset"), classB);
    EXPECT_EQ (getStandardPresetEntries().size(), before);

    const juce::ScopedLock sl (state.lock);
    EXPECT_TRUE (state.built);
}
