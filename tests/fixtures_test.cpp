// The fixture effects behave as their configs say, seen through juce::VST3PluginFormat exactly
// as Zorbel sees a real effect.
#include <gtest/gtest.h>

#include "support/FixtureBundles.h"
#include "support/TestSupport.h"

#include <atomic>
#include <cmath>

using namespace zorbel::test;

namespace
{
// Builds a silent buffer in which every channel holds a spike at each listed position; channel
// ch's spike is 1.0 + 0.25 * ch, so channel 1 carries 1.25. Channels then differ, which catches a
// swap between them. Positions must lie inside [0, length) because setSample does no range check
// beyond JUCE's debug assertions.
juce::AudioBuffer<float> impulses (int channels, int length, std::initializer_list<int> positions)
{
    juce::AudioBuffer<float> buffer (channels, length);
    // The JUCE buffer constructor leaves its samples uninitialised, so the clear is what makes
    // every sample outside the spikes zero.
    buffer.clear();
    for (int ch = 0; ch < channels; ++ch)
        for (auto p : positions)
            buffer.setSample (ch, p, 1.0f + 0.25f * (float) ch);
    return buffer;
}

// Fills a test signal with a sawtooth of period 97 samples: (i % 97) - 48 runs from -48 to 48, and
// dividing by 64 gives -0.75 to 0.75. Channel 1 is scaled by -0.5, so at i = 0 channel 0 holds
// -0.75 and channel 1 holds 0.375. No block size used in these tests is a multiple of 97, so a
// sample lost or repeated at a block boundary changes the output.
juce::AudioBuffer<float> ramp (int channels, int length)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, (float) ((i % 97) - 48) / 64.0f * (ch == 0 ? 1.0f : -0.5f));
    return buffer;
}

/** Output must equal the input shifted right by `delay` samples and scaled by `gain`. */
void expectDelayedCopy (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int delay, float gain)
{
    // Both buffers must have the same length, because the loop below walks the output's length and
    // reads the input at i - delay.
    ASSERT_EQ (in.getNumSamples(), out.getNumSamples());

    // Only channels present in both buffers are compared. This lets a sidechained effect with four
    // input channels be checked against its two output channels, and extra input channels are
    // simply ignored.
    for (int ch = 0; ch < juce::jmin (in.getNumChannels(), out.getNumChannels()); ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            // The first `delay` output samples must be silent, and the rest must echo the input.
            // With delay 37 and gain 0.5, output sample 40 must equal input sample 3 times 0.5.
            const auto expected = i >= delay ? in.getSample (ch, i - delay) * gain : 0.0f;
            // ASSERT stops at the first mismatch, and the channel and sample index go with the
            // failure message. The 1e-6 tolerance allows for float rounding in the gain multiply.
            ASSERT_NEAR (out.getSample (ch, i), expected, 1e-6f) << "channel " << ch << ", sample " << i;
        }
}

/** A state as JUCE's VST3 host writes it, holding `component` as the effect's own state. */
juce::MemoryBlock wrapped (const juce::MemoryBlock& component)
{
    // The XML tag names must match the ones the host reads back.
    // StatelessEffectSavesNothingOfItsOwn reads the IComponent child out of a real saved state in
    // the same layout.
    juce::XmlElement xml ("VST3PluginState");
    // The effect's own bytes travel as base64 text inside the IComponent element. An empty block
    // gives an empty text node, which is used below as the empty-state case.
    xml.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock block;
    // copyXmlToBinary packs the XML into JUCE's binary form, which getXmlFromBinary and
    // setStateInformation expect. Without this step the block would be plain XML text.
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// Returns the first parameter whose name, read with a 128-character limit, matches exactly, or
// nullptr when none matches. Several tests dereference the result without checking it, so a
// renamed parameter makes them crash rather than fail cleanly.
juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (128) == name)
            return param;
    return nullptr;
}

// Counts the callbacks a hosted effect sends to its JUCE listener so that tests can wait for them.
// The counters are atomic because edits, meter moves and latency changes can arrive from threads
// other than the test's own.
struct ListenerRecord final : juce::AudioProcessorListener
{
    // Each counter only ever goes up. Tests check thresholds such as >= 3 instead of exact counts,
    // because callbacks may keep arriving while the test reads them.
    std::atomic<int> changes { 0 }, gestureBegins { 0 }, gestureEnds { 0 }, latencyChanges { 0 };
    // Stays -1 until the first parameter change arrives, so a test that reads 0 or 1 knows some
    // change really came in.
    std::atomic<int> lastIndex { -1 };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        lastIndex = index;
        ++changes;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Only latency changes are counted. Other change details, such as a program change, are
        // ignored here.
        if (details.latencyChanged)
            ++latencyChanges;
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestureEnds; }
};
} // namespace

//==============================================================================
TEST (Fixtures, BundlesListTheirClassesWithNamesMakersAndCategories)
{
    // One expected listing per config. names and categories are indexed in parallel with the
    // classes the bundle reports, in the order it reports them.
    struct Case
    {
        const char* config;
        std::vector<const char*> names;
        const char* maker;
        std::vector<const char*> categories;
        bool instrument;
        int inputs, outputs;
    };

    // The last case is an inline config carrying a version, which is read again after the loop.
    const Case cases[] = {
        { configs::gainTwo, { "Gain Two" }, "Maker A", { "Fx|Dynamics" }, false, 2, 2 },
        { configs::instrument, { "Tone Synth" }, "Maker D", { "Instrument|Synth" }, true, 0, 2 },
        { configs::twoClasses, { "Twin Reverb", "Twin Echo" }, "Maker E", { "Fx|Reverb", "Fx|Delay" }, false, 2, 2 },
        { configs::monoOnly, { "Mono Crusher" }, "Maker G", { "Fx|Distortion" }, false, 1, 1 },
        { "vendor=Maker X\nname=Scope\nsubcategories=Fx|Analyzer\nversion=2.5.1\n", { "Scope" }, "Maker X", { "Fx|Analyzer" }, false, 2, 2 },
    };

    // All bundles share one folder, so each needs its own name, which the counter n supplies.
    const auto folder = freshFolder ("listing");
    int n = 0;

    for (const auto& c : cases)
    {
        // Puts the config text into every failure message from this iteration.
        SCOPED_TRACE (c.config);
        const auto bundle = makeFixtureBundle (folder, "Bundle" + juce::String (n++), c.config);
        const auto types = describeBundle (bundle);

        // ASSERT rather than EXPECT, because the loop below indexes c.names and c.categories by
        // the reported count; a longer listing would read past their ends.
        ASSERT_EQ (types.size(), c.names.size());

        for (size_t i = 0; i < types.size(); ++i)
        {
            EXPECT_EQ (types[i].name, c.names[i]);
            EXPECT_EQ (types[i].manufacturerName, c.maker);
            EXPECT_EQ (types[i].category, c.categories[i]);
            EXPECT_EQ (types[i].pluginFormatName, "VST3");
            EXPECT_EQ (types[i].isInstrument, c.instrument);
            EXPECT_EQ (types[i].numInputChannels, c.inputs);
            EXPECT_EQ (types[i].numOutputChannels, c.outputs);
            // Every class points back to the bundle it came from, so a two-class bundle repeats
            // one path.
            EXPECT_EQ (types[i].fileOrIdentifier, bundle.getFullPathName());
            EXPECT_NE (types[i].uniqueId, 0);
        }
    }

    // Building the versioned config again under a new name and taking its first class shows that
    // the version= key reaches the description's version field.
    EXPECT_EQ (describeBundle (makeFixtureBundle (folder, "Versioned", cases[4].config)).front().version, "2.5.1");
}

TEST (Fixtures, ClassIdsAreStableAndDistinct)
{
    const auto folder = freshFolder ("ids");
    // The same config is built twice under different bundle names in one folder.
    const auto first = describeBundle (makeFixtureBundle (folder, "One", configs::twoClasses));
    const auto again = describeBundle (makeFixtureBundle (folder, "Two", configs::twoClasses));

    ASSERT_EQ (first.size(), 2u);
    ASSERT_EQ (again.size(), 2u);
    // The two classes of one bundle get different ids. Matching ids across the two bundles show
    // that the id follows the config and not the bundle's name or path.
    EXPECT_NE (first[0].uniqueId, first[1].uniqueId);
    EXPECT_EQ (first[0].uniqueId, again[0].uniqueId);
    EXPECT_EQ (first[1].uniqueId, again[1].uniqueId);
}

TEST (Fixtures, BadConfigsAreRefusedWhenTheBundleIsBuilt)
{
    const auto folder = freshFolder ("bad");
    // Each of these is rejected while the bundle is built: a misspelt key, a config with no name,
    // an empty config, and a layout name the builder does not know.
    EXPECT_THROW (makeFixtureBundle (folder, "Typo", "name=X\ngian=2\n"), std::invalid_argument);
    EXPECT_THROW (makeFixtureBundle (folder, "NoName", "gain=2\n"), std::invalid_argument);
    EXPECT_THROW (makeFixtureBundle (folder, "Empty", ""), std::invalid_argument);
    EXPECT_THROW (makeFixtureBundle (folder, "Layout", "name=X\nlayouts=quad\n"), std::invalid_argument);
}

TEST (Fixtures, ManifestListsTheSameTypesAsTheBinaryAndTheyLoad)
{
    // Holds JUCE's GUI and message-thread setup for the whole test, because loading and
    // instantiating VST3 modules needs it. Every test that instantiates an effect opens with one.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = freshFolder ("manifest");

    // An effect, a two-class bundle and an instrument cover the varied listing fields compared
    // below.
    for (auto* config : { configs::gainTwo, configs::twoClasses, configs::instrument })
    {
        SCOPED_TRACE (config);
        const auto plain = describeBundle (makeFixtureBundle (folder, "Plain", config));
        // The extra true argument writes a moduleinfo.json manifest into the bundle, and the next
        // line confirms it is there. The manifest is what lets describeBundle list the classes
        // from the manifest rather than by loading the binary.
        const auto listed = makeFixtureBundle (folder, "Listed", config, true);
        ASSERT_TRUE (listed.getChildFile ("Contents/Resources/moduleinfo.json").existsAsFile());
        const auto fast = describeBundle (listed);

        // The manifest must list exactly what loading the binary lists, field for field, including
        // both ids.
        ASSERT_EQ (fast.size(), plain.size());

        for (size_t i = 0; i < fast.size(); ++i)
        {
            EXPECT_EQ (fast[i].name, plain[i].name);
            EXPECT_EQ (fast[i].manufacturerName, plain[i].manufacturerName);
            EXPECT_EQ (fast[i].category, plain[i].category);
            EXPECT_EQ (fast[i].version, plain[i].version);
            EXPECT_EQ (fast[i].isInstrument, plain[i].isInstrument);
            EXPECT_EQ (fast[i].uniqueId, plain[i].uniqueId);
            EXPECT_EQ (fast[i].deprecatedUid, plain[i].deprecatedUid);

            // A description built from the manifest alone must still be enough to load a working
            // instance.
            auto instance = instantiate (fast[i]);
            ASSERT_NE (instance, nullptr);
            EXPECT_EQ (instance->getName(), plain[i].name);
        }
    }
}

//==============================================================================
TEST (Fixtures, GainFixtureDoublesTheSignal)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // instantiateBundle loads the bundle's first class unless it is given an index, as in
    // MultiClassBundleInstantiatesEachClass.
    auto instance = instantiateBundle (makeFixtureBundle (freshFolder ("gain"), "Gain", configs::gainTwo));
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Gain Two");
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (instance->getLatencySamples(), 0);

    instance->prepareToPlay (48000.0, 256);
    const auto input = ramp (2, 1000);
    // Delay 0 and gain 2 means every output sample is exactly twice its input sample. The
    // 1000-sample ramp in blocks of 256 ends on a short block.
    expectDelayedCopy (input, processInBlocks (*instance, input, { 256 }), 0, 2.0f);

    // Double precision goes through the same path.
    ASSERT_TRUE (instance->supportsDoublePrecisionProcessing());
    // Precision may only change while the instance is not prepared, so resources are released
    // first and the instance is prepared again afterwards.
    instance->releaseResources();
    instance->setProcessingPrecision (juce::AudioProcessor::doublePrecision);
    instance->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<double> buffer (2, 64);
    juce::MidiBuffer midi;
    // Channel 0 holds 0.125 * i and channel 1 holds a constant -0.25. After gain 2, sample 10 of
    // channel 0 is 0.125 * 10 * 2 = 2.5, and every sample of channel 1 is -0.5.
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 0.125 * i), buffer.setSample (1, i, -0.25);
    instance->processBlock (buffer, midi);
    EXPECT_DOUBLE_EQ (buffer.getSample (0, 10), 2.5);
    EXPECT_DOUBLE_EQ (buffer.getSample (1, 63), -0.5);
}

TEST (Fixtures, LatencyFixtureReportsAndAppliesItsLatency)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto instance = instantiateBundle (makeFixtureBundle (freshFolder ("latency"), "Latency", configs::latency256));
    ASSERT_NE (instance, nullptr);

    // The reported latency is read after prepareToPlay, once the effect is active.
    instance->prepareToPlay (44100.0, 128);
    EXPECT_EQ (instance->getLatencySamples(), 256);

    // The spikes at 0, 10 and 700 must appear at 256, 266 and 956. The 256-sample shift spans two
    // 128-sample blocks, so the delay line has to carry samples across block boundaries.
    const auto input = impulses (2, 2000, { 0, 10, 700 });
    expectDelayedCopy (input, processInBlocks (*instance, input, { 128 }), 256, 1.0f);
}

TEST (Fixtures, DelayIsContinuousAcrossBlocksOfAnySize)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto instance = instantiateBundle (makeFixtureBundle (freshFolder ("delay"), "Delay", configs::delay100));
    ASSERT_NE (instance, nullptr);

    instance->prepareToPlay (48000.0, 512);
    // A delay moves the signal but is not reported to the host, while a latency is both reported
    // and applied.
    EXPECT_EQ (instance->getLatencySamples(), 0); // a delay, not a latency

    const auto input = ramp (2, 5000);
    // The irregular sizes include single samples and sizes that do not divide 5000. The 100-sample
    // shift has to come out the same however the stream is cut.
    expectDelayedCopy (input, processInBlocks (*instance, input, { 1, 7, 64, 333, 512, 2, 99 }), 100, 1.0f);
}

TEST (Fixtures, LatencyAndDelayAddUpWithGain)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Latency 32 and delay 5 add up to a shift of 37, but only the 32 is reported. Gain 0.5 scales
    // the shifted signal.
    const auto bundle = makeFixtureBundle (freshFolder ("both"), "Both", "name=Both\nlatency=32\ndelay=5\ngain=0.5\n");
    auto instance = instantiateBundle (bundle);
    ASSERT_NE (instance, nullptr);

    instance->prepareToPlay (48000.0, 100);
    EXPECT_EQ (instance->getLatencySamples(), 32);
    const auto input = ramp (2, 600);
    // Blocks of 100 and 17 make the 37-sample shift straddle block boundaries at different
    // offsets.
    expectDelayedCopy (input, processInBlocks (*instance, input, { 100, 17 }), 37, 0.5f);
}

TEST (Fixtures, InstrumentHasNoAudioInputAndOutputsSilence)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto instance = instantiateBundle (makeFixtureBundle (freshFolder ("synth"), "Synth", configs::instrument));
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    // Only the MIDI input is checked here; the note-on below is fed in to show it does not produce
    // sound.
    EXPECT_TRUE (instance->acceptsMidi());

    instance->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    // The buffer is filled with 0.5 first, so a zero magnitude afterwards shows that the
    // instrument wrote silence rather than leaving the host's data in place.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 64);
    instance->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

TEST (Fixtures, MultiClassBundleInstantiatesEachClass)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle = makeFixtureBundle (freshFolder ("multi"), "Twins", configs::twoClasses);

    // The index selects the class in the order the bundle lists it: 0 is the reverb and 1 is the
    // echo.
    auto reverb = instantiateBundle (bundle, 0);
    auto echo = instantiateBundle (bundle, 1);
    ASSERT_NE (reverb, nullptr);
    ASSERT_NE (echo, nullptr);
    EXPECT_EQ (reverb->getName(), "Twin Reverb");
    EXPECT_EQ (echo->getName(), "Twin Echo");

    reverb->prepareToPlay (48000.0, 64);
    echo->prepareToPlay (48000.0, 64);
    // Tail lengths are read after prepareToPlay; the reverb class reports one second and the echo
    // class reports none.
    EXPECT_DOUBLE_EQ (reverb->getTailLengthSeconds(), 1.0);
    EXPECT_DOUBLE_EQ (echo->getTailLengthSeconds(), 0.0);

    const auto input = ramp (2, 200);
    expectDelayedCopy (input, processInBlocks (*reverb, input, { 64 }), 0, 1.0f);
    // Both classes pass the signal through without delay; the echo class scales it by 0.5 and the
    // reverb class leaves it at unity.
    expectDelayedCopy (input, processInBlocks (*echo, input, { 64 }), 0, 0.5f);
}

//==============================================================================
TEST (Fixtures, BusLayoutsFollowTheConfig)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // A mono-to-mono layout, a stereo-to-stereo layout, and a mono-in, stereo-out layout that
    // every case must refuse.
    const auto mono = juce::AudioProcessor::BusesLayout { { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } };
    const auto stereo = juce::AudioProcessor::BusesLayout { { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } };
    const auto monoToStereo = juce::AudioProcessor::BusesLayout { { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::stereo() } };

    struct Case
    {
        const char* layouts;
        int defaultChannels;
        bool monoOk, stereoOk;
    };

    const auto folder = freshFolder ("layouts");
    int n = 0;

    // The first layout in the list is the default width, so "stereo,mono" starts at 2 channels and
    // "mono,stereo" starts at 1. Every listed layout is supported, and only symmetric in/out pairs
    // are.
    for (const auto& c : { Case { "mono", 1, true, false }, Case { "stereo", 2, false, true },
                           Case { "stereo,mono", 2, true, true }, Case { "mono,stereo", 1, true, true } })
    {
        SCOPED_TRACE (c.layouts);
        // Each case gets its own bundle name, L0 to L3, in the shared folder.
        auto instance = instantiateBundle (makeFixtureBundle (folder, "L" + juce::String (n++),
                                                              juce::String ("name=Layouts\nlayouts=") + c.layouts));
        ASSERT_NE (instance, nullptr);
        EXPECT_EQ (instance->getTotalNumInputChannels(), c.defaultChannels);
        EXPECT_EQ (instance->getTotalNumOutputChannels(), c.defaultChannels);
        EXPECT_EQ (instance->checkBusesLayoutSupported (mono), c.monoOk);
        EXPECT_EQ (instance->checkBusesLayoutSupported (stereo), c.stereoOk);
        EXPECT_FALSE (instance->checkBusesLayoutSupported (monoToStereo));
    }
}

TEST (Fixtures, MonoOnlyEffectProcessesOneChannel)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto instance = instantiateBundle (makeFixtureBundle (freshFolder ("mono"), "Mono", configs::monoOnly));
    ASSERT_NE (instance, nullptr);
    // A layout the effect does not list is refused, and the effect keeps its single channel
    // afterwards.
    EXPECT_FALSE (instance->setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } }));
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 1);

    instance->prepareToPlay (48000.0, 32);
    // A one-channel ramp checks that the mono path passes audio through unchanged.
    const auto input = ramp (1, 100);
    const auto output = processInBlocks (*instance, input, { 32 });
    ASSERT_EQ (output.getNumChannels(), 1);
    expectDelayedCopy (input, output, 0, 1.0f);
}

TEST (Fixtures, StereoAndMonoEffectSwitchesToMono)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Stereo is the default here, so the switch below is needed before processing.
    auto instance = instantiateBundle (makeFixtureBundle (freshFolder ("both-widths"), "Widths",
                                                          "name=Widths\nlayouts=stereo,mono\ngain=3\ndelay=3\n"));
    ASSERT_NE (instance, nullptr);
    // ASSERT, because the one-channel output check below only holds once mono has been accepted.
    ASSERT_TRUE (instance->setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } }));

    instance->prepareToPlay (48000.0, 16);
    const auto input = ramp (1, 64);
    const auto output = processInBlocks (*instance, input, { 16 });
    ASSERT_EQ (output.getNumChannels(), 1);
    // Gain and delay still apply after the switch: each output sample is three times the input
    // from three samples earlier.
    expectDelayedCopy (input, output, 3, 3.0f);
}

//==============================================================================
TEST (Fixtures, StateRoundTripsIntoAnotherInstance)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle = makeFixtureBundle (freshFolder ("state"), "State", configs::stateful);

    auto source = instantiateBundle (bundle);
    ASSERT_NE (source, nullptr);
    // The stateful config exposes three programs, with program 1 named "Wide" and Rate starting at
    // 0.25.
    EXPECT_EQ (source->getNumPrograms(), 3);
    EXPECT_EQ (source->getProgramName (1), "Wide");

    auto* rate = parameterNamed (*source, "Rate");
    ASSERT_NE (rate, nullptr);
    EXPECT_FLOAT_EQ (rate->getValue(), 0.25f);
    // Both a parameter edit and a program change are made, so the saved state has to carry both.
    rate->setValueNotifyingHost (0.8f);
    source->setCurrentProgram (2);
    EXPECT_EQ (source->getCurrentProgram(), 2);

    juce::MemoryBlock saved;
    source->getStateInformation (saved);

    auto target = instantiateBundle (bundle);
    ASSERT_NE (target, nullptr);
    juce::MemoryBlock fresh;
    target->getStateInformation (fresh);
    EXPECT_NE (fresh, saved); // the opaque part differs between instances

    // After loading, the target's state must equal the source's byte for byte, including the
    // opaque part that differed before.
    target->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock restored;
    target->getStateInformation (restored);
    EXPECT_EQ (restored, saved);
    EXPECT_FLOAT_EQ (parameterNamed (*target, "Rate")->getValue(), 0.8f);
    EXPECT_FLOAT_EQ (parameterNamed (*target, "Depth")->getValue(), 0.5f);
    EXPECT_EQ (target->getCurrentProgram(), 2);

    // The program's gain is part of the restored sound.
    target->prepareToPlay (48000.0, 64);
    const auto input = ramp (2, 64);
    // Program 2 plays at a quarter of the input level, so this output check shows the program's
    // gain was restored too.
    expectDelayedCopy (input, processInBlocks (*target, input, { 64 }), 0, 0.25f);
}

TEST (Fixtures, Vst3PresetCarriesTheClassIdAndRestoresTheState)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle = makeFixtureBundle (freshFolder ("preset"), "State", configs::stateful);
    auto source = instantiateBundle (bundle);
    auto target = instantiateBundle (bundle);
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);

    parameterNamed (*source, "Depth")->setValueNotifyingHost (0.9f);
    // vst3PresetOf and applyVst3Preset work on a VST3 preset, a different format from the host's
    // XML state.
    const auto preset = vst3PresetOf (*source);
    // At least 40 bytes are needed for the 4-byte "VST3" marker plus the 32-character class id
    // that starts at byte 8.
    ASSERT_GE (preset.getSize(), 40u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (preset.getData()), 4), "VST3");
    // The id in the header must equal fixtureClassId for the class name "State Keeper", which ties
    // the preset to the class that wrote it.
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (preset.getData()) + 8, 32), fixtureClassId ("State Keeper"));

    ASSERT_TRUE (applyVst3Preset (*target, preset));
    EXPECT_FLOAT_EQ (parameterNamed (*target, "Depth")->getValue(), 0.9f);
    // Writing the preset again from the target gives the same bytes, so the round trip loses
    // nothing.
    EXPECT_EQ (vst3PresetOf (*target), preset);
}

TEST (Fixtures, ProgramsTheEffectDoesNotTakeOrDoesNotReport)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = freshFolder ("programs");

    struct Case
    {
        const char* mode;
        int current;
        bool stateChanges;
    };

    // An empty mode means the default behaviour. "ignore" makes the program switch do nothing at
    // all. "unreported" changes the state while the host still sees program 0.
    for (const auto& c : { Case { "", 2, true }, Case { "ignore", 0, false }, Case { "unreported", 0, true } })
    {
        SCOPED_TRACE (c.mode);
        // Bundle names come out as Programs, Programsignore and Programsunreported, so each case
        // has its own. The programSelect= line is added only when the mode string is non-empty.
        auto instance = instantiateBundle (makeFixtureBundle (folder, "Programs" + juce::String (c.mode),
                                                              juce::String (configs::stateful) + (*c.mode != 0 ? juce::String ("programSelect=") + c.mode + "\n" : "")));
        ASSERT_NE (instance, nullptr);
        ASSERT_EQ (instance->getNumPrograms(), 3);

        juce::MemoryBlock before, after;
        instance->getStateInformation (before);
        instance->setCurrentProgram (2);
        instance->getStateInformation (after);

        EXPECT_EQ (instance->getCurrentProgram(), c.current);
        // Comparing the state before and after the switch shows whether the effect really changed,
        // apart from what it reports as the current program.
        EXPECT_EQ (after != before, c.stateChanges);
    }
}

TEST (Fixtures, ListParametersAreDiscreteAndNamedByTheirChoices)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto instance = instantiateBundle (makeFixtureBundle (freshFolder ("lists"), "Lists",
                                                          "name=Lists\nparams=Mode,Drive\nchoices=Mode:Room|Hall|Plate\n"));
    ASSERT_NE (instance, nullptr);
    auto* mode = parameterNamed (*instance, "Mode");
    auto* drive = parameterNamed (*instance, "Drive");

    // A three-choice list has three steps, so normalised 0, 0.5 and 1 map to Room, Hall and Plate.
    // 0.5 reads back as "Hall", and "Plate" parses to 1.0.
    EXPECT_TRUE (mode->isDiscrete());
    EXPECT_EQ (mode->getNumSteps(), 3);
    EXPECT_EQ (mode->getText (0.5f, 32), "Hall");
    EXPECT_FLOAT_EQ (mode->getValueForText ("Plate"), 1.0f);
    // Drive has no choices, so it stays continuous and its text parses straight to the normalised
    // value.
    EXPECT_FALSE (drive->isDiscrete());
    EXPECT_FLOAT_EQ (drive->getValueForText ("0.25"), 0.25f);
}

TEST (Fixtures, StateItDidNotWriteLeavesTheEffectUnchanged)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = freshFolder ("foreign");
    auto instance = instantiateBundle (makeFixtureBundle (folder, "State", configs::stateful));
    auto other = instantiateBundle (makeFixtureBundle (folder, "Other",
                                                       "name=Other Keeper\nstateful=1\nparams=Rate:0.9,Depth:0.9,Mix:0.9\n"));
    ASSERT_NE (instance, nullptr);
    ASSERT_NE (other, nullptr);

    juce::MemoryBlock before;
    instance->getStateInformation (before);

    juce::MemoryBlock otherState;
    // This block is already in the host's wrapped form, so it goes in as it is, while the raw byte
    // strings below are wrapped first.
    other->getStateInformation (otherState);

    const juce::MemoryBlock foreign[] = {
        otherState,                                                // another class's state
        wrapped (juce::MemoryBlock ("not a fixture state", 19)),   // garbage the effect must refuse
        wrapped (juce::MemoryBlock ("ZFX1", 4)),                   // a truncated one
        wrapped ({}),                                              // an empty one
    };

    // Each rejected state must leave both the saved bytes and the live Rate parameter exactly as
    // they were before.
    for (const auto& state : foreign)
    {
        instance->setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock after;
        instance->getStateInformation (after);
        EXPECT_EQ (after, before);
        EXPECT_FLOAT_EQ (parameterNamed (*instance, "Rate")->getValue(), 0.25f);
    }
}

TEST (Fixtures, StatelessEffectSavesNothingOfItsOwn)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto instance = instantiateBundle (makeFixtureBundle (freshFolder ("stateless"), "Plain", configs::gainTwo));
    ASSERT_NE (instance, nullptr);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    // Unpacks the host's XML wrapper, the same layout that wrapped() builds.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_NE (xml->getChildByName ("IComponent"), nullptr);
    juce::MemoryBlock own;
    // The base64 text must decode, and an effect with no state of its own must contribute zero
    // bytes.
    ASSERT_TRUE (own.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()));
    EXPECT_EQ (own.getSize(), 0u);
}

//==============================================================================
TEST (Fixtures, ParametersHaveNamesDefaultsAndText)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto instance = instantiateBundle (makeFixtureBundle (freshFolder ("params"), "Params",
                                                          "name=Params\nparams=Drive:0.25,Mix,Bypass,latency\nlatencyMax=100\n"));
    ASSERT_NE (instance, nullptr);

    const auto& params = instance->getParameters();
    ASSERT_EQ (params.size(), 4);
    EXPECT_EQ (params[0]->getName (128), "Drive");
    EXPECT_FLOAT_EQ (params[0]->getValue(), 0.25f);
    EXPECT_FLOAT_EQ (params[0]->getDefaultValue(), 0.25f);
    // Plain parameters show their normalised value with three decimals.
    EXPECT_EQ (params[0]->getText (0.5f, 16), "0.500");
    EXPECT_TRUE (params[0]->isAutomatable());
    EXPECT_FALSE (params[0]->isDiscrete());
    EXPECT_EQ (params[1]->getName (128), "Mix");
    // A parameter listed without a default starts at 0.
    EXPECT_FLOAT_EQ (params[1]->getValue(), 0.0f);
    EXPECT_EQ (instance->getBypassParameter(), params[2]);
    EXPECT_EQ (params[3]->getText (0.5f, 16), "50");
    EXPECT_EQ (params[3]->getLabel(), "samples");
    // With latencyMax=100, normalised 0.5 reads as "50" samples. The step count is 101 because 0
    // through 100 are all included.
    EXPECT_EQ (params[3]->getNumSteps(), 101);
}

TEST (Fixtures, ScaleByParameterAndBypassShapeTheOutput)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto instance = instantiateBundle (makeFixtureBundle (freshFolder ("scale"), "Scale",
                                                          "name=Scale\ngain=2\nparams=Mix:0.5,Bypass\nscaleBy=Mix\n"));
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 32);
    const auto input = ramp (2, 32);

    expectDelayedCopy (input, processInBlocks (*instance, input, { 32 }), 0, 1.0f);
    parameterNamed (*instance, "Mix")->setValueNotifyingHost (0.0005f);
    // Mix 0.0005 times gain 2 gives 0.001.
    expectDelayedCopy (input, processInBlocks (*instance, input, { 32 }), 0, 0.001f);
    parameterNamed (*instance, "Bypass")->setValueNotifyingHost (1.0f);
    // Bypass on passes the input through at unity, whatever the gain and Mix are.
    expectDelayedCopy (input, processInBlocks (*instance, input, { 32 }), 0, 1.0f);
}

TEST (Fixtures, LatencyParameterChangeReachesTheHost)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto instance = instantiateBundle (makeFixtureBundle (freshFolder ("latency-change"), "Lookahead", configs::latencyParam));
    ASSERT_NE (instance, nullptr);

    ListenerRecord record;
    // The listener is attached before prepareToPlay, so no latency change can arrive before it is
    // listening.
    instance->addListener (&record);
    instance->prepareToPlay (48000.0, 256);
    EXPECT_EQ (instance->getLatencySamples(), 64);

    auto* latency = parameterNamed (*instance, "latency");
    ASSERT_NE (latency, nullptr);
    // The latency parameter maps its normalised value over 1024 samples in this config, so 128 /
    // 1024 asks for 128 samples.
    latency->setValueNotifyingHost (128.0f / 1024.0f);

    // The new latency reaches the host asynchronously. pumpUntil keeps checking until the host
    // reports it or the 5000 limit runs out.
    EXPECT_TRUE (pumpUntil ([&] { return instance->getLatencySamples() == 128; }, 5000));
    EXPECT_GE (record.latencyChanges.load(), 1);

    const auto input = impulses (2, 1024, { 3, 400 });
    // The spikes at 3 and 400 must come out at 131 and 528, which shows the new latency is applied
    // to the audio as well as reported.
    expectDelayedCopy (input, processInBlocks (*instance, input, { 256 }), 128, 1.0f);
    // The listener lives on this test's stack, so it must be removed before it goes out of scope.
    instance->removeListener (&record);
}

TEST (Fixtures, RestoredStateBringsItsLatencyAlong)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle = makeFixtureBundle (freshFolder ("latency-state"), "Lookahead",
                                           juce::String (configs::latencyParam) + "stateful=1\n");
    auto source = instantiateBundle (bundle);
    auto target = instantiateBundle (bundle);
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);

    // With the 1024-sample range, 0.5 asks for 512 samples. On the unprepared source this is
    // reported straight away.
    parameterNamed (*source, "latency")->setValueNotifyingHost (0.5f);
    EXPECT_EQ (source->getLatencySamples(), 512);
    juce::MemoryBlock state;
    source->getStateInformation (state);

    ListenerRecord record;
    target->addListener (&record);
    target->prepareToPlay (48000.0, 64);
    // The target starts from the config's default of 64 samples before any state is loaded.
    EXPECT_EQ (target->getLatencySamples(), 64);
    target->setStateInformation (state.getData(), (int) state.getSize());
    // Loading the state must raise the reported latency to 512 and notify the listener, not only
    // change the parameter value.
    EXPECT_TRUE (pumpUntil ([&] { return target->getLatencySamples() == 512; }, 5000));
    EXPECT_GE (record.latencyChanges.load(), 1);
    EXPECT_FLOAT_EQ (parameterNamed (*target, "latency")->getValue(), 0.5f);
    target->removeListener (&record);
}

TEST (Fixtures, EditsFromTheEffectsOwnThreadReachAListener)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto instance = instantiateBundle (makeFixtureBundle (freshFolder ("edits"), "Edits", configs::editsReporter));
    ASSERT_NE (instance, nullptr);

    ListenerRecord record;
    instance->addListener (&record);

    // The effect edits its parameters from its own thread. The test waits, with a 10000 limit, for
    // at least three changes and three completed gestures.
    EXPECT_TRUE (pumpUntil ([&] { return record.changes >= 3 && record.gestureEnds >= 3; }, 10000));
    EXPECT_EQ (record.lastIndex.load(), 0); // "Cutoff"
    // The listener is attached after instantiation, so a gesture already begun at that moment may
    // show its end without its begin. That is why begins may trail ends by one.
    EXPECT_GE (record.gestureBegins.load(), record.gestureEnds.load() - 1);

    // The value the host sees is the one the effect reported.
    const auto value = instance->getParameters()[0]->getValue();
    // The host's stored value has to lie within the 0.1 to 0.9 range the reported edits fall in.
    EXPECT_GE (value, 0.1f);
    EXPECT_LE (value, 0.9f);

    instance->removeListener (&record);
    instance.reset(); // stops the edit thread before the module can go
}

TEST (Fixtures, MeterSlowSaveAndStateEchoBehaveAsConfigured)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto instance = instantiateBundle (makeFixtureBundle (freshFolder ("meter"), "Meter",
        "name=Meter\nstateful=1\nparams=Drive:0.5\nmeterEveryMs=10\nstateDelayMs=80\nstateEcho=1\n"));
    ASSERT_NE (instance, nullptr);

    // A read-only meter after the parameters, moving by itself.
    ASSERT_EQ (instance->getParameters().size(), 2);
    // The meter is the second parameter, after Drive, and it is not automatable.
    auto* meter = instance->getParameters()[1];
    EXPECT_EQ (meter->getName (64), "Output Level");
    EXPECT_FALSE (meter->isAutomatable());
    EXPECT_TRUE (instance->getParameters()[0]->isAutomatable());

    ListenerRecord record;
    instance->addListener (&record);
    // The meter moves every 10 ms by itself, so at least three changes arrive without any host
    // action, and lastIndex then points at the meter.
    EXPECT_TRUE (pumpUntil ([&] { return record.changes >= 3; }, 5000));
    EXPECT_EQ (record.lastIndex.load(), 1);

    // Writing its state takes the time asked for.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    // stateDelayMs=80 makes the save take at least that long; the check allows 5 ms of slack for
    // timer resolution.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 75.0);

    // Having taken a state, it reports its values again once it is switched on.
    struct Restarts final : juce::AudioProcessorListener
    {
        int programChanges = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.programChanged)
                ++programChanges;
        }
    } restarts;

    instance->removeListener (&record);
    // The instance is switched off before the state is loaded, so the next prepareToPlay is the
    // switch-on that should bring the echo.
    instance->releaseResources();
    instance->setStateInformation (state.getData(), (int) state.getSize());
    // Attached after setStateInformation, so the count below shows the state load itself reports
    // nothing.
    instance->addListener (&restarts);
    EXPECT_EQ (restarts.programChanges, 0);
    instance->prepareToPlay (48000.0, 256);
    // stateEcho=1 makes the first activation after a state load report exactly one program change.
    EXPECT_EQ (restarts.programChanges, 1);
    instance->releaseResources();
    instance->prepareToPlay (48000.0, 512);
    // A second activation with no new state in between must not report another change.
    EXPECT_EQ (restarts.programChanges, 1) << "only once per state taken";

    instance->removeListener (&restarts);
    instance.reset();
}

TEST (Fixtures, NonFiniteSamplesComeOnSchedule)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = freshFolder ("nonfinite");

    struct Case
    {
        const char* config;
        bool nan;
        int every;
    };

    // nanEveryBlock puts a NaN into every block. The inline config puts an infinity into every
    // third block, which is blocks 3 and 6 of the seven processed.
    for (const auto& c : { Case { configs::nanEveryBlock, true, 1 },
                           Case { "name=Spiky\nnonfinite=inf\nnonfiniteEvery=3\n", false, 3 } })
    {
        SCOPED_TRACE (c.config);
        auto instance = instantiateBundle (makeFixtureBundle (folder, c.nan ? "Nan" : "Inf", c.config));
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 16);

        for (int block = 1; block <= 7; ++block)
        {
            // A fresh buffer of 0.5 each time, so every block starts from known input.
            juce::AudioBuffer<float> buffer (2, 16);
            juce::MidiBuffer midi;
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 16);

            instance->processBlock (buffer, midi);
            const auto first = buffer.getSample (0, 0);

            // Only the first sample of channel 0 is ever replaced. The two checks below show that
            // the rest of the block passes through at unity.
            if (block % c.every == 0)
                EXPECT_TRUE (c.nan ? std::isnan (first) : std::isinf (first)) << "block " << block;
            else
                EXPECT_EQ (first, 0.5f) << "block " << block;

            EXPECT_EQ (buffer.getSample (0, 1), 0.5f);
            EXPECT_EQ (buffer.getSample (1, 0), 0.5f);
        }
    }
}

TEST (Fixtures, TailLengthIsReported)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = freshFolder ("tail");
    auto finite = instantiateBundle (makeFixtureBundle (folder, "Finite", "name=Finite\ntail=4800\n"));
    auto endless = instantiateBundle (makeFixtureBundle (folder, "Endless", "name=Endless\ntail=infinite\n"));
    ASSERT_NE (finite, nullptr);
    ASSERT_NE (endless, nullptr);

    finite->prepareToPlay (48000.0, 64);
    endless->prepareToPlay (48000.0, 64);
    // A tail given in samples is converted to seconds at the prepared rate: 4800 / 48000 = 0.1.
    EXPECT_DOUBLE_EQ (finite->getTailLengthSeconds(), 0.1);
    // tail=infinite is reported as an infinite number of seconds.
    EXPECT_TRUE (std::isinf (endless->getTailLengthSeconds()));
}

TEST (Fixtures, SidechainBusStartsDisabledAndCanBeEnabled)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle = makeFixtureBundle (freshFolder ("sidechain"), "Keyed", "name=Keyed\nsidechain=1\ngain=2\n");
    // The listing counts only the main bus's two channels, because the sidechain bus starts
    // disabled.
    EXPECT_EQ (describeBundle (bundle).front().numInputChannels, 2);

    auto instance = instantiateBundle (bundle);
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getBusCount (true), 2);
    EXPECT_FALSE (instance->getBus (true, 1)->isEnabled());
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);

    // Enabling every bus adds the sidechain's two channels, bringing the input to four.
    ASSERT_TRUE (instance->enableAllBuses());
    EXPECT_EQ (instance->getTotalNumInputChannels(), 4);

    instance->prepareToPlay (48000.0, 32);
    const auto input = ramp (4, 64);
    // The output has the two main channels only, and expectDelayedCopy compares just those two
    // against the first two input channels at gain 2.
    const auto output = processInBlocks (*instance, input, { 32 });
    ASSERT_EQ (output.getNumChannels(), 2);
    expectDelayedCopy (input, output, 0, 2.0f);
}

TEST (Fixtures, EditorOpensAtItsSize)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = freshFolder ("editor");
    auto plain = instantiateBundle (makeFixtureBundle (folder, "Plain", configs::gainTwo));
    auto withEditor = instantiateBundle (makeFixtureBundle (folder, "Windowed", "name=Windowed\neditor=400x300\n"));
    ASSERT_NE (plain, nullptr);
    ASSERT_NE (withEditor, nullptr);

    EXPECT_FALSE (plain->hasEditor());
    EXPECT_TRUE (withEditor->hasEditor());

    // createEditorIfNeeded hands the editor to the caller. The unique_ptr deletes it at the
    // explicit reset, which runs before the instance and the JUCE initialiser go away.
    std::unique_ptr<juce::AudioProcessorEditor> editor (withEditor->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    // The message loop runs for a while so that the window is actually shown before its size is
    // read.
    pumpFor (50);
    EXPECT_EQ (editor->getWidth(), 400);
    EXPECT_EQ (editor->getHeight(), 300);
    editor.reset();
}

TEST (Fixtures, ColouredEditorShowsItsColourAndAsksForANewSize)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = freshFolder ("coloured-editor");
    auto instance = instantiateBundle (makeFixtureBundle (folder, "Painted",
                                                          "name=Painted\neditor=300x200\neditorColour=ff8000\neditorResize=500x240@200\n"));
    ASSERT_NE (instance, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 300); // before the message loop runs the editor's timer
    // At (100, 100) a 300 x 200 editor covers screen pixels up to (400, 300), so (250, 200) lies
    // inside it while (550, 300) lies outside.
    editor->setTopLeftPosition (100, 100);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // Reading the screen needs the window painted, so the test waits for the opaque form of the
    // configured colour to appear.
    ASSERT_TRUE (pumpUntil ([] { return screenPixel ({ 250, 200 }) == juce::Colour (0xffff8000); }, 5000))
        << "seen: " << screenPixel ({ 250, 200 }).toString();

    // The editor asks for 500 x 240 from the host's run loop; JUCE's host follows it.
    ASSERT_TRUE (pumpUntil ([&] { return editor->getWidth() == 500; }, 5000));
    EXPECT_EQ (editor->getHeight(), 240);
    // At 500 x 240 the editor reaches (600, 340), so (550, 300) turning orange shows the window
    // really grew on screen and not only in its reported size.
    ASSERT_TRUE (pumpUntil ([] { return screenPixel ({ 550, 300 }) == juce::Colour (0xffff8000); }, 5000));

    editor.reset();
}

TEST (Fixtures, ThrowingCallsReachTheHostsCaller)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle = makeFixtureBundle (freshFolder ("throws"), "Throws",
                                           "name=Thrower\nthrowOn=getState,setState,process:3\nstateful=1\n");

    // Calls made while the host instantiates do not count: the instance comes up.
    auto instance = instantiateBundle (bundle);
    ASSERT_NE (instance, nullptr);

    juce::MemoryBlock state;
    // getState and setState throw on every call, and the exception comes out of the host's call as
    // std::runtime_error.
    EXPECT_THROW (instance->getStateInformation (state), std::runtime_error);
    const auto someState = wrapped (juce::MemoryBlock ("anything", 8));
    EXPECT_THROW (instance->setStateInformation (someState.getData(), (int) someState.getSize()), std::runtime_error);

    instance->prepareToPlay (48000.0, 32);
    juce::AudioBuffer<float> buffer (2, 32);
    juce::MidiBuffer midi;
    buffer.clear();
    EXPECT_NO_THROW (instance->processBlock (buffer, midi));
    EXPECT_NO_THROW (instance->processBlock (buffer, midi));
    // process:3 lets the first two blocks through and throws on the third; without throwOnce the
    // fourth throws too.
    EXPECT_THROW (instance->processBlock (buffer, midi), std::runtime_error);
    EXPECT_THROW (instance->processBlock (buffer, midi), std::runtime_error);
    instance->releaseResources();

    // A passing fault: the third block throws, the fourth plays.
    auto once = instantiateBundle (makeFixtureBundle (freshFolder ("throws-once"), "Once", "name=Once\nthrowOn=process:3\nthrowOnce=1\n"));
    ASSERT_NE (once, nullptr);
    once->prepareToPlay (48000.0, 32);
    EXPECT_NO_THROW (once->processBlock (buffer, midi));
    EXPECT_NO_THROW (once->processBlock (buffer, midi));
    EXPECT_THROW (once->processBlock (buffer, midi), std::runtime_error);
    // With throwOnce=1 only the third block throws, and processing carries on normally afterwards.
    EXPECT_NO_THROW (once->processBlock (buffer, midi));
    once->releaseResources();

    // setActive is not a call throwOn accepts, so the config is rejected when the bundle is built.
    EXPECT_THROW (makeFixtureBundle (freshFolder ("throws-bad"), "Bad", "name=Bad\nthrowOn=setActive\n"), std::invalid_argument);
}

//==============================================================================
TEST (Fixtures, InstantiateFailIsListedButDoesNotLoad)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = freshFolder ("fail");
    const auto bundle = makeFixtureBundle (folder, "Fail", configs::failsToInstantiate);
    const auto types = describeBundle (bundle);
    ASSERT_EQ (types.size(), 1u);
    EXPECT_EQ (types[0].name, "Dongle Verb");

    // Two attempts show that a failed instantiation can be repeated and reports an error each
    // time, not only the first time.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        juce::String error;
        EXPECT_EQ (instantiate (types[0], 48000.0, 512, &error), nullptr);
        EXPECT_TRUE (error.isNotEmpty());
    }

    EXPECT_EQ (describeBundle (bundle).size(), 1u); // still listed after the failed attempts

    // A class the factory refuses to create is not even listed, unless a manifest lists it.
    const auto refused = "name=Refused\ninstantiate=refuse\n";
    // Without a manifest, a class the factory refuses is not listed at all. With the manifest it
    // is listed but still fails to load.
    EXPECT_TRUE (describeBundle (makeFixtureBundle (folder, "Refused", refused)).empty());
    const auto listed = describeBundle (makeFixtureBundle (folder, "RefusedListed", refused, true));
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (instantiate (listed[0]), nullptr);
}

TEST (Fixtures, FaultsOnInstantiationHitOnlyRealInstances)
{
    const auto folder = freshFolder ("instance-faults");

    struct Case
    {
        const char* instantiate;
        bool dies, hangs;
    };

    // The crash and nocontroller cases must make the helper die, and the hang case must get it
    // killed. No case may print that the class loaded.
    for (const auto& c : { Case { "crash", true, false }, Case { "hang", false, true }, Case { "nocontroller", true, false } })
    {
        SCOPED_TRACE (c.instantiate);
        const auto bundle = makeFixtureBundle (folder, juce::String ("Faulty") + c.instantiate,
                                               juce::String ("name=Faulty\ninstantiate=") + c.instantiate);

        // Listing is harmless, in this process too.
        ASSERT_EQ (describeBundle (bundle).size(), 1u);

        // Instantiation runs in a separate helper process with a 60000 limit, so a crash or hang
        // cannot take down this test. The third argument is the output text passed for the hanging
        // case.
        const auto outcome = runTestHelper ({ "instantiate", bundle.getFullPathName() }, 60000,
                                            c.hangs ? "fixture: hanging" : "");
        EXPECT_EQ (outcome.killed, c.hangs) << outcome.output;
        if (c.dies)
        {
            // Dying means being ended by a signal, or exiting with a nonzero code.
            EXPECT_TRUE (outcome.signalled || (outcome.exited && outcome.exitCode != 0)) << outcome.output;
        }
        EXPECT_FALSE (outcome.output.contains ("loaded Faulty")) << outcome.output;
    }

    // A healthy two-class bundle has to load both classes in the helper and end cleanly, which
    // shows the helper itself works.
    const auto healthy = runTestHelper ({ "instantiate", makeFixtureBundle (folder, "Healthy", configs::twoClasses).getFullPathName() });
    EXPECT_TRUE (healthy.endedCleanly()) << healthy.output;
    EXPECT_TRUE (healthy.output.contains ("loaded Twin Reverb")) << healthy.output;
    EXPECT_TRUE (healthy.output.contains ("loaded Twin Echo")) << healthy.output;
}

TEST (Fixtures, CrashingAndHangingBundlesTakeTheirEnumeratorDown)
{
    const auto folder = freshFolder ("faults");

    // A healthy bundle enumerates in the helper and prints its class.
    const auto healthy = runTestHelper ({ "enumerate", makeFixtureBundle (folder, "Healthy", configs::gainTwo).getFullPathName() });
    EXPECT_TRUE (healthy.endedCleanly()) << healthy.output;
    EXPECT_TRUE (healthy.output.contains ("Gain Two")) << healthy.output;

    // Two kinds of crash while the bundle is enumerated; either way the helper is not killed but
    // ends uncleanly.
    for (auto* kind : { "crash", "segv" })
    {
        SCOPED_TRACE (kind);
        const auto bundle = makeFixtureBundle (folder, juce::String ("Crash") + kind,
                                               juce::String ("enumerate=") + kind + "\nname=Crashy Chorus\n");
        const auto outcome = runTestHelper ({ "enumerate", bundle.getFullPathName() });
        EXPECT_FALSE (outcome.killed);
        EXPECT_FALSE (outcome.endedCleanly()) << outcome.output;
        EXPECT_TRUE (outcome.signalled || outcome.exitCode != 0);
        // The fixture's marker line is printed before it crashes, and the class name never appears
        // because enumeration did not finish.
        EXPECT_TRUE (outcome.output.contains ("fixture: crashing")) << outcome.output;
        EXPECT_FALSE (outcome.output.contains ("Crashy Chorus")) << outcome.output;
    }

    const auto hang = makeFixtureBundle (folder, "Hang", configs::hangsOnEnumeration);
    // A hanging enumeration is killed by the runner and prints its marker, but never its class
    // name.
    const auto hung = runTestHelper ({ "enumerate", hang.getFullPathName() }, 60000, "fixture: hanging");
    EXPECT_TRUE (hung.killed);
    EXPECT_TRUE (hung.output.contains ("fixture: hanging")) << hung.output;
    EXPECT_FALSE (hung.output.contains ("Stuck Flanger")) << hung.output;
}

TEST (Fixtures, ManifestBundleOfACrashingModuleIsListedWithoutLoadingIt)
{
    const auto folder = freshFolder ("listed-faults");

    for (auto* config : { configs::crashesOnEnumeration, configs::hangsOnEnumeration })
    {
        SCOPED_TRACE (config);
        // The manifest lets these bundles be listed in this very process, because the crashing or
        // hanging binary is not loaded.
        const auto types = describeBundle (makeFixtureBundle (folder, "Listed", config, true));
        ASSERT_EQ (types.size(), 1u); // still alive: the binary was never loaded
        // Either class name is accepted, since the loop covers both configs.
        EXPECT_TRUE (types[0].name == "Crashy Chorus" || types[0].name == "Stuck Flanger");
    }
}

TEST (Fixtures, LibraryHasSeveralMakersAndFamilies)
{
    const auto bundles = makeFixtureLibrary (freshFolder ("library"));
    juce::StringArray makers, categories;

    // A bundle can describe several classes, so makers and categories are collected over every
    // description.
    for (auto& b : bundles)
        for (auto& d : describeBundle (b))
        {
            makers.addIfNotAlreadyThere (d.manufacturerName);
            categories.addIfNotAlreadyThere (d.category);
        }

    // The library has eight bundles from three makers, and each category appears only once across
    // all of them.
    EXPECT_EQ (bundles.size(), 8u);
    EXPECT_EQ (makers.size(), 3);
    EXPECT_EQ (categories.size(), 8);
}
