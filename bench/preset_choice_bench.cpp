// The starting sound on a large scale: the preset choice on a fixture effect with 500 programs
// of which none takes (every one is tried and passed over, then the factory default is
// restored), and the standard preset catalogue built over 1,250 to 10,000 ".vstpreset" files.
// Everything lives in a sandbox home of its own, never in the user's folders. Last, a ".vpreset"
// file with very many attributes: applying it costs time in proportion to its size.
#include <benchmark/benchmark.h>

#include "presets/PresetCatalogues.h"
#include "presets/PresetChoice.h"
#include "presets/VendorPresetApplication.h"
#include "support/CatalogueTestSupport.h"
#include "support/FixtureBundles.h"
#include "support/TestEffect.h"

#include <cstdlib>
#include <map>

namespace
{
juce::File sandboxHome()
{
    static const juce::File home = []
    {
        auto folder = juce::File::createTempFile ("zorbel-preset-bench");
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        setenv ("ZORBEL_LOG", "0", 1);
        return folder;
    }();

    return home;
}

struct ProgramsRig
{
    static constexpr int programs = 500;

    juce::ScopedJuceInitialiser_GUI juce;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    ProgramsRig()
    {
        juce::StringArray names;
        for (int i = 1; i <= programs; ++i)
            names.add ("Patch " + juce::String (i));

        const auto config = "vendor=Maker P\nname=Many Programs\nsubcategories=Fx|Modulation\nstateful=1\n"
                            "programSelect=ignore\nprograms=" + names.joinIntoString (",") + "\n";
        description = zorbel::test::fixtureEffect (sandboxHome().getChildFile ("vst3"), "ManyPrograms", config);
        instance = zorbel::test::instantiate (description);

        // The roll worker has built both catalogues by the time a choice is made.
        getStandardPresetEntries();
        getProprietaryPresetEntries (description);
    }

    static ProgramsRig& get()
    {
        static ProgramsRig rig;
        return rig;
    }
};

void BM_PresetChoiceOver500UntakenPrograms (benchmark::State& state)
{
    auto& rig = ProgramsRig::get();

    if (rig.instance == nullptr || rig.instance->getNumPrograms() != ProgramsRig::programs)
    {
        state.SkipWithError ("the fixture did not load with its programs");
        return;
    }

    PresetChoice choice;

    for (auto _ : state)
        choice = choosePresetOrDefault (*rig.instance, rig.description, 48000.0, 512);

    if (choice.via != "factory default - nothing else took")
        state.SkipWithError ("a program was taken");
}
BENCHMARK (BM_PresetChoiceOver500UntakenPrograms)->Unit (benchmark::kMillisecond);

/** Preset files, fifty per effect folder under a maker folder each, with valid headers. */
juce::Array<juce::File> presetFolderWith (int files)
{
    static std::map<int, juce::File> made;

    if (made.count (files) == 0)
    {
        const auto root = sandboxHome().getChildFile ("presets-" + juce::String (files)).getChildFile ("VST3 Presets");
        juce::MemoryOutputStream header;
        header.write ("VST3", 4);
        header.writeInt (1);
        header.write ("0123456789ABCDEF0123456789ABCDEF", 32);
        header.writeInt64 (48);
        const auto bytes = header.getMemoryBlock();

        for (int i = 0; i < files; ++i)
        {
            const auto folder = root.getChildFile ("Maker " + juce::String (i / 500)).getChildFile ("Effect " + juce::String (i / 50));
            zorbel::test::writeBytes (folder.getChildFile ("Preset " + juce::String (i) + ".vstpreset"), bytes);
        }

        made[files] = root;
    }

    return { made[files] };
}

void BM_StandardPresetCatalogue (benchmark::State& state)
{
    const auto files = (int) state.range (0);
    const auto folders = presetFolderWith (files);
    size_t listed = 0;

    for (auto _ : state)
        listed = zorbel::buildStandardPresetCatalogue (folders).size();

    if ((int) listed != files)
        state.SkipWithError ("not every preset file was listed");

    state.SetComplexityN (files);
}
BENCHMARK (BM_StandardPresetCatalogue)->Arg (1250)->Arg (2500)->Arg (5000)->Arg (10000)
    ->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);

/** A ".vpreset" file whose root element names that many parameters the effect does not have,
    then one it has. */
juce::File vpresetWith (int attributes)
{
    const auto file = sandboxHome().getChildFile ("vpreset-" + juce::String (attributes) + ".vpreset");

    if (! file.existsAsFile())
    {
        juce::String text ("<preset");

        for (int i = 0; i < attributes - 1; ++i)
            text << " Unknown" << juce::String (i).paddedLeft ('0', 7) << "=\"0.5\"";

        zorbel::test::writeBytes (file, text + " Cutoff=\"0.5\"/>");
    }

    return file;
}

void BM_VpresetWithManyAttributes (benchmark::State& state)
{
    const auto attributes = (int) state.range (0);
    const ProprietaryPresetEntry entry { 1, vpresetWith (attributes), "Many", 0, {} };
    bool applied = false;

    for (auto _ : state)
    {
        zorbel::test::TestEffect effect (zorbel::test::testEffect ({ zorbel::test::testParameter ("Cutoff", "cutoff") }));
        applied = zorbel::applyProprietaryPreset (effect, entry);
    }

    if (! applied)
        state.SkipWithError ("the preset was not applied");

    state.SetComplexityN (attributes);
}
BENCHMARK (BM_VpresetWithManyAttributes)->Arg (5000)->Arg (10000)->Arg (20000)->Arg (40000)
    ->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);
} // namespace
