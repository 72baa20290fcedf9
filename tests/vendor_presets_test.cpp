// Vendor presets: the catalogue of each maker's files under given roots, the process-wide cache,
// and applying NKS, ".vpreset" and Goodhertz presets to real fixture effects, damaged and
// hostile files included.
#include <gtest/gtest.h>

#include "catalogue/RollRules.h"
#include "presets/PresetCatalogueState.h"
#include "presets/VendorPresetApplication.h"
#include "support/CatalogueTestSupport.h"
#include "support/FixtureBundles.h"
#include "support/HostileText.h"
#include "support/TestEffect.h"
#include "support/TestSupport.h"

#include <map>
#include <unistd.h>

using namespace zorbel::test;

namespace
{
// Builds a description whose plug-in path is "/vst3/<name>.vst3", so the maker never appears in
// the path. A test that needs the maker to come from the path must overwrite fileOrIdentifier, as
// the Arturia case below does.
juce::PluginDescription effectNamed (const juce::String& name, const juce::String& maker)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.fileOrIdentifier = "/vst3/" + name + ".vst3";
    return d;
}

// Writes one line per entry as "kind name index path", with the path relative to base, joined by
// newlines. Comparing the whole string therefore checks order and count as well as content, and an
// empty list gives "".
juce::String describe (const std::vector<ProprietaryPresetEntry>& entries, const juce::File& base)
{
    juce::StringArray lines;
    for (const auto& e : entries)
        lines.add (juce::String (e.kind) + " " + e.name + " " + juce::String (e.index) + " " + e.file.getRelativePathFrom (base));
    return lines.joinIntoString ("\n");
}

// Joins the expected lines the same way describe does, so the two strings can be compared with
// EXPECT_EQ.
juce::String lines (const juce::StringArray& expected)
{
    return expected.joinIntoString ("\n");
}

// Creates a POSIX symbolic link at "at" that points to "target"; symlink returns 0 on success. An
// ASSERT in a helper like this only returns from the helper, but gtest still records the failure
// against the test.
void link (const juce::File& target, const juce::File& at)
{
    ASSERT_EQ (symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
}

//==============================================================================
// NKS files: a RIFF container whose "PCHK" chunk holds the effect's VST3 states.
struct Chunk
{
    // The four-character chunk ID. Exactly four bytes of it are written, so a shorter ID would
    // read past its text.
    juce::String id;
    // The chunk body. Its size is written before it, and a pad byte follows when the size is odd.
    juce::MemoryBlock data;
};

// Writes the 20-byte PCHK header (an int 1, then two 64-bit lengths), followed by both states. The
// lengths are written as given even when they disagree with the data, which lets the cases declare
// too much or make the lengths overflow.
juce::MemoryBlock pchk (const juce::MemoryBlock& component, const juce::MemoryBlock& controller,
                        juce::uint64 componentLength, juce::uint64 controllerLength)
{
    juce::MemoryOutputStream out;
    out.writeInt (1);
    out.writeInt64 ((juce::int64) componentLength);
    out.writeInt64 ((juce::int64) controllerLength);
    out << component << controller;
    return out.getMemoryBlock();
}

// The honest form: the declared lengths equal the real sizes, e.g. 15 and 0 for "component state"
// with no controller.
juce::MemoryBlock pchk (const juce::MemoryBlock& component, const juce::MemoryBlock& controller = {})
{
    return pchk (component, controller, component.getSize(), controller.getSize());
}

// Lays out a 12-byte RIFF header, then each chunk as a 4-byte ID, a 4-byte size and the body. For
// example, a NISI chunk holding "odd" takes 8 + 3 + 1 = 12 bytes, because of the pad byte.
juce::MemoryBlock riff (const std::vector<Chunk>& chunks, const char* mark = "RIFF")
{
    juce::MemoryOutputStream out;
    out.write (mark, 4);
    out.writeInt (0);          // not examined
    out.write ("NIKS", 4);     // not examined
    for (const auto& c : chunks)
    {
        out.write (c.id.toRawUTF8(), 4);
        // The size counts the body only, not the pad byte. A reader must add the pad itself to
        // reach the next chunk.
        out.writeInt ((int) c.data.getSize());
        out << c.data;
        // RIFF keeps chunks on even offsets. Without this byte, any chunk after an odd-sized one
        // would start one byte early.
        if (c.data.getSize() % 2 != 0)
            out.writeByte (0);
    }
    return out.getMemoryBlock();
}

// Copies the characters without the terminating zero, so "x" is a one-byte file and "component
// state" is 15 bytes.
juce::MemoryBlock bytes (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}

//==============================================================================
/** A real bundle with a list parameter, a parameter in samples and a state that follows all. */
constexpr const char* target =
    "vendor=Maker V\nname=Vendor Target\nsubcategories=Fx|Reverb\nstateful=1\n"
    "params=Mix:1,Drive:0.2,Mode,latency\nchoices=Mode:Room|Hall|Plate\nlatencyMax=4096\n";

// Finds the first parameter whose name matches and returns its normalised value. It returns -1
// when no name matches, so an absent parameter can never pass a comparison with a value from 0 to
// 1.
float valueOf (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* parameter : p.getParameters())
        if (parameter->getName (128) == name)
            return parameter->getValue();
    return -1.0f;
}

// Builds an entry for one file: its name is the file name without extension, its index is 0 and it
// carries the given JSON values. In the listings, kind 0 is NKS, kind 1 is ".vpreset" and kind 3
// is Goodhertz.
ProprietaryPresetEntry entryFor (int kind, const juce::File& file, juce::var values = {})
{
    return { kind, file, file.getFileNameWithoutExtension(), 0, values };
}
} // namespace

//==============================================================================
TEST (VendorPresets, EachMakersFilesUnderTheRoots)
{
    // A new folder per test keeps files from other tests out of these roots.
    const auto base = freshFolder ("vendors");
    // The two roots are searched in this order: common first, then user.
    const zorbel::VendorPresetRoots roots { base.getChildFile ("common"), base.getChildFile ("user") };

    // Arturia: NKS files in a product folder's "Third Party/Native Instruments/presets".
    const auto arturia = roots.common.getChildFile ("Arturia");
    const auto nks = arturia.getChildFile ("Sample Chorus/Third Party/Native Instruments/presets");
    // Found even one folder below "presets", in "Bank".
    writeBytes (nks.getChildFile ("Bank/Warm.nksf"), bytes ("x"));
    // Init.nksf sits beside Bank but is missing from the expected list below.
    writeBytes (nks.getChildFile ("Init.nksf"), bytes ("x"));
    // Not an ".nksf" file, so it is not listed.
    writeBytes (nks.getChildFile ("Notes.txt"), bytes ("x"));
    // Belongs to another product folder, so it is not part of Sample Chorus's list.
    writeBytes (arturia.getChildFile ("Other Product/Third Party/Native Instruments/presets/Cold.nksf"), bytes ("x"));
    writeBytes (arturia.getChildFile ("SampleChorus/presets/Loose.nksf"), bytes ("x")); // not where NKS files go

    // Valhalla: ".vpreset" files in product folders of the common root, then of the user's.
    writeBytes (roots.user.getChildFile ("Valhalla DSP, LLC/Valhalla Test Room/Mine.vpreset"), bytes ("x"));
    // The product folder is named without spaces, yet it still matches "Valhalla Test Room". Files
    // in its subfolders such as "Factory" are found.
    writeBytes (roots.common.getChildFile ("Valhalla DSP, LLC/ValhallaTestRoom/Factory/Hall.vpreset"), bytes ("x"));
    // Default.vpreset is missing from the expected list, even though it sits directly in a matched
    // product folder.
    writeBytes (roots.common.getChildFile ("Valhalla DSP, LLC/ValhallaTestRoom/Default.vpreset"), bytes ("x"));

    // Goodhertz: the presets of one product's "PBPresets.json"; every preset counts for the index.
    writeBytes (roots.common.getChildFile ("Goodhertz/MM3X/PBPresets.json"), bytes (R"({ "MM3X": { "sections": [
        { "presets": [ { "name": "Wide", "values": { "1": "0.5" } }, { "name": "Init", "values": { "1": "0" } },
                       { "name": "Narrow", "values": { "1": "0.1" } } ] },
        { "title": "no presets" },
        { "presets": [ { "name": "Listed", "values": [ 1, 2 ] }, { "name": "Deep", "values": { "2": "0.9" } } ] } ] },
        "MS3X": { "sections": [ { "presets": [ { "name": "Elsewhere", "values": { "1": "1" } } ] } ] } })"));

    // Lists the entries for one description under the test roots and renders them relative to
    // base, so the expected paths start with "common/" or "user/".
    const auto build = [&roots, &base] (const juce::PluginDescription& d)
    {
        return describe (zorbel::buildProprietaryPresetEntries (d, roots), base);
    };

    // Exactly one Arturia entry: the "Bank/Warm" file, with index 0.
    EXPECT_EQ (build (effectNamed ("Sample Chorus", "Arturia")),
               lines ({ "0 Warm 0 common/Arturia/Sample Chorus/Third Party/Native Instruments/presets/Bank/Warm.nksf" }));
    // No maker is given and the name has a hyphen, but the plug-in path holds an "Arturia" folder
    // and the file "Sample Chorus.vst3". The test demands the same listing as the named maker
    // gives.
    auto byPath = effectNamed ("Sample-Chorus", "");
    byPath.fileOrIdentifier = "/vst3/Arturia/Sample Chorus.vst3";
    // Both sides render to the same string, so the assertion covers both the order and the
    // content.
    EXPECT_EQ (build (byPath), build (effectNamed ("Sample Chorus", "Arturia")));

    // No maker is given, yet the Valhalla folders are found. The common root's file is listed
    // before the user root's.
    EXPECT_EQ (build (effectNamed ("Valhalla Test Room", "")),
               lines ({ "1 Hall 0 common/Valhalla DSP, LLC/ValhallaTestRoom/Factory/Hall.vpreset",
                        "1 Mine 0 user/Valhalla DSP, LLC/Valhalla Test Room/Mine.vpreset" }));

    // Expected paths are relative to base, so every Goodhertz entry shares this one file.
    const auto json = "common/Goodhertz/MM3X/PBPresets.json";
    // Indexes count every preset across sections. Wide is 0 and Init is 1 but is not listed.
    // Narrow is 2, and Listed is 3 but is left out because its values are an array. Deep is 4. The
    // section with no presets adds nothing, and MS3X's preset is not listed.
    EXPECT_EQ (build (effectNamed ("Ghz Mid/Side Matrix 3", "")),
               lines ({ juce::String ("3 Wide 0 ") + json, juce::String ("3 Narrow 2 ") + json, juce::String ("3 Deep 4 ") + json }));
    // Goodhertz is the maker, but no product matches this name, so nothing is listed.
    EXPECT_EQ (build (effectNamed ("Unknown Product", "Goodhertz")), "");

    // The product name matches an Arturia folder, but the maker does not, so nothing is listed.
    EXPECT_EQ (build (effectNamed ("Sample Chorus", "Maker X")), "");
}

TEST (VendorPresets, LinkCyclesAndDeeplyNestedFilesYieldNoRunawayWork)
{
    // The links created below make a cycle and a second route to Bank.
    const auto base = freshFolder ("hostile");
    const zorbel::VendorPresetRoots roots { base.getChildFile ("common"), base.getChildFile ("user") };

    const auto product = roots.common.getChildFile ("Valhalla DSP, LLC/Valhalla Test Room");
    // The only real preset file in this tree.
    writeBytes (product.getChildFile ("Bank/Hall.vpreset"), bytes ("x"));
    // Bank/back leads to the product folder, which contains Bank again.
    link (product, product.getChildFile ("Bank/back"));
    // Bank/again points to Bank itself, a one-step cycle.
    link (product.getChildFile ("Bank"), product.getChildFile ("Bank/again"));

    // The listing must finish, and Hall must appear once, not again under "back/Bank" or "again".
    const auto entries = zorbel::buildProprietaryPresetEntries (effectNamed ("Valhalla Test Room", ""), roots);
    // The path is the real one, not one reached through a link.
    EXPECT_EQ (describe (entries, base), "1 Hall 0 common/Valhalla DSP, LLC/Valhalla Test Room/Bank/Hall.vpreset");

    // A "PBPresets.json" nested far deeper than any real one is left alone, not parsed.
    const auto depth = 100000;
    writeBytes (roots.common.getChildFile ("Goodhertz/MM3X/PBPresets.json"),
                juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth));
    // The product is known, but its file is refused, so the list is empty rather than the call
    // failing.
    EXPECT_TRUE (zorbel::buildProprietaryPresetEntries (effectNamed ("Ghz Mid/Side Matrix 3", ""), roots).empty());
}

TEST (VendorPresets, TheProcessCachesEachEffectsListUnderItsKey)
{
    // getProprietaryPresetEntries searches the real folders, so the preset is written under the
    // user application data directory, where the user root lies.
    const auto user = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto product = user.getChildFile ("Valhalla DSP, LLC/Valhalla Test Room");
    writeBytes (product.getChildFile ("Mine.vpreset"), bytes ("x"));

    // The maker is given, so this key differs from any Valhalla description with an empty maker in
    // other tests.
    const auto room = effectNamed ("Valhalla Test Room", "Valhalla DSP, LLC");
    const auto other = effectNamed ("Plain Delay", "Maker X");

    // The first call builds this effect's list and stores it under the effect's key.
    ASSERT_EQ (getProprietaryPresetEntries (room).size(), 1u);
    // The empty result is stored as well, under the second key.
    EXPECT_TRUE (getProprietaryPresetEntries (other).empty());

    // Presets installed later are not noticed in this process; an empty list is cached too.
    writeBytes (product.getChildFile ("Later.vpreset"), bytes ("x"));
    // The cached list is returned, so the file written after the first call is not counted.
    EXPECT_EQ (getProprietaryPresetEntries (room).size(), 1u);

    // The cache map is shared across the process, so it is read only while its lock is held.
    auto& cache = zorbel::vendorPresetCacheState();
    const juce::ScopedLock sl (cache.lock);
    // The cache is keyed by pluginKey of the plug-in path and name, the same way it is read here.
    const auto key = [] (const juce::PluginDescription& d) { return rack::roll::pluginKey (d.fileOrIdentifier, d.name).toStdString(); };
    // Two holds only if no other code in this test process has filled the cache before this test.
    EXPECT_EQ (cache.entries.size(), 2u);
    EXPECT_EQ (cache.entries.count (key (room)), 1u);
    // Using at() fails the test by throwing if the key is absent, instead of inserting an entry.
    EXPECT_TRUE (cache.entries.at (key (other)).empty());
}

//==============================================================================
TEST (VendorPresets, NksFilesAreReadChunkByChunkAndNeverPastTheirEnd)
{
    // 15 bytes. These are the lengths the honest pchk writes.
    const auto component = bytes ("component state");
    const auto controller = bytes ("controller");
    // Used for lengths whose sum wraps past 2^64.
    const auto huge = std::numeric_limits<juce::uint64>::max();

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        // A null component means readNksStates must return nothing for this case.
        const char* component;   // null: not applied
        const char* controller;
    };

    // The full file is 12 + 8 + 20 + 15 = 55 bytes. Cutting it to 31 leaves the chunk claiming 35
    // bytes with only 11 present, so even the 20-byte PCHK header is incomplete.
    auto shortFile = riff ({ { "PCHK", pchk (component) } });
    shortFile.setSize (31);

    // The cases reach PCHK in four ways and are refused in seven.
    const Case cases[] = {
        { "a sound PCHK chunk", riff ({ { "PCHK", pchk (component) } }), "component state", "" },
        { "with a controller state", riff ({ { "PCHK", pchk (component, controller) } }), "component state", "controller" },
        { "after an odd-sized chunk", riff ({ { "NISI", bytes ("odd") }, { "PCHK", pchk (component) } }), "component state", "" },
        { "the first usable of two", riff ({ { "PCHK", pchk ({}, controller) }, { "PCHK", pchk (controller) } }), "controller", "" },
        { "31 bytes", shortFile, nullptr, nullptr },
        { "not RIFF", riff ({ { "PCHK", pchk (component) } }, "RIFX"), nullptr, nullptr },
        { "no PCHK chunk", riff ({ { "NISI", bytes ("odd") }, { "PLID", bytes ("even") } }), nullptr, nullptr },
        { "a PCHK chunk shorter than its header", riff ({ { "PCHK", bytes ("0123456789") } }), nullptr, nullptr },
        { "lengths larger than the chunk", riff ({ { "PCHK", pchk (component, {}, 400, 0) } }), nullptr, nullptr },
        // The two lengths wrap around to 15 when added: each alone is far larger than the chunk.
        { "lengths whose sum overflows", riff ({ { "PCHK", pchk (component, {}, huge - 10, 26) } }), nullptr, nullptr },
        { "lengths whose sum overflows the other way", riff ({ { "PCHK", pchk (component, {}, 15, huge) } }), nullptr, nullptr },
    };

    // Each case is checked on its own; the failure message names it.
    for (const auto& c : cases)
    {
        // The reader either returns both states or nothing at all.
        const auto states = zorbel::readNksStates (c.file);
        // An ASSERT here stops the loop, so a case that is wrongly accepted or refused is not then
        // compared field by field.
        ASSERT_EQ (states.has_value(), c.component != nullptr) << c.what;

        if (states.has_value())
        {
            EXPECT_EQ (states->component.toString(), c.component) << c.what;
            EXPECT_EQ (states->controller.toString(), c.controller) << c.what;
        }
    }

    // A chunk whose size points past the end stops the walk: the PCHK chunk behind it is lost.
    auto broken = riff ({ { "NISI", bytes ("even") }, { "PCHK", pchk (component) } });
    // Bytes 12 to 15 are "NISI", and bytes 16 to 19 are its little-endian size, 4. Replacing the
    // low byte makes the size 255, far past the 67-byte file, so the walk stops before the PCHK
    // chunk.
    broken[16] = (char) 0xff;
    EXPECT_FALSE (zorbel::readNksStates (broken).has_value());

    // Without a controller state the effect is given the component state alone.
    const auto state = zorbel::vst3PluginState ({ component, {} });
    // Reads the binary block back as XML to check the element the effect will be given.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("VST3PluginState"));
    // A single child means that no controller element is written for an empty controller state.
    EXPECT_EQ (xml->getNumChildElements(), 1);
    // The component state is stored as base64 text.
    EXPECT_EQ (xml->getChildByName ("IComponent")->getAllSubText(), component.toBase64Encoding());
}

TEST (VendorPresets, NksAndVpresetFilesReachARealEffect)
{
    // Hosting the fixture effects needs JUCE's message system, which lives for the scope of this
    // initialiser.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = freshFolder ("apply");
    const auto bundle = makeFixtureBundle (folder, "Target", target);
    // Two instances of one bundle: source produces a state, and effect receives it.
    auto source = instantiateBundle (bundle);
    auto effect = instantiateBundle (bundle);
    ASSERT_NE (source, nullptr);
    ASSERT_NE (effect, nullptr);
    // Taken before any preset, so later parts can return effect to its starting values.
    const auto snapshot = capturePluginState (*effect);

    // NKS: the state of another instance, wrapped as JUCE's VST3 host keeps it.
    source->getParameters()[1]->setValueNotifyingHost (0.9f);
    const auto nks = folder.getChildFile ("Dark.nksf");
    // An odd-sized chunk comes first, so reaching PCHK relies on the pad byte being skipped.
    writeBytes (nks, riff ({ { "NISI", bytes ("odd") }, { "PCHK", pchk (componentStateOf (*source)) } }));
    ASSERT_TRUE (zorbel::applyProprietaryPreset (*effect, entryFor (0, nks)));
    EXPECT_FLOAT_EQ (valueOf (*effect, "Drive"), 0.9f);
    // The whole component state must match, not only the one parameter that was checked.
    EXPECT_EQ (componentStateOf (*effect), componentStateOf (*source));

    // ".vpreset": numbers from 0 to 1 are normalised values; anything else is the parameter's
    // own text, a list item's name or a number of samples. Descriptive and unknown names are
    // passed over.
    zorbel::resetToSnapshot (*effect, snapshot);
    const auto vpreset = folder.getChildFile ("Big.vpreset");
    // presetName holds a number but is still not applied, and pluginVersion is skipped as well.
    // MODE and drive match Mode and Drive despite their case, while Nothing matches no parameter.
    writeBytes (vpreset, bytes (R"(<?xml version="1.0"?>
        <ValhallaPreset presetName="0.5" pluginVersion="1" Mix="0.25" MODE="Hall" latency="512" drive=" 1.5 " Nothing="0.3"/>)"));
    ASSERT_TRUE (zorbel::applyProprietaryPreset (*effect, entryFor (1, vpreset)));
    EXPECT_FLOAT_EQ (valueOf (*effect, "Mix"), 0.25f);
    // The index is 1 of the items 0 to 2, and 1 / 2 = 0.5.
    EXPECT_FLOAT_EQ (valueOf (*effect, "Mode"), 0.5f);      // "Hall", the second of three
    // 512 samples out of the fixture's latencyMax of 4096 is 0.125.
    EXPECT_FLOAT_EQ (valueOf (*effect, "latency"), 512.0f / 4096.0f);
    EXPECT_FLOAT_EQ (valueOf (*effect, "Drive"), 1.0f);     // 1.5 in the parameter's own text form

    // Attributes are written in document order, a repeated name each time it stands.
    TestEffect own (testEffect ({ testParameter ("Cutoff", "cutoff"), testParameter ("Mix", "mix") }));
    const auto repeated = folder.getChildFile ("Repeated.vpreset");
    writeBytes (repeated, bytes (R"(<preset Cutoff="0.2" Mix="0.5" Cutoff="0.6"/>)"));
    ASSERT_TRUE (zorbel::applyProprietaryPreset (own, entryFor (1, repeated)));
    // The second Cutoff is written again rather than merged with the first, so Cutoff ends at 0.6.
    EXPECT_EQ (own.calls, (std::vector<juce::String> { "set Cutoff=0.2", "set Mix=0.5", "set Cutoff=0.6" }));
}

TEST (VendorPresets, DamagedOrHostileFilesAreNotAppliedAndLeaveTheEffectAsItWas)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = freshFolder ("damaged");
    auto effect = instantiateBundle (makeFixtureBundle (folder, "Target", target));
    ASSERT_NE (effect, nullptr);
    const auto snapshot = capturePluginState (*effect);
    // The effect's own state. The NKS cases only damage its declared lengths.
    const auto component = componentStateOf (*effect);

    // 8,388,608 bytes is the largest file that is read.
    constexpr int limit = 8 * 1024 * 1024;
    // A valid preset padded with spaces to the given size, so only its size decides whether it is
    // read.
    const auto atLimit = [] (int size)
    {
        juce::MemoryBlock file (bytes (R"(<preset Mix="0.25"/>)"));
        const auto used = file.getSize();
        // setSize grows the block. The memset then fills the bytes that follow the preset text, so
        // the document stays valid XML.
        file.setSize ((size_t) size);
        std::memset (static_cast<char*> (file.getData()) + used, ' ', (size_t) size - used);
        return file;
    };

    // 200,000 nested elements: well formed, but too deep to parse.
    const auto depth = 200000;
    const auto nested = juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);

    // Each case is: file name, entry kind, content, and whether it must be applied.
    const std::tuple<const char*, int, juce::MemoryBlock, bool> cases[] = {
        { "Sound.vpreset", 1, atLimit (limit), true },            // exactly 8 MiB is read
        { "Huge.vpreset", 1, atLimit (limit + 1), false },        // one byte more is not
        { "Empty.vpreset", 1, {}, false },
        { "Text.vpreset", 1, bytes ("Mix=0.25"), false },
        { "Bare.vpreset", 1, bytes ("<preset><Mix>0.25</Mix></preset>"), false },
        { "Named.vpreset", 1, bytes (R"(<preset presetName="x" pluginVersion="2"/>)"), false },
        { "Deep.vpreset", 1, juce::MemoryBlock (nested.toRawUTF8(), nested.getNumBytesAsUTF8()), false },
        { "Short.nksf", 0, riff ({ { "PCHK", pchk (component, {}, component.getSize() + 1, 0) } }), false },
        { "Wrapped.nksf", 0, riff ({ { "PCHK", pchk (component, {}, std::numeric_limits<juce::uint64>::max() - 2, 8) } }), false },
    };

    // The same file name is rewritten for each case's content, and the effect is reset before each
    // case.
    for (const auto& [name, kind, content, applied] : cases)
    {
        SCOPED_TRACE (name);
        zorbel::resetToSnapshot (*effect, snapshot);
        const auto file = folder.getChildFile (name);
        writeBytes (file, content);

        EXPECT_EQ (zorbel::applyProprietaryPreset (*effect, entryFor (kind, file)), applied);
        // A refused file must leave every parameter as the snapshot has it, and an applied one
        // must change something.
        EXPECT_EQ (zorbel::changedSince (*effect, snapshot), applied);
    }

    // A file that does not exist is not applied and does not make the call fail.
    EXPECT_FALSE (zorbel::applyProprietaryPreset (*effect, entryFor (1, folder.getChildFile ("Missing.vpreset"))));
    // Sound.vpreset, still on disk from the loop and applied there as kind 1, is not applied as
    // kind 2.
    EXPECT_FALSE (zorbel::applyProprietaryPreset (*effect, entryFor (2, folder.getChildFile ("Sound.vpreset"))));
}

TEST (VendorPresets, GoodhertzValuesGoToParametersByIdOrPosition)
{
    // Goodhertz entries carry their values as parsed JSON and have no file.
    const auto values = [] (const char* json) { return juce::JSON::parse (json); };

    // Through JUCE's VST3 host, parameter IDs are numbers: "2" is the parameter with ID 2.
    juce::ScopedJuceInitialiser_GUI juce;
    auto effect = instantiateBundle (makeFixtureBundle (freshFolder ("json"), "Target", target));
    ASSERT_NE (effect, nullptr);
    const auto snapshot = capturePluginState (*effect);

    // "2" is read as the parameter ID 2, which is Drive. "9" names no parameter. "Level" matches
    // nothing, but one value was set, so the call returns true.
    ASSERT_TRUE (zorbel::applyProprietaryPreset (*effect, entryFor (3, {}, values (R"({ "Level": "0.9", "2": "0.5", "9": "0.1" })"))));
    // The fixture starts Mix at 1, so 1 here means it was left alone.
    EXPECT_FLOAT_EQ (valueOf (*effect, "Mix"), 1.0f);    // "Level" names no parameter: not the first one
    EXPECT_FLOAT_EQ (valueOf (*effect, "Drive"), 0.5f);

    zorbel::resetToSnapshot (*effect, snapshot);
    // No key names a parameter, so nothing is set and the call returns false.
    EXPECT_FALSE (zorbel::applyProprietaryPreset (*effect, entryFor (3, {}, values (R"({ "Level": "0.9", "Gain": "0" })"))));
    // An empty object gives nothing to set.
    EXPECT_FALSE (zorbel::applyProprietaryPreset (*effect, entryFor (3, {}, values ("{}"))));
    // The values must be an object. An array is refused even though it holds numbers.
    EXPECT_FALSE (zorbel::applyProprietaryPreset (*effect, entryFor (3, {}, values ("[1, 2]"))));
    EXPECT_FALSE (zorbel::changedSince (*effect, snapshot));

    // With text IDs (which JUCE's VST3 host never reports) a number names a position.
    TestEffect own (testEffect ({ testParameter ("Cutoff", "cutoff"), testParameter ("Mix", "mix"),
                                  testParameter ("Drive", "drive"), testParameter ("Tone", "tone") }));
    // "cutoff" matches by ID, while "Cutoff" and "Mix" are names and are not used. "3" is the
    // zero-based position 3, which is Tone. "-1" and "999" are out of range. That leaves exactly
    // two writes.
    ASSERT_TRUE (zorbel::applyProprietaryPreset (own, entryFor (3, {}, values (
        R"({ "cutoff": "0.3", "Cutoff": "0.9", "3": "0.7", "-1": "0.2", "999": "0.2", "Mix": "0.6" })"))));
    EXPECT_FLOAT_EQ (own.parameter ("Cutoff")->getValue(), 0.3f);
    EXPECT_FLOAT_EQ (own.parameter ("Tone")->getValue(), 0.7f);   // the fourth parameter
    // "Mix" is a name, not an ID, so the parameter is left at 0.
    EXPECT_FLOAT_EQ (own.parameter ("Mix")->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (own.parameter ("Drive")->getValue(), 0.0f);
    EXPECT_EQ (own.callsOf ("set"), 2);
}

//==============================================================================
namespace
{
/** A parameter-list preset file: the "Preset" elements under one root, each with its values. */
juce::String parameterList (const juce::StringArray& presets)
{
    // The parameter-list layout with a "PresetBank" root. Each "Preset" holds
    // "PresetData/Parameters", whose text gives the values.
    return "<?xml version=\"1.0\"?>\n<PresetBank>\n" + presets.joinIntoString ("\n") + "\n</PresetBank>\n";
}

// The attributes string is inserted as it stands, so it must begin with a space when it is not
// empty.
juce::String presetElement (const juce::String& parametersAttributes, const juce::String& values)
{
    return "  <Preset Name=\"x\"><PresetData><Parameters" + parametersAttributes + ">" + values
         + "</Parameters></PresetData></Preset>";
}

// Uses the xmlParameterList kind. The index picks which "Preset" element under the root is
// applied.
ProprietaryPresetEntry listEntry (const juce::File& file, int index)
{
    return { xmlParameterList, file, file.getFileNameWithoutExtension(), index, {} };
}
} // namespace

TEST (VendorPresets, ParameterListsGiveOneValuePerParameterInOrder)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = freshFolder ("lists");
    auto effect = instantiateBundle (makeFixtureBundle (folder, "Target", target));
    ASSERT_NE (effect, nullptr);
    const auto snapshot = capturePluginState (*effect);
    // The fixture's parameters in order: the first token goes to Mix, the second to Drive, and so
    // on.
    const juce::StringArray names { "Mix", "Drive", "Mode", "latency" };

    // Three presets in one file; the entry's index picks the one applied.
    const auto bank = folder.getChildFile ("Bank.xml");
    writeBytes (bank, parameterList ({
        presetElement (" Type=\"States\"", "100 300 * 100"),
        // Thousandths: "*" and the empty token between two spaces leave their parameters alone,
        // "nan" is no value, and the values past the fourth have no parameter.
        presetElement (" Type=\"states\"", "250 *  nan 1500 700"),
        // The parameters' own text forms: a list item's name and a number of samples. Every
        // separator ends a token, so the line break and the tab before "Hall" each keep a place.
        presetElement ("", "\n\tHall 512"),
    }));

    // Each case gives an index and the four values expected afterwards.
    struct Case
    {
        int index;
        std::vector<float> values; // negative: the snapshot's value
    };

    // With "States" as the type, each number is thousandths: 100 becomes 0.1 and 300 becomes 0.3.
    // Index 1 reads "250", "*", "", "nan", and the rest have no parameter, so only Mix changes, to
    // 0.25.
    const Case cases[] = {
        { 0, { 0.1f, 0.3f, -1, 0.1f } },
        { 1, { 0.25f, -1, -1, -1 } },
        { 2, { -1, -1, 0.5f, 512.0f / 4096.0f } },
    };

    // The effect is reset before each case, so the unchanged parameters can be compared with the
    // snapshot.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        zorbel::resetToSnapshot (*effect, snapshot);
        ASSERT_TRUE (zorbel::applyProprietaryPreset (*effect, listEntry (bank, c.index)));

        // A negative expected value means the parameter must still hold its snapshot value.
        for (int i = 0; i < names.size(); ++i)
            EXPECT_NEAR (valueOf (*effect, names[i]), c.values[(size_t) i] >= 0 ? c.values[(size_t) i] : snapshot.parameterValues[(size_t) i], 1.0e-6)
                << names[i];
    }

    // A value past the top is clamped; "Type" is read in any case.
    zorbel::resetToSnapshot (*effect, snapshot);
    // 1500 thousandths is 1.5, which is held at 1.0. "*" leaves Mix alone.
    writeBytes (bank, parameterList ({ presetElement (" Type=\"STATES\"", "* 1500") }));
    ASSERT_TRUE (zorbel::applyProprietaryPreset (*effect, listEntry (bank, 0)));
    EXPECT_FLOAT_EQ (valueOf (*effect, "Drive"), 1.0f);

    // A root that is itself the "Preset" serves index 0 only.
    const auto single = folder.getChildFile ("Single.xml");
    // A "Preset" with no bank around it.
    writeBytes (single, "<Preset><PresetData><Parameters Type=\"States\">800</Parameters></PresetData></Preset>");
    zorbel::resetToSnapshot (*effect, snapshot);
    // 800 thousandths becomes 0.8 for Mix.
    ASSERT_TRUE (zorbel::applyProprietaryPreset (*effect, listEntry (single, 0)));
    EXPECT_FLOAT_EQ (valueOf (*effect, "Mix"), 0.8f);
    zorbel::resetToSnapshot (*effect, snapshot);
    // A single-preset root has nothing at index 1, and the refusal leaves no change behind.
    EXPECT_FALSE (zorbel::applyProprietaryPreset (*effect, listEntry (single, 1)));
    EXPECT_FALSE (zorbel::changedSince (*effect, snapshot));
}

TEST (VendorPresets, ParameterListsThatGiveNothingAreNotApplied)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = freshFolder ("empty-lists");
    auto effect = instantiateBundle (makeFixtureBundle (folder, "Target", target));
    ASSERT_NE (effect, nullptr);
    const auto snapshot = capturePluginState (*effect);

    constexpr int limit = 8 * 1024 * 1024;
    // Pads a one-value list with spaces to exactly the given number of UTF-8 bytes.
    const auto padded = [] (int size)
    {
        auto text = parameterList ({ presetElement (" Type=\"States\"", "250") });
        return text + juce::String::repeatedString (" ", size - (int) text.getNumBytesAsUTF8());
    };

    // Each case is: what it tests, the file text, the index, and whether it must be applied.
    const std::tuple<const char*, juce::String, int, bool> cases[] = {
        { "exactly 8 MiB", padded (limit), 0, true },
        { "one byte more", padded (limit + 1), 0, false },
        { "empty", "", 0, false },
        { "not XML", "250 500", 0, false },
        { "index past the presets", parameterList ({ presetElement ("", "0.5") }), 1, false },
        { "negative index", parameterList ({ presetElement ("", "0.5") }), -1, false },
        { "no PresetData", "<Bank><Preset><Parameters>0.5</Parameters></Preset></Bank>", 0, false },
        { "no Parameters", "<Bank><Preset><PresetData><Values>0.5</Values></PresetData></Preset></Bank>", 0, false },
        { "only placeholders", parameterList ({ presetElement (" Type=\"States\"", " *\tnan") }), 0, false },
        { "no values at all", parameterList ({ presetElement ("", "") }), 0, false },
        { "other elements are not presets", "<Bank><Other><PresetData><Parameters>0.5</Parameters></PresetData></Other></Bank>", 0, false },
    };

    // The call returns true only when at least one parameter was set. A file that sets nothing
    // counts as not applied.
    for (const auto& [what, content, index, applied] : cases)
    {
        SCOPED_TRACE (what);
        zorbel::resetToSnapshot (*effect, snapshot);
        const auto file = folder.getChildFile ("List.xml");
        writeBytes (file, content);

        EXPECT_EQ (zorbel::applyProprietaryPreset (*effect, listEntry (file, index)), applied);
        EXPECT_EQ (zorbel::changedSince (*effect, snapshot), applied);
    }

    // The file does not exist.
    EXPECT_FALSE (zorbel::applyProprietaryPreset (*effect, listEntry (folder.getChildFile ("Missing.xml"), 0)));
}

TEST (VendorPresets, ParameterListsAreReadAsWrittenWhateverTheLocale)
{
    // Element names are matched exactly; the effect is given each token as it stands; the
    // "Parameters" element's own text is read, not the text of elements inside it; white space is
    // Unicode's and "States" is compared in ASCII, so that no locale changes what is written.
    const auto folder = freshFolder ("exact-lists");
    // Builds strings from UTF-8 literals so that the non-ASCII white space survives as written.
    const auto u = [] (const char* text) { return juce::String::fromUTF8 (text); };
    // A single-preset file. The attributes string must begin with a space when it is not empty.
    const auto listOf = [] (const juce::String& attributes, const juce::String& values)
    {
        return "<Preset><PresetData><Parameters" + attributes + ">" + values + "</Parameters></PresetData></Preset>";
    };

    struct Case
    {
        const char* what;
        juce::String file;
        std::vector<float> values;  // of A, B, C and D; negative: not written
        juce::StringArray texts;    // the texts getValueForText was given, in order
    };

    const Case cases[] = {
        // Names in another case are other elements.
        { "a root named \"preset\"", "<preset><PresetData><Parameters Type=\"States\">500</Parameters></PresetData></preset>", { -1, -1, -1, -1 }, {} },
        { "presets named \"PRESET\"", "<Bank><PRESET><PresetData><Parameters Type=\"States\">500</Parameters></PresetData></PRESET></Bank>",
          { -1, -1, -1, -1 }, {} },
        { "\"presetdata\"", "<Preset><presetdata><Parameters Type=\"States\">500</Parameters></presetdata></Preset>", { -1, -1, -1, -1 }, {} },
        { "\"parameters\"", "<Preset><PresetData><parameters Type=\"States\">500</parameters></PresetData></Preset>", { -1, -1, -1, -1 }, {} },
        { "the index counts only \"Preset\"",
          "<Bank><preset><PresetData><Parameters Type=\"States\">100</Parameters></PresetData></preset>"
          "<Preset><PresetData><Parameters Type=\"States\">200</Parameters></PresetData></Preset></Bank>", { 0.2f, -1, -1, -1 }, {} },
        { "the first exact \"PresetData\" and \"Parameters\"",
          "<Preset><presetdata><Parameters Type=\"States\">100</Parameters></presetdata><PresetData><parameters Type=\"States\">300"
          "</parameters><Parameters Type=\"States\">200</Parameters></PresetData></Preset>", { 0.2f, -1, -1, -1 }, {} },
        // The tokens as they stand.
        { "tokens go to the effect untrimmed", listOf ("", u ("\u3000Hall 0.5\u2028 \f0.25")), { 0.75f, 0.5f, 0.25f, -1 },
          { u ("\u3000Hall"), u ("0.5\u2028"), "\f0.25" } },
        { "tokens of white space alone are skipped", listOf ("", u ("\u3000 \u2003\u205f \f 0.5")), { -1, -1, -1, 0.5f }, { "0.5" } },
        { "\"*\" leaves its parameter alone", listOf ("", "* 0.5"), { -1, 0.5f, -1, -1 }, { "0.5" } },
        { "thousandths read past Unicode white space", listOf (" Type=\"States\"", u ("\u3000" "500 250\u2028 \u1680")), { 0.5f, 0.25f, -1, -1 }, {} },
        { "\"States\" in any ASCII case", listOf (" Type=\"sTaTeS\"", "500"), { 0.5f, -1, -1, -1 }, {} },
        { "\"States\" with a long s is not", listOf (" Type=\"" + u ("\u017ftates") + "\"", "0.5"), { 0.5f, -1, -1, -1 }, { "0.5" } },
        { "\"nan\" is no value", listOf (" Type=\"States\"", "nan 100"), { -1, 0.1f, -1, -1 }, {} },
        // The element's own text.
        { "the text of elements inside is not read", listOf (" Type=\"States\"", "100 200<x>300</x>"), { 0.1f, 0.2f, -1, -1 }, {} },
        { "the text after them is", listOf (" Type=\"States\"", "100 200<x>300 900</x> 400"), { 0.1f, 0.2f, 0.4f, -1 }, {} },
        { "CDATA is the element's text", listOf (" Type=\"States\"", "<![CDATA[100 200]]>"), { 0.1f, 0.2f, -1, -1 }, {} },
        { "only elements inside", listOf (" Type=\"States\"", "<x>100</x>"), { -1, -1, -1, -1 }, {} },
    };

    // Every case runs under each locale the support provides, so nothing may depend on the current
    // locale.
    for (const auto* locale : everyLocale())
    {
        const ScopedLocale scoped (locale);
        SCOPED_TRACE (locale);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // A new effect for each case, so the recorded calls belong to that case alone.
            auto spec = testEffect ({ testParameter ("A"), testParameter ("B"), testParameter ("C"), testParameter ("D") });
            spec.parameters[0].texts[u ("\u3000Hall")] = 0.75f;
            TestEffect effect (spec);

            const auto file = folder.getChildFile ("List.xml");
            writeBytes (file, c.file);

            // The index is 0 in every case. The roots that are not "Preset" show that the index
            // counts exact names only.
            const auto applied = zorbel::applyProprietaryPreset (effect, listEntry (file, 0));
            // Applied exactly when at least one of A to D is expected to be written.
            EXPECT_EQ (applied, std::any_of (c.values.begin(), c.values.end(), [] (float v) { return v >= 0; }));

            juce::StringArray texts;
            // Calls starting with "text " record what getValueForText was given. The text after
            // the first colon is the token itself.
            for (const auto& call : effect.calls)
                if (call.startsWith ("text "))
                    texts.add (call.fromFirstOccurrenceOf (":", false, false));
            EXPECT_EQ (texts, c.texts);

            for (size_t i = 0; i < c.values.size(); ++i)
            {
                // Parameters are named "A" to "D" by position.
                const auto name = juce::String::charToString ((juce::juce_wchar) ('A' + i));
                // Each expected parameter is written exactly once, and every other one is not
                // written at all.
                EXPECT_EQ (effect.callsOf ("set " + name + "="), c.values[i] >= 0 ? 1 : 0) << name;
                if (c.values[i] >= 0)
                {
                    EXPECT_NEAR (effect.parameter (name)->getValue(), c.values[i], 1.0e-6) << name;
                }
            }
        }
    }
}

TEST (VendorPresets, HostileFilesOfEveryKindAreRefusedWhateverTheLocale)
{
    // Texts that JUCE's parser reads as nested 50,000 levels deep (past any thread's stack) under
    // one locale or another: each kind of vendor file is refused before it is parsed, and the
    // refusal is logged.
    const auto base = freshFolder ("hostile-kinds");
    // Only Goodhertz reads files from the roots; the other two kinds read files named directly.
    const zorbel::VendorPresetRoots roots { base.getChildFile ("common"), base.getChildFile ("user") };
    const auto vpreset = base.getChildFile ("Hostile.vpreset");
    const auto list = base.getChildFile ("Hostile.xml");
    const auto presets = roots.common.getChildFile ("Goodhertz/MM3X/PBPresets.json");
    // The calls made on this effect are checked at the end: a refused file must leave it
    // untouched.
    TestEffect effect (testEffect ({ testParameter ("Mix"), testParameter ("Drive") }));
    std::map<juce::String, int> refusals;
    // Each entry pairs a description with a text that JUCE's parser would read as 50,000 levels
    // deep.
    const auto xml = hostileXml (50000);
    const auto json = hostileJson (50000);

    // Each file is written once and read under each locale.
    for (const auto& [what, text] : xml)
    {
        // A file that is not UTF-8 is read as Windows-1252: those bytes are only text then.
        if (what.startsWith ("not UTF-8"))
            continue;

        SCOPED_TRACE (what.toStdString());
        // The same hostile text goes into both kinds of XML file, so both kinds are refused the
        // same number of times.
        writeBytes (vpreset, text);
        writeBytes (list, text);

        for (const auto* locale : everyLocale())
        {
            const ScopedLocale scoped (locale);
            SCOPED_TRACE (locale);
            // Both calls must refuse the file, under every locale.
            EXPECT_FALSE (zorbel::applyProprietaryPreset (effect, entryFor (xmlAttributes, vpreset)));
            EXPECT_FALSE (zorbel::applyProprietaryPreset (effect, listEntry (list, 0)));
            // One refusal is expected per call, counted by the path that should appear in the log.
            ++refusals[vpreset.getFullPathName()];
            ++refusals[list.getFullPathName()];
        }
    }

    for (const auto& [what, text] : json)
    {
        SCOPED_TRACE (what.toStdString());
        // The Goodhertz file is found only through the roots, so it is refused while the list is
        // being built.
        writeBytes (presets, text);

        for (const auto* locale : everyLocale())
        {
            const ScopedLocale scoped (locale);
            SCOPED_TRACE (locale);
            // A refused JSON file leaves the list empty.
            EXPECT_TRUE (zorbel::buildProprietaryPresetEntries (effectNamed ("Ghz Mid/Side Matrix 3", ""), roots).empty());
            ++refusals[presets.getFullPathName()];
        }
    }

    EXPECT_TRUE (effect.calls.empty());

    // Gathers the log lines starting with "text: refused ". Each must then name a path followed by
    // the separator from zorbel::dash().
    const auto logged = logMessagesStartingWith ("text: refused ");
    for (const auto& [path, count] : refusals)
    {
        int lines = 0;
        for (const auto& line : logged)
            lines += line.startsWith ("text: refused " + path + zorbel::dash()) ? 1 : 0;
        EXPECT_EQ (lines, count) << path;
    }
    // The list file is refused exactly as often as the ".vpreset" file, so twice its count plus
    // the JSON refusals must account for every refusal line logged.
    EXPECT_EQ (logged.size(), refusals[vpreset.getFullPathName()] * 2 + refusals[presets.getFullPathName()]);
}
