// The processor's parts on their own, without a host, a processor or the message loop: the band
// router's routing, the level matcher's state machine, the hosted slot's guarded audio calls and
// the project's state.
#include <gtest/gtest.h>

#include "processor/BandRouter.h"
#include "processor/HostedSlot.h"
#include "processor/LevelMatcher.h"
#include "processor/ProjectState.h"
#include "support/ProcessorHarness.h"
#include "support/TestEffect.h"
#include "support/TestSupport.h"

using namespace zorbel::test;

namespace
{
juce::AudioBuffer<float> filled (int channels, int samples, float value)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);

    return buffer;
}

juce::AudioBuffer<float> impulses (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    buffer.clear();

    for (int c = 0; c < channels; ++c)
        for (int i = c; i < samples; i += 17)
            buffer.setSample (c, i, i % 2 == 0 ? 0.5f : -0.25f);

    return buffer;
}
} // namespace

TEST (BandRouterPart, EveryConfinementOfAnEffectThatChangesNothingGivesTheInputBack)
{
    // At 6 dB per octave the three bands sum back to the input: an effect that passes its bands
    // through, plus the bands that bypass it, is the input whatever is confined.
    zorbel::BandRouter router;
    router.prepare (48000.0, 256, 2, 0);
    EXPECT_FALSE (router.splitsBlock (256));
    EXPECT_EQ (router.getBufferChannels(), 0);

    for (int mask = 1; mask <= 6; ++mask)
    {
        SCOPED_TRACE (mask);
        EXPECT_EQ (router.set (200.0f, 2000.0f, mask, 0), zorbel::BandRouter::Change::topology);
        ASSERT_TRUE (router.splitsBlock (256));

        const auto input = impulses (2, 256);
        juce::AudioBuffer<float> output (input);
        const auto& toEffect = router.split (input, 256);
        const juce::AudioBuffer<float> effectOutput (toEffect);

        EXPECT_TRUE (router.mix (output, effectOutput, 2, 256));
        EXPECT_LT (maxDifference (output, 0, input, 0, 2, 256), 1.0e-5f);
    }
}

TEST (BandRouterPart, SettingsSoloAndTheDryBandsDelay)
{
    zorbel::BandRouter router;
    router.prepare (48000.0, 64, 2, 32);

    EXPECT_EQ (router.set (200.0f, 2000.0f, 7, 2), zorbel::BandRouter::Change::none);
    EXPECT_EQ (router.getDryDelay(), 0);

    EXPECT_EQ (router.set (200.0f, 2000.0f, 5, 2), zorbel::BandRouter::Change::topology);
    EXPECT_EQ (router.getDryDelay(), 32);
    EXPECT_EQ (router.getBufferChannels(), 2);
    EXPECT_EQ (router.describe (18), "low high (200 / 2000 Hz, 18 dB)");

    EXPECT_EQ (router.set (300.0f, 2000.0f, 5, 2), zorbel::BandRouter::Change::crossovers);
    EXPECT_EQ (router.getInfo().lowHz, 300.0f);
    EXPECT_EQ (router.getInfo().slopeDb, 24);

    EXPECT_EQ (router.set (300.0f, 2000.0f, 7, 1), zorbel::BandRouter::Change::topology);
    EXPECT_EQ (router.describe (12), "every band");
    EXPECT_EQ (router.getBufferChannels(), 0);

    // A soloed band alone is heard (no processed sound), held back as the effect's output is.
    EXPECT_TRUE (router.setSolo (2));
    EXPECT_FALSE (router.setSolo (2));
    router.resize();
    ASSERT_TRUE (router.splitsBlock (64));

    const auto input = filled (2, 64, 0.5f);
    juce::AudioBuffer<float> output (input);
    router.split (input, 64);
    const auto silence = filled (2, 64, 0.0f);
    EXPECT_FALSE (router.mix (output, silence, 2, 64));
    EXPECT_EQ (output.getMagnitude (0, 32), 0.0f) << "the soloed band comes 32 samples late";

    EXPECT_TRUE (router.setSolo (9));
    EXPECT_EQ (router.getSolo(), 0);
}

TEST (LevelMatcherPart, MeasuresHoldsStandsStillWhileSoloedAndGuardsOnlyTheEffectsOutput)
{
    ScopedEnv window ("ZORBEL_MATCH_WINDOW_MS", "100");
    ScopedEnv fade ("ZORBEL_MATCH_FADE_MS", "0");
    int changes = 0;
    zorbel::LevelMatcher matcher ([&changes] { ++changes; });
    ASSERT_TRUE (matcher.isEnabled());

    zorbel::LevelMatcher::Block effect;
    effect.inputPeak = 0.25f;
    effect.sampleRate = 48000.0;
    effect.processed = true;

    // The effect doubles its input: after the 100 ms window a trim of -6 dB is held, reached
    // within a second.
    matcher.restart();

    for (int block = 0; block < 100; ++block)
    {
        auto buffer = filled (2, 480, 0.5f);
        matcher.apply (buffer, 480, effect);
    }

    EXPECT_EQ (matcher.getInfo().state, (int) Held);
    EXPECT_NEAR (matcher.getInfo().trimDb, -6.02f, 0.1f);

    // While a band is soloed the match stands still: nothing is trimmed, and it reads as off.
    auto soloed = effect;
    soloed.soloed = true;
    soloed.processed = false;

    for (int block = 0; block < 20; ++block)
    {
        auto buffer = filled (2, 480, 0.5f);
        matcher.apply (buffer, 480, soloed);
    }

    EXPECT_EQ (matcher.getInfo().state, (int) Off);
    EXPECT_NEAR (matcher.getInfo().trimDb, 0.0f, 0.01f);

    // Switched off, the effect's output is still held under the ceiling and cleared of what is
    // not a number; what passes dry is left as it is.
    matcher.setEnabled (false);

    auto loud = filled (2, 480, 3.0f);
    loud.setSample (1, 7, std::numeric_limits<float>::quiet_NaN());
    matcher.apply (loud, 480, effect);
    EXPECT_EQ (loud.getMagnitude (0, 0, 480), 2.0f);
    EXPECT_EQ (loud.getSample (1, 7), 0.0f);

    auto dry = filled (2, 480, 3.0f);
    auto passed = effect;
    passed.processed = false;
    matcher.apply (dry, 480, passed);
    EXPECT_EQ (dry.getMagnitude (0, 480), 3.0f);
}

TEST (HostedSlotPart, AnEffectThatThrowsOrWritesNonsenseIsNotHeardAndAThrowStopsIt)
{
    struct Case
    {
        const char* what;
        bool throws, nan;
        zorbel::HostedSlot::Outcome outcome;
        bool playsOn;
    };

    const Case cases[] = {
        { "plays", false, false, zorbel::HostedSlot::Outcome::played, true },
        { "throws", true, false, zorbel::HostedSlot::Outcome::threw, false },
        { "writes NaN", false, true, zorbel::HostedSlot::Outcome::nonFinite, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        TestEffectSpec spec;
        spec.gain = 0.5f;
        spec.throwInBlock = c.throws ? 1 : 0;
        spec.nanOutput = c.nan;

        juce::PluginDescription description;
        description.name = "Part Effect";

        zorbel::HostedSlot slot;
        EXPECT_EQ (slot.swap (std::make_unique<TestEffect> (spec), description, 256), nullptr);
        slot.prepare (48000.0, 256, juce::AudioChannelSet::stereo(), nullptr, false);
        ASSERT_TRUE (slot.canPlay (256));
        EXPECT_FALSE (slot.canPlay (257));

        const auto input = filled (2, 256, 0.5f);
        juce::MidiBuffer midi;
        EXPECT_EQ (slot.play (input, 256, midi, nullptr), c.outcome);
        EXPECT_EQ (slot.canPlay (256), c.playsOn);

        if (c.outcome == zorbel::HostedSlot::Outcome::played)
        {
            juce::AudioBuffer<float> output (2, 256);
            slot.writeOutput (output, slot.getOutputChannels(), 256);
            EXPECT_FLOAT_EQ (output.getMagnitude (0, 256), 0.25f);
        }

        // Why it stopped is told once.
        EXPECT_EQ (slot.takeStopReason().has_value(), c.throws);
        EXPECT_FALSE (slot.takeStopReason().has_value());

        zorbel::HostedSlot::letGo (slot.takeOut(), description.name, true);
        EXPECT_EQ (slot.get(), nullptr);
        EXPECT_FALSE (slot.canPlay (1));
    }
}

TEST (ProjectStatePart, TheUsersEffectIsKeptUntilAnEffectOfTheirsIsInstalled)
{
    juce::PluginDescription saved;
    saved.name = "Saved Verb";
    saved.fileOrIdentifier = "/vst3/Saved.vst3";
    juce::MemoryBlock state ("abc", 3);

    zorbel::ProjectState project;
    EXPECT_FALSE (project.keptEffect().has_value());

    project.queueRestore (saved, state);
    ASSERT_TRUE (project.hasPendingRestore());

    // While the restore is on its way nothing replaces the kept effect.
    project.effectInstalled (false);
    project.projectHoldsNoEffect();
    ASSERT_TRUE (project.keptEffect().has_value());

    const auto restore = project.takeRestore();
    ASSERT_TRUE (restore.has_value());
    EXPECT_EQ (restore->first.name, "Saved Verb");
    EXPECT_EQ (restore->second, state);
    EXPECT_FALSE (project.hasPendingRestore());

    // A stand-in keeps it too; the user's own effect ends it.
    project.effectInstalled (true);
    ASSERT_TRUE (project.keptEffect().has_value());
    EXPECT_EQ (project.keptEffect()->second, state);
    project.effectInstalled (false);
    EXPECT_FALSE (project.keptEffect().has_value());

    // A roll drops a queued restore, but keeps the effect until one is installed.
    project.queueRestore (saved, state);
    project.dropRestore();
    EXPECT_FALSE (project.hasPendingRestore());
    EXPECT_TRUE (project.keptEffect().has_value());
    project.projectHoldsNoEffect();
    EXPECT_FALSE (project.keptEffect().has_value());
}

TEST (ProjectStatePart, AProjectReadsBackAsWrittenAndZorbelNeverRestoresItself)
{
    juce::PluginDescription effect;
    effect.name = "Saved Verb";
    effect.pluginFormatName = "VST3";
    effect.fileOrIdentifier = "/vst3/Saved.vst3";

    BandInfo bands;
    bands.lowHz = 150.0f;
    bands.highHz = 3000.0f;
    bands.mask = 2;
    bands.slopeDb = 12;

    juce::MemoryBlock written;
    zorbel::ProjectState::write (false, bands, effect, juce::MemoryBlock ("state", 5), written);

    const auto read = zorbel::ProjectState::read (written.getData(), (int) written.getSize());
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->matchOn, std::optional<bool> (false));
    ASSERT_TRUE (read->bands.has_value());
    EXPECT_EQ (read->bands->lowHz, 150.0f);
    EXPECT_EQ (read->bands->highHz, 3000.0f);
    EXPECT_EQ (read->bands->mask, 2);
    EXPECT_EQ (read->bands->slopeDb, 12);
    ASSERT_TRUE (read->effect.has_value());
    EXPECT_EQ (read->effect->name, "Saved Verb");
    EXPECT_EQ (read->effectState, juce::MemoryBlock ("state", 5));

    effect.fileOrIdentifier = "/home/u/.vst3/Zorbel.vst3";
    zorbel::ProjectState::write (true, bands, effect, {}, written);
    const auto itself = zorbel::ProjectState::read (written.getData(), (int) written.getSize());
    ASSERT_TRUE (itself.has_value());
    EXPECT_FALSE (itself->effect.has_value());

    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHER_STATE"), foreign);
    EXPECT_FALSE (zorbel::ProjectState::read (foreign.getData(), (int) foreign.getSize()).has_value());
}
