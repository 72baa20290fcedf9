// The preset choice on real fixture effects: which stage gives a rolled effect its starting
// sound, what it reports, what it leaves in the effect, and how installation shows it.
#include <gtest/gtest.h>

#include "catalogue/RollRules.h"
#include "presets/PresetCatalogueState.h"
#include "presets/PresetChoice.h"
#include "support/CatalogueTestSupport.h"
#include "support/FixtureBundles.h"
#include "support/ProcessorHarness.h"
#include "support/TestEffect.h"

using namespace zorbel::test;

namespace
{
/** Programs whose selection changes the sound and the state. */
constexpr const char* programsThatChange =
    "vendor=Maker P\nname=Program Keeper\nsubcategories=Fx|Modulation\nstateful=1\n"
    "programs=Init,Wide,Narrow\nprogramGains=1,0.5,0.25\n";

/** Programs the effect does not take: the program stays at the first. */
constexpr const char* programsThatChangeNothing =
    "vendor=Maker P\nname=Stubborn Keeper\nsubcategories=Fx|Modulation\nstateful=1\n"
    "programs=Init,Wide,Narrow\nprogramSelect=ignore\n";

/** Sound-shaping controls and nothing else to choose from. */
constexpr const char* shapingControls =
    "vendor=Maker S\nname=Plain Shaper\nsubcategories=Fx|Distortion\nstateful=1\nparams=Bypass,Output:0.5,Drive:0.1,Tone:0.1\n";

// The effect's name and its vendor folder are built from this one string, so the vendor source can
// match the effect to its files by name.
const juce::String valhallaProduct = "Valhalla Test Room";

/** A Valhalla effect, as the vendor source knows it by its name. */
juce::String valhallaConfig()
{
    // Mix starts at 1 and Drive at 0.25, so a vendor preset that restates these two values leaves
    // the effect unchanged, as "Same.vpreset" does below.
    return "vendor=Maker V\nname=" + valhallaProduct + "\nsubcategories=Fx|Reverb\nstateful=1\nparams=Mix:1,Drive:0.25\n";
}

juce::File home()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// The tests drop ".vpreset" files here before a choice runs; each test's files stay in this
// product folder, which the vendor source reads for an effect named after the product.
juce::File valhallaFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Valhalla DSP, LLC").getChildFile (valhallaProduct);
}

// Each test gets its own JUCE GUI initialiser and a fresh "effects" folder, so bundle names only
// need to differ within one test.
struct PresetChoiceTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder = freshFolder ("effects");

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& bundleName, const juce::String& config)
    {
        // Builds a fixture bundle from the config and instantiates it; a failed load comes back as
        // nullptr, which every caller asserts against.
        return instantiate (fixtureEffect (folder, bundleName, config));
    }

    /** Writes a ".vstpreset" file holding the state of a fresh instance of the bundle (which
        differs from any other instance's) and returns that state. */
    juce::MemoryBlock savePresetOf (const juce::String& bundleName, const juce::String& config, const juce::File& file)
    {
        auto source = load (bundleName, config);
        // Returning an empty block lets the caller notice the failed load, as the isEmpty check
        // after the first save does.
        if (source == nullptr)
            return {};
        const auto component = componentStateOf (*source);
        // The class ID is read from the source's own preset image, so the file counts as a preset
        // of that config's class and of no other.
        writeBytes (file, vstPresetFile (vst3PresetClassId (*source), component));
        return component;
    }

    static juce::String vst3PresetClassId (juce::AudioPluginInstance& instance)
    {
        const auto image = vst3PresetOf (instance);
        return zorbel::vst3PresetClassId (image.getData(), image.getSize());
    }

    // The description is filled in from the instance itself, and every choice runs at 48000 Hz
    // with 512-sample blocks.
    static PresetChoice choose (juce::AudioPluginInstance& instance)
    {
        juce::PluginDescription description;
        instance.fillInPluginDescription (description);
        return choosePresetOrDefault (instance, description, 48000.0, 512);
    }
};
} // namespace

TEST_F (PresetChoiceTest, ProgramsThatChangeTheEffectWinAndDefaultLookingOnesAreNeverTried)
{
    struct Case
    {
        const char* programs;
        juce::StringArray expected;
    };

    // In the second case every name but "Initialize Me" reads as a default, so it is the only one
    // the choice may pick; "init me" is passed over while "Initialize Me" is not.
    const Case cases[] = {
        { "Init,Wide,Narrow", { "Wide", "Narrow" } },
        { "Init, default ,007,--,Default Setting,init me,Initialize Me", { "Initialize Me" } },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.programs);
        // Pre-incrementing gives "1" and "2", so each case gets its own bundle and effect name.
        const auto number = juce::String (++n);
        auto effect = load ("Programs" + number, "name=Program Keeper " + number + "\nstateful=1\nprograms=" + c.programs + "\n");
        ASSERT_NE (effect, nullptr);

        const auto choice = choose (*effect);
        EXPECT_TRUE (choice.found);
        EXPECT_EQ (choice.via, "program");
        EXPECT_TRUE (c.expected.contains (choice.name)) << choice.name;
        // The count covers every program, default-looking ones included, and the index is the
        // effect's current program, so the choice leaves the effect on the program it reports.
        EXPECT_EQ (choice.of, effect->getNumPrograms());
        EXPECT_EQ (choice.index, effect->getCurrentProgram());
        EXPECT_EQ (effect->getProgramName (choice.index), choice.name);
    }
}

TEST_F (PresetChoiceTest, FactoryDefaultWhenNothingElseTakesAndTheEffectIsLeftAsItWas)
{
    struct Case
    {
        const char* what;
        const char* config;
        const char* name;
        int of;
    };

    // The name is that of program 0 when the effect has programs and "Default state" otherwise;
    // the count is the number of programs, or 1 when there are none.
    const Case cases[] = {
        { "no programs", "name=Bare\n", "Default state", 1 },
        { "programs it does not take", programsThatChangeNothing, "Init", 3 },
        { "programs that take but read back as the first",
          "name=Sly Keeper\nstateful=1\nprograms=Init,Wide,Narrow\nprogramSelect=unreported\n", "Init", 3 },
        { "random settings the probe rejects", "name=Mute Shaper\nstateful=1\ngain=0\nparams=Drive:0.1,Tone:0.1\n", "Default state", 1 },
        { "rejected settings of an effect whose state leaves its controls out",
          "name=Forgetful Shaper\ngain=0\nparams=Drive:0.1,Tone:0.1\n", "Default state", 1 },
        { "a write that throws", "name=Fragile\nstateful=1\nparams=Drive:0.1\nthrowOn=setParamNormalized\n", "Default state", 1 },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto effect = load ("Default" + juce::String (n++), c.config);
        ASSERT_NE (effect, nullptr);
        // Taken before the choice, so that the check at the end of the loop can show that a failed
        // stage, a rejected random setting or a throwing write leaves nothing behind.
        const auto before = capturePluginState (*effect);

        const auto choice = choose (*effect);
        EXPECT_TRUE (choice.found);
        EXPECT_EQ (choice.name, c.name);
        EXPECT_EQ (choice.index, 0);
        EXPECT_EQ (choice.of, c.of);
        EXPECT_EQ (choice.via, "factory default - nothing else took");
        EXPECT_FALSE (zorbel::changedSince (*effect, before));
    }

    // An effect without a VST3 client, with one program and nothing to randomise.
    for (const auto& [programName, expected] : { std::pair<const char*, const char*> { "  ", "Default state" },
                                                 std::pair<const char*, const char*> { " Warm Room ", "Warm Room" } })
    {
        // A test effect with no parameters and a single program; a blank program name falls back
        // to "Default state", while " Warm Room " is reported trimmed.
        auto spec = testEffect ({});
        spec.programs = { programName };
        TestEffect own (spec);
        const auto choice = choose (own);
        EXPECT_EQ (choice.name, expected);
        EXPECT_EQ (choice.of, 1);
        EXPECT_EQ (choice.via, "factory default - nothing else took");
    }
}

TEST_F (PresetChoiceTest, PresetFilesOfTheEffectsClassCountWithThePrograms)
{
    // The effect takes none of its programs; its class has one preset file, and a file of
    // another class lies in a folder named after it.
    const auto presets = home().getChildFile (".vst3/presets");
    // "Warm" lies in an unrelated folder and is found by its class; "Cold" lies in a folder named
    // after the effect but belongs to another class.
    const auto warm = savePresetOf ("StubbornSource", programsThatChangeNothing, presets.getChildFile ("Anywhere/Warm.vstpreset"));
    savePresetOf ("OtherSource", programsThatChange, presets.getChildFile ("Stubborn Keeper/Cold.vstpreset"));
    ASSERT_FALSE (warm.isEmpty());

    auto effect = load ("Stubborn", programsThatChangeNothing);
    ASSERT_NE (effect, nullptr);

    const auto choice = choose (*effect);
    EXPECT_EQ (choice.via, ".vstpreset");
    EXPECT_EQ (choice.name, "Warm");
    EXPECT_EQ (choice.of, 3); // two programs and one file: the other class's file is no candidate
    EXPECT_TRUE (juce::isPositiveAndBelow (choice.index, 3));
    // The component state loaded into the effect is exactly the one saved in the "Warm" file.
    EXPECT_EQ (componentStateOf (*effect), warm);
}

TEST_F (PresetChoiceTest, AResetThatThrowsDoesNotStopTheNextCandidate)
{
    // Every state reset between candidates throws, yet a program still wins.
    auto effect = load ("Throwing", juce::String (programsThatChange) + "throwOn=setState\n");
    ASSERT_NE (effect, nullptr);

    const auto choice = choose (*effect);
    EXPECT_EQ (choice.via, "program");
}

TEST_F (PresetChoiceTest, VendorPresetsComeFirstAndThoseThatChangeNothingArePassedOver)
{
    const auto product = valhallaFolder();
    writeBytes (product.getChildFile ("Same.vpreset"), R"(<preset Mix="1" Drive="0.25"/>)");
    // 100000 opening tags make 300000 characters of nesting that never close, so "Deep" is listed
    // but applies nothing.
    writeBytes (product.getChildFile ("Deep.vpreset"), juce::String::repeatedString ("<a>", 100000));
    writeBytes (product.getChildFile ("Dark.vpreset"), R"(<preset Drive="0.9"/>)");

    // Fresh instances each time, so that each choice starts from the factory sound.
    for (int i = 0; i < 3; ++i)
    {
        auto effect = load ("Valhalla" + juce::String (i), valhallaConfig());
        ASSERT_NE (effect, nullptr);

        const auto choice = choose (*effect);
        EXPECT_EQ (choice.via, "vendor preset");
        EXPECT_EQ (choice.name, "Dark");
        // All three files are counted, including the two that change nothing.
        EXPECT_EQ (choice.of, 3);
        // Parameter 1 is Drive, which "Dark" sets to 0.9.
        EXPECT_FLOAT_EQ (effect->getParameters()[1]->getValue(), 0.9f);
    }
}

//==============================================================================
TEST_F (PresetChoiceTest, InstallationLogsShowsAndTracesEachStage)
{
    const auto out = freshFolder ("out");
    const auto result = out.getChildFile ("result.txt");
    const auto trace = out.getChildFile ("trace.txt");
    // These two variables send the installation's result and trace records to files inside the
    // fresh "out" folder.
    ScopedEnv resultEnv ("ZORBEL_RESULT_FILE", result.getFullPathName());
    ScopedEnv traceEnv ("ZORBEL_SCAN_TRACE_FILE", trace.getFullPathName());

    // This preset file lies in the vendor's folder under "Documents/VST3 Presets", outside
    // ".vst3/presets".
    savePresetOf ("StubbornSource", programsThatChangeNothing, home().getChildFile ("Documents/VST3 Presets/Maker P/Warm.vstpreset"));
    writeBytes (valhallaFolder().getChildFile ("Dark.vpreset"), R"(<preset Drive="0.9"/>)");

    struct Case
    {
        juce::String bundle, config, via;
        juce::StringArray names;
    };

    // One case for each of the five ways a starting sound can be reported, all installed in turn
    // on the same processor.
    const Case cases[] = {
        { "Valhalla", valhallaConfig(), "vendor preset", { "Dark" } },
        { "Programs", programsThatChange, "program", { "Wide", "Narrow" } },
        { "Stubborn", programsThatChangeNothing, ".vstpreset", { "Warm" } },
        { "Shaper", shapingControls, "randomised controls", { "Randomised" } },
        { "Mute", juce::String (shapingControls).replace ("Plain Shaper", "Mute Shaper") + "gain=0\n",
          "factory default - nothing else took", { "Default state" } },
    };

    auto processor = makeProcessor();
    // One processor, prepared once at 48000 Hz with 256-sample blocks, installs every case.
    prepare (*processor, 48000.0, 256);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.via);
        // The log length is taken before each roll, so that only the lines this roll adds are
        // searched.
        const auto logBefore = zorbelLogFile().loadFileAsString().length();
        const auto description = fixtureEffect (folder, c.bundle, c.config);
        ASSERT_TRUE (rollTo (*processor, description));

        const auto state = processor->getDisplayState();
        EXPECT_TRUE (c.names.contains (state.presetName)) << state.presetName;

        const auto added = zorbelLogFile().loadFileAsString().substring (logBefore);
        // The log shows the index one-based, so index 0 of 3 reads "(1/3)".
        const auto presetLine = "install: preset \"" + state.presetName + "\" (" + juce::String (state.presetIndex + 1)
                              + "/" + juce::String (state.presetCount) + ") via " + c.via;
        const auto chosenAt = added.indexOf (presetLine);
        EXPECT_GE (chosenAt, 0) << presetLine;

        // The choice is made before the effect enters the audio path.
        const auto preparedAt = added.indexOf ("install: prepareToPlay \"" + description.name + "\"");
        EXPECT_GT (preparedAt, chosenAt);

        const auto traceLines = juce::StringArray::fromLines (trace.loadFileAsString().trimEnd());
        // The trace's last line is this install's PRESET record, which keeps the index zero-based.
        EXPECT_EQ (traceLines[traceLines.size() - 1].trimEnd(),
                   "PRESET plugin=" + description.name + "|preset=" + state.presetName + "|index="
                       + juce::String (state.presetIndex) + "|of=" + juce::String (state.presetCount));
        // The result file holds the preset name on its own CRLF-ended line.
        EXPECT_TRUE (result.loadFileAsString().contains ("\npreset=" + state.presetName + "\r\n"));
    }
}

TEST_F (PresetChoiceTest, TheRollWorkerBuildsBothCataloguesOnThePoolThreadBeforeTheLoad)
{
    ScopedEnv spin ("ZORBEL_MIN_SPIN_MS", "3000"); // holds the load back on the message thread
    const auto library = freshFolder ("library");
    // A fixture library in the only configured folder gives the roll bundles to pick from.
    makeFixtureLibrary (library, true);
    configureOnlyFolders ({ library.getFullPathName() });

    auto processor = makeProcessor();
    processor->requestRandomize();

    // The vendor cache is shared by the whole process and guarded by its own lock.
    auto& vendors = zorbel::vendorPresetCacheState();
    const auto vendorCacheFilled = [&vendors]
    {
        const juce::ScopedLock sl (vendors.lock);
        return ! vendors.entries.empty();
    };

    // The cache fills while the spin delay still holds the load back, so the log must not show the
    // instantiation yet.
    ASSERT_TRUE (pumpUntil (vendorCacheFilled, 20000));
    EXPECT_FALSE (readText (zorbelLogFile()).contains ("load: instantiate begin"));

    {
        auto& standard = zorbel::standardPresetCatalogueState();
        const juce::ScopedLock sl (standard.lock);
        EXPECT_TRUE (standard.built);
    }

    // A serial above 0 means the first roll has finished installing.
    ASSERT_TRUE (pumpUntil ([&] { return processor->getDisplayState().serial > 0; }, 20000));
    const auto picked = ZorbelProcessorTestAccess::hostedDescription (*processor);
    const juce::ScopedLock sl (vendors.lock);
    // The hosted effect has exactly one cache entry under its plugin key.
    EXPECT_EQ (vendors.entries.count (rack::roll::pluginKey (picked.fileOrIdentifier, picked.name).toStdString()), 1u);
}
