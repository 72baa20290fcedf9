// The preset choice when an effect offers more than one way to a starting sound: which stage
// wins, what the winner reports, where ".vstpreset" files are found when the effect does not
// say its class, the fixed order of the random draws, the capture of an effect that throws, and
// names written in any script.
#include <gtest/gtest.h>

#include "catalogue/RollRules.h"
#include "presets/PresetCatalogueState.h"
#include "presets/PresetChoice.h"
#include "presets/RandomisedControls.h"
#include "support/CatalogueTestSupport.h"
#include "support/FixtureBundles.h"
#include "support/TestEffect.h"
#include "support/TestSupport.h"

#include <clocale>

using namespace zorbel::test;

namespace
{
juce::File standardPresets()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/presets");
}

juce::File valhallaFolder (const juce::String& product)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Valhalla DSP, LLC").getChildFile (product);
}

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

struct PresetStagesTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder = freshFolder ("effects");

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& bundleName, const juce::String& config)
    {
        return instantiate (fixtureEffect (folder, bundleName, config));
    }

    /** Writes a ".vstpreset" file of the config's class holding the state of a fresh instance
        (whose opaque part differs from every other instance's). */
    void savePreset (const juce::String& bundleName, const juce::String& config, const juce::File& file)
    {
        auto source = load (bundleName, config);
        ASSERT_NE (source, nullptr);
        const auto image = vst3PresetOf (*source);
        writeBytes (file, vstPresetFile (zorbel::vst3PresetClassId (image.getData(), image.getSize()), componentStateOf (*source)));
    }

    static PresetChoice choose (juce::AudioPluginInstance& instance)
    {
        juce::PluginDescription description;
        instance.fillInPluginDescription (description);
        return choosePresetOrDefault (instance, description, 48000.0, 512);
    }
};
} // namespace

TEST_F (PresetStagesTest, AnEarlierStageWinsOverEveryLaterOneTheEffectOffers)
{
    // Each effect offers its own stage and the later ones: programs that change it, a preset
    // file of its class (which the second stage tries with the programs), and sound-shaping
    // controls that the probe accepts, as the last effect, which offers nothing else, shows.
    const juce::String shaping = "stateful=1\nparams=Mix:1,Drive:0.25,Tone:0.1\n";
    const juce::String programs = "programs=Init,Wide,Narrow\nprogramGains=1,0.5,0.25\n";

    struct Case
    {
        juce::String name, extra;
        bool presetFile;
        juce::String via;
    };

    const Case cases[] = {
        { "Valhalla Layered Room", programs, true, "vendor preset" },
        { "Layered Keeper", programs, false, "program" },
        { "Layered Stubborn", "programs=Init,Wide,Narrow\nprogramSelect=ignore\n", true, ".vstpreset" },
        { "Layered Shaper", "", false, "randomised controls" },
    };

    writeBytes (valhallaFolder ("Valhalla Layered Room").getChildFile ("Dark.vpreset"), R"(<preset Drive="0.9"/>)");

    // All preset files first: the catalogue is read once per process.
    int n = 0;
    for (const auto& c : cases)
        if (c.presetFile)
            savePreset ("Source" + juce::String (n++), "name=" + c.name + "\n" + shaping + c.extra,
                        standardPresets().getChildFile ("Layered/" + c.name + " Warm.vstpreset"));

    n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto effect = load ("Layered" + juce::String (n++), "name=" + c.name + "\n" + shaping + c.extra);
        ASSERT_NE (effect, nullptr);

        EXPECT_EQ (choose (*effect).via, c.via);
    }
}

TEST_F (PresetStagesTest, AVendorPresetReportsItsPlaceInTheShuffledList)
{
    // Only "Dark" changes the effect; the writes of the two others show the order in which the
    // shuffled entries were tried, so the winner's place can be read off them.
    const juce::String product = "Valhalla Index Room";
    writeBytes (valhallaFolder (product).getChildFile ("Same.vpreset"), R"(<preset Tone="0.5"/>)");
    writeBytes (valhallaFolder (product).getChildFile ("Still.vpreset"), R"(<preset Width="0.5"/>)");
    writeBytes (valhallaFolder (product).getChildFile ("Dark.vpreset"), R"(<preset Drive="0.9"/>)");

    auto spec = testEffect ({ testParameter ("Tone", "tone"), testParameter ("Width", "width"), testParameter ("Drive", "drive") });
    spec.name = product;
    spec.parameters[0].value = spec.parameters[1].value = 0.5f;
    spec.parameters[2].value = 0.25f;

    const juce::StringArray writes { "set Tone=0.5", "set Width=0.5", "set Drive=0.9" };
    bool sawLaterPlace = false;

    // Each shuffle puts "Dark" first one time in three: runs go on until it came later once.
    for (int run = 0; run < 64 && ! sawLaterPlace; ++run)
    {
        TestEffect effect (spec);
        const auto choice = choose (effect);
        ASSERT_EQ (choice.via, "vendor preset");
        ASSERT_EQ (choice.name, "Dark");
        EXPECT_EQ (choice.of, 3);

        juce::StringArray tried;
        for (const auto& call : effect.calls)
            if (writes.contains (call))
                tried.add (call);

        ASSERT_EQ (tried[tried.size() - 1], "set Drive=0.9");
        EXPECT_EQ (choice.index, tried.size() - 1) << tried.joinIntoString (", ");
        sawLaterPlace = choice.index > 0;
    }

    EXPECT_TRUE (sawLaterPlace);
}

TEST_F (PresetStagesTest, PresetFilesAreFoundByTheirFolderWhenTheEffectDoesNotSayItsClass)
{
    // This effect saves its state but gives no preset image, so its class ID is unknown: only a
    // folder named after it leads to its files. A file of its class elsewhere is not found.
    const juce::String config = "name=Folder Keeper\nstateful=1\n";
    savePreset ("WarmSource", config, standardPresets().getChildFile ("Maker Q/Folder Keeper/Warm.vstpreset"));
    savePreset ("ColdSource", config, standardPresets().getChildFile ("Maker Q/Elsewhere/Cold.vstpreset"));

    auto effect = load ("Keeper", config + "presetSave=refuse\n");
    ASSERT_NE (effect, nullptr);
    ASSERT_TRUE (vst3PresetOf (*effect).isEmpty());
    ASSERT_FALSE (componentStateOf (*effect).isEmpty());

    const auto choice = choose (*effect);
    EXPECT_EQ (choice.via, ".vstpreset");
    EXPECT_EQ (choice.name, "Warm");
    EXPECT_EQ (choice.index, 0);
    EXPECT_EQ (choice.of, 1);

    // With a program to try, the folder is not searched.
    auto withPrograms = load ("KeeperWithPrograms", config + "presetSave=refuse\nprograms=Init,Wide\nprogramSelect=ignore\n");
    ASSERT_NE (withPrograms, nullptr);
    const auto fallback = choose (*withPrograms);
    EXPECT_EQ (fallback.via, "factory default - nothing else took");
    EXPECT_EQ (fallback.of, 2);
}

TEST_F (PresetStagesTest, TheCaptureKeepsWhatTheEffectGaveBeforeItThrew)
{
    // JUCE reads the state as two calls (the component's and the controller's), and the preset
    // image as two more: from the first call on nothing is saved, from the third on the image
    // alone is missing. The parameters are read all the same.
    struct Case
    {
        const char* throwOn;
        bool state;
    };

    int n = 0;

    for (const auto& c : { Case { "getState", false }, Case { "getState:3", true } })
    {
        SCOPED_TRACE (c.throwOn);
        auto effect = load ("Thrower" + juce::String (n++),
                            juce::String ("name=Thrower\nstateful=1\nparams=Drive:0.25,Tone:0.5\nthrowOn=") + c.throwOn + "\n");
        ASSERT_NE (effect, nullptr);

        PluginStateSnapshot snapshot;
        ASSERT_NO_THROW (snapshot = capturePluginState (*effect));
        EXPECT_EQ (! snapshot.state.isEmpty(), c.state);
        EXPECT_TRUE (snapshot.vst3Preset.isEmpty());
        EXPECT_EQ (snapshot.parameterValues, (std::vector<float> { 0.25f, 0.5f }));
    }
}

TEST_F (PresetStagesTest, RandomDrawsFollowAFixedOrderAcrossControlsAndAttempts)
{
    // Continuous, discrete and boolean controls, all shaping; silent output, so every attempt is
    // rejected and the three attempts go on drawing from the same generator.
    auto spec = testEffect ({ testParameter ("Drive", "drive"), testParameter ("Mode", "mode"),
                              testParameter ("Tone Switch", "toneswitch"), testParameter ("Tone", "tone") });
    spec.parameters[1].steps = 3;
    spec.parameters[2].boolean = true;
    spec.gain = 0.0f;

    for (const juce::int64 seed : { 1, 77, 4242 })
    {
        SCOPED_TRACE (seed);
        TestEffect effect (spec);
        juce::Random random (seed);
        EXPECT_FALSE (zorbel::tryRandomisedControls (effect, 48000.0, 512, capturePluginState (effect), random).has_value());

        // Per control: a discrete or boolean one takes one nextFloat; a continuous one takes a
        // nextDouble that picks the band, then a second nextDouble (0.3..0.8) or a nextFloat.
        juce::Random expected (seed);
        std::vector<juce::String> writes;

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            for (const auto& p : spec.parameters)
            {
                float value = 0.0f;

                if (p.steps > 1 || p.boolean)
                    value = expected.nextFloat();
                else if (expected.nextDouble() < 0.75)
                    value = (float) (0.3 + 0.5 * expected.nextDouble());
                else
                    value = expected.nextFloat();

                writes.push_back ("set " + p.name + "=" + juce::String (value));
            }
        }

        std::vector<juce::String> written;
        for (const auto& call : effect.calls)
            if (call.startsWith ("set "))
                written.push_back (call);

        EXPECT_EQ (written, writes);
    }
}

TEST_F (PresetStagesTest, OneGeneratorServesBothShufflesAndThenTheDrawsInThatOrder)
{
    // Nothing takes: three vendor presets that restate the factory values, three programs the
    // effect does not take, and random settings the probe rejects (silent output). Every stage
    // runs to its end, so every use of the generator shows in the calls.
    const juce::String product = "Valhalla Ordered Room";
    writeBytes (valhallaFolder (product).getChildFile ("One.vpreset"), R"(<preset Tone="0.5"/>)");
    writeBytes (valhallaFolder (product).getChildFile ("Two.vpreset"), R"(<preset Width="0.5"/>)");
    writeBytes (valhallaFolder (product).getChildFile ("Three.vpreset"), R"(<preset Mix="0.5"/>)");

    auto spec = testEffect ({ testParameter ("Tone", "tone"), testParameter ("Width", "width"), testParameter ("Mix", "mix") });
    spec.name = product;
    for (auto& p : spec.parameters)
        p.value = 0.5f;
    spec.programs = { "Init", "Warm", "Cold", "Dark" };
    spec.programReadsZero = true;
    spec.gain = 0.0f;

    for (const juce::int64 seed : { 3, 1234567 })
    {
        SCOPED_TRACE (seed);
        TestEffect effect (spec);
        juce::PluginDescription description;
        effect.fillInPluginDescription (description);
        juce::Random random (seed);
        const auto choice = zorbel::choosePresetOrDefault (effect, description, 48000.0, 512, random);
        ASSERT_EQ (choice.via, "factory default - nothing else took");

        // What the same generator gives, used in the fixed order: Fisher-Yates over the vendor
        // list, then over the programs, then three attempts of one draw per control.
        juce::Random expected (seed);
        const auto shuffled = [&expected] (std::vector<juce::String> items)
        {
            for (int i = (int) items.size() - 1; i >= 1; --i)
                std::swap (items[(size_t) i], items[(size_t) expected.nextInt (i + 1)]);
            return items;
        };

        std::vector<juce::String> vendorWrites;
        for (const auto& entry : getProprietaryPresetEntries (description))
            vendorWrites.push_back (entry.name == "One" ? "set Tone=0.5" : entry.name == "Two" ? "set Width=0.5" : "set Mix=0.5");
        ASSERT_EQ (vendorWrites.size(), 3u);

        std::vector<juce::String> calls = shuffled (vendorWrites);
        for (const auto& program : shuffled ({ "program 1", "program 2", "program 3" }))
            calls.push_back (program);

        for (int attempt = 0; attempt < 3; ++attempt)
            for (const auto& p : spec.parameters)
            {
                const auto value = expected.nextDouble() < 0.75 ? (float) (0.3 + 0.5 * expected.nextDouble()) : expected.nextFloat();
                calls.push_back ("set " + p.name + "=" + juce::String (value));
            }

        std::vector<juce::String> made;
        for (const auto& call : effect.calls)
            if (call.startsWith ("set ") || (call.startsWith ("program ") && call != "program 0"))
                made.push_back (call);

        EXPECT_EQ (made, calls);
    }
}

TEST_F (PresetStagesTest, ProgramsPresetFilesAndMakerPresetsNamedInAnyScriptAreChosen)
{
    // A host that never sets a locale leaves the "C" locale, where the C library sees no letter
    // outside ASCII.
    std::setlocale (LC_ALL, "C");

    const juce::StringArray names { utf8 ("Эхо"), utf8 ("Ηχώ"), utf8 ("残響"), utf8 ("صدى"), utf8 ("메아리") };
    const auto namesList = names.joinIntoString (",");

    // All preset files first: the catalogue is read once per process.
    const auto stubborn = "name=Script Stubborn\nstateful=1\nprogramSelect=ignore\nprograms=Init," + namesList + "\n";
    savePreset ("StubbornSource", stubborn, standardPresets().getChildFile (utf8 ("Anywhere/Μελωδία.vstpreset")));
    savePreset ("StubbornSource2", stubborn, standardPresets().getChildFile (utf8 ("Anywhere/夜.vstpreset")));

    // Programs: the effect takes them all.
    auto programs = load ("Programs", "name=Script Keeper\nstateful=1\nprograms=Init," + namesList + "\n");
    ASSERT_NE (programs, nullptr);
    const auto program = choose (*programs);
    EXPECT_EQ (program.via, "program");
    EXPECT_TRUE (names.contains (program.name)) << program.name;

    // Preset files and programs of an effect that takes none of its programs: every name is a
    // candidate (five programs, two files), and a file wins.
    auto files = load ("Stubborn", stubborn);
    ASSERT_NE (files, nullptr);
    const auto file = choose (*files);
    EXPECT_EQ (file.via, ".vstpreset");
    EXPECT_TRUE (file.name == utf8 ("Μελωδία") || file.name == utf8 ("夜")) << file.name;
    EXPECT_EQ (file.of, names.size() + 2);

    // Maker presets: every one is listed, and one of them wins.
    const juce::String product = "Valhalla Script Room";
    for (const auto& name : names)
        writeBytes (valhallaFolder (product).getChildFile (name + ".vpreset"), R"(<preset Drive="0.9"/>)");

    auto vendor = load ("Vendor", "name=" + product + "\nstateful=1\nparams=Mix:1,Drive:0.25\n");
    ASSERT_NE (vendor, nullptr);
    const auto maker = choose (*vendor);
    EXPECT_EQ (maker.via, "vendor preset");
    EXPECT_TRUE (names.contains (maker.name)) << maker.name;
    EXPECT_EQ (maker.of, names.size());
}

TEST_F (PresetStagesTest, AParameterListEntryIsAppliedAsAVendorPreset)
{
    // No catalogue source lists parameter-list files yet: the entry is put in the cache as a
    // source would list it, and the choice applies it by its kind.
    auto effect = load ("Listed", "name=Listed Room\nstateful=1\nparams=Mix:1,Drive:0.25\n");
    ASSERT_NE (effect, nullptr);
    juce::PluginDescription description;
    effect->fillInPluginDescription (description);

    const auto file = folder.getChildFile ("Bank.xml");
    writeBytes (file, "<Bank><Preset><PresetData><Parameters Type=\"States\">1000 250</Parameters></PresetData></Preset>"
                      "<Preset><PresetData><Parameters Type=\"States\">* 900</Parameters></PresetData></Preset></Bank>");

    {
        auto& cache = zorbel::vendorPresetCacheState();
        const juce::ScopedLock sl (cache.lock);
        cache.entries[rack::roll::pluginKey (description.fileOrIdentifier, description.name).toStdString()] = {
            { xmlParameterList, file, "Unchanged", 0, {} }, // the factory values: no change
            { xmlParameterList, file, "Dark", 1, {} },
        };
    }

    const auto choice = choosePresetOrDefault (*effect, description, 48000.0, 512);
    EXPECT_EQ (choice.via, "vendor preset");
    EXPECT_EQ (choice.name, "Dark");
    EXPECT_EQ (choice.of, 2);
    EXPECT_FLOAT_EQ (effect->getParameters()[1]->getValue(), 0.9f);
}
