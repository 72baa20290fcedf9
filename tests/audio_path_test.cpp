// Audio through the hosted effect: full band, confined to bands with the others dry and
// latency-aligned, solo, mono effects, non-finite output and host blocks of any size.
#include <gtest/gtest.h>

#include <thread>

#include "dsp/BandSplitter.h"
#include "support/FixtureBundles.h"
#include "support/ProcessorHarness.h"

using namespace zorbel::test;

namespace
{
struct AudioPathTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScopedEnv noMatch { "ZORBEL_MATCH", "0" };
    ScopedEnv noFade { "ZORBEL_MATCH_FADE_MS", "0" };
    juce::File folder = freshFolder ("effects");
    std::unique_ptr<ZorbelProcessor> processor = makeProcessor();

    juce::PluginDescription effect (const juce::String& name, const char* config)
    {
        return fixtureEffect (folder, name, config);
    }

    // The whole signal through the same three bands Zorbel builds, summed with chosen gains
    // and each band delayed as asked.
    juce::AudioBuffer<float> reference (const juce::AudioBuffer<float>& input, int slope, const float gains[3], int delay = 0)
    {
        BandSplitter s;
        s.lowHz = 200.0f;
        s.highHz = 2000.0f;
        s.prepare (48000.0, input.getNumChannels());
        s.mode = slope;
        s.clearState();
        s.updateCoefficients();

        const auto n = input.getNumSamples();
        juce::AudioBuffer<float> low (input.getNumChannels(), n), mid (input.getNumChannels(), n), high (input.getNumChannels(), n);
        s.split (input, low, mid, high, n);

        juce::AudioBuffer<float> out (input.getNumChannels(), n + delay);
        out.clear();

        for (int c = 0; c < input.getNumChannels(); ++c)
        {
            out.addFrom (c, delay, low, c, 0, n, gains[0]);
            out.addFrom (c, delay, mid, c, 0, n, gains[1]);
            out.addFrom (c, delay, high, c, 0, n, gains[2]);
        }

        return out;
    }
};
} // namespace

TEST_F (AudioPathTest, GainEffectIsHeardAndEachInstallRaisesTheSerial)
{
    const auto gain = effect ("GainTwo", configs::gainTwo);
    prepare (*processor, 48000.0, 512);

    EXPECT_EQ (processor->getDisplayState().serial, 0);
    ASSERT_TRUE (rollTo (*processor, gain));
    EXPECT_EQ (processor->getDisplayState().serial, 1);
    EXPECT_EQ (processor->getDisplayState().title, "A zorbel occurred");
    EXPECT_EQ (processor->getDisplayState().pluginName, "Gain Two");

    const auto input = noise (2, 4096, 0.25f);
    const auto output = process (*processor, input, { 512 });

    // The first block fades in from silence; after it the effect's gain is all there is.
    for (int c = 0; c < 2; ++c)
        for (int i = 512; i < 4096; ++i)
            ASSERT_FLOAT_EQ (output.getSample (c, i), 2.0f * input.getSample (c, i)) << "at " << i;

    ASSERT_TRUE (rollTo (*processor, gain));
    EXPECT_EQ (processor->getDisplayState().serial, 2);
}

TEST_F (AudioPathTest, BandsOutsideTheMaskPassDryAndInStepWithTheEffectsLatency)
{
    const auto delayed = effect ("Latency256", configs::latency256);
    prepare (*processor, 48000.0, 512);
    ASSERT_TRUE (rollTo (*processor, delayed));
    EXPECT_EQ (processor->getLatencySamples(), 256);

    for (int slopeDb : { 6, 12, 24 })
    {
        SCOPED_TRACE (slopeDb);
        processor->setBands (200.0f, 2000.0f, 2, slopeDb);
        EXPECT_EQ (ZorbelProcessorTestAccess::dryDelaySamples (*processor), 256);

        const auto input = noise (2, 8192, 0.25f, slopeDb);
        const auto output = process (*processor, input, { 512 });

        const float unity[] = { 1.0f, 1.0f, 1.0f };
        const auto expected = reference (input, slopeDb == 6 ? 0 : (slopeDb == 12 ? 1 : 2), unity, 256);

        // Low and high are dry but delayed by 256 samples, the mid band went through the effect:
        // together they are the splitter's flat sum, 256 samples late. (The first block fades in.)
        EXPECT_LT (maxDifference (output, 512, expected, 512, 2, 8192 - 512), 1.0e-5f);
    }
}

TEST_F (AudioPathTest, OnlyTheMaskedBandsGoThroughTheEffect)
{
    const auto gain = effect ("GainTwo", configs::gainTwo);
    prepare (*processor, 48000.0, 256);
    ASSERT_TRUE (rollTo (*processor, gain));

    struct Case { int mask; float gains[3]; };
    const Case cases[] = { { 2, { 1, 2, 1 } }, { 5, { 2, 1, 2 } }, { 1, { 2, 1, 1 } }, { 4, { 1, 1, 2 } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mask);
        processor->setBands (200.0f, 2000.0f, c.mask, 24);

        const auto input = noise (2, 4096, 0.2f, c.mask);
        const auto output = process (*processor, input, { 256 });
        const auto expected = reference (input, 2, c.gains);

        EXPECT_LT (maxDifference (output, 256, expected, 256, 2, 4096 - 256), 1.0e-5f);
    }
}

TEST_F (AudioPathTest, SoloPlaysOneBandFromTheSplitterAsLateAsTheEffect)
{
    // The soloed band does not go through the effect, but it is heard where the host expects the
    // effect's output: as late as the latency it was told.
    const auto delayed = effect ("Latency256", configs::latency256);
    prepare (*processor, 48000.0, 256);
    ASSERT_TRUE (rollTo (*processor, delayed));
    processor->setBands (200.0f, 2000.0f, 5, 24);
    process (*processor, noise (2, 256), { 256 }); // past the fade-in of the new band layout

    // The level match pauses while a band is soloed: it would trim the band to the input's level.
    processor->setMatchEnabled (true);

    for (int band = 1; band <= 3; ++band)
    {
        SCOPED_TRACE (band);
        processor->setSoloBand (band);
        EXPECT_EQ (processor->getBandInfo().solo, band);

        const auto input = noise (2, 2048, 0.2f, band);
        const auto output = process (*processor, input, { 256 });

        float gains[] = { 0, 0, 0 };
        gains[band - 1] = 1.0f;
        EXPECT_LT (maxDifference (output, 0, reference (input, 2, gains, 256), 0, 2, 2048), 1.0e-5f);
        EXPECT_EQ (processor->getMatchInfo().state, (int) Off);
    }

    for (int notABand : { 5, -1, 0 })
    {
        processor->setSoloBand (notABand);
        EXPECT_EQ (processor->getBandInfo().solo, 0);
    }
}

TEST_F (AudioPathTest, MonoEffectFeedsBothSidesFromTheLeftChannel)
{
    const auto mono = effect ("MonoCrusher", configs::monoOnly);
    prepare (*processor, 48000.0, 256);
    ASSERT_TRUE (rollTo (*processor, mono));

    const auto input = noise (2, 2048, 0.2f);

    for (int mask : { 7, 2 })
    {
        SCOPED_TRACE (mask);
        processor->setBands (200.0f, 2000.0f, mask, 24);
        const auto output = process (*processor, input, { 256 });

        // Both sides carry the same effect output; in the band path each side adds its own dry bands.
        const float dryGains[] = { 1.0f, 0.0f, 1.0f };
        const auto dry = reference (input, 2, dryGains);

        for (int i = 256; i < 2048; ++i)
        {
            const auto sideDifference = mask == 7 ? 0.0f : dry.getSample (0, i) - dry.getSample (1, i);
            ASSERT_NEAR (output.getSample (0, i) - output.getSample (1, i), sideDifference, 1.0e-5f);
        }

        if (mask == 7)
        {
            for (int i = 256; i < 2048; ++i)
                ASSERT_FLOAT_EQ (output.getSample (0, i), input.getSample (0, i));
        }
    }
}

TEST_F (AudioPathTest, NonFiniteOutputIsDroppedAndLoggedFromTheMessageThread)
{
    const auto broken = effect ("BrokenExciter", configs::nanEveryBlock);
    prepare (*processor, 48000.0, 256);
    ASSERT_TRUE (rollTo (*processor, broken));

    const auto input = noise (2, 1024, 0.2f);
    const auto output = process (*processor, input, { 256 });

    for (int c = 0; c < 2; ++c)
        for (int i = 256; i < 1024; ++i)
            ASSERT_FLOAT_EQ (output.getSample (c, i), input.getSample (c, i));

    const auto line = juce::String ("[msg ] match: \"Broken Exciter\" returned a non-finite sample - block dropped, input passed through");
    EXPECT_TRUE (pumpUntil ([&] { return readText (zorbelLogFile()).contains (line); }, 5000));
    EXPECT_FALSE (readText (zorbelLogFile()).contains ("[work] match:"));
}

TEST_F (AudioPathTest, BlocksOfAnySizeKeepTheEffectsTimeContinuous)
{
    const auto slap = effect ("SlapDelay", configs::delay100);
    prepare (*processor, 48000.0, 512);
    ASSERT_TRUE (rollTo (*processor, slap));

    const auto input = noise (2, 20000, 0.3f);
    const auto output = process (*processor, input, { 1, 17, 64, 512, 300, 512, 3 });

    // After the first block's fade-in the output is the input 100 samples late, with no gaps.
    EXPECT_LT (maxDifference (output, 612, input, 512, 2, 20000 - 612), 1.0e-6f);
}

TEST_F (AudioPathTest, BlockLongerThanPreparedPassesWithoutTheEffect)
{
    const auto gain = effect ("GainTwo", configs::gainTwo);
    prepare (*processor, 48000.0, 512);
    ASSERT_TRUE (rollTo (*processor, gain));
    process (*processor, noise (2, 512), { 512 });

    const auto input = noise (2, 1024, 0.2f, 7);
    const auto output = process (*processor, input, { 1024 });
    EXPECT_EQ (maxDifference (output, 0, input, 0, 2, 1024), 0.0f);
}

TEST_F (AudioPathTest, DryFallbacksComeOutAsLateAsTheEffect)
{
    // The host is told 256 samples of latency. The effect's output is the input that much late,
    // and so must be every block it does not give: every third one holds a NaN, and others are
    // bypassed by the host, arrive while the lock is busy, or are longer than prepared.
    const auto late = effect ("LateBreaker", "name=Late Breaker\nlatency=256\nnonfinite=nan\nnonfiniteEvery=3\n");
    prepare (*processor, 48000.0, 512);
    ASSERT_TRUE (rollTo (*processor, late));
    ASSERT_EQ (processor->getLatencySamples(), 256);

    enum Way { processed, bypassed, busy, tooLong };
    const Way ways[] = { processed, processed, processed, bypassed, processed, busy, processed, tooLong, processed, processed, processed };

    const auto input = noise (2, 512 * 12, 0.25f);
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    std::vector<juce::Range<int>> unheard; // samples the effect itself did not get

    int start = 0;
    for (const auto way : ways)
    {
        const auto length = way == tooLong ? 1024 : 512;
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, length);

        if (way == processed || way == tooLong)
        {
            processor->processBlock (block, midi);
        }
        else if (way == bypassed)
        {
            processor->processBlockBypassed (block, midi);
        }
        else
        {
            const juce::ScopedLock sl (ZorbelProcessorTestAccess::callbackLock (*processor));
            std::thread audio ([&] { processor->processBlock (block, midi); });
            audio.join();
        }

        if (way != processed)
            unheard.push_back ({ start, start + length });

        start += length;
    }

    // After the first block's fade-in, every sample is the input 256 samples earlier, except where
    // the effect itself still plays what it heard before a block it missed.
    for (int i = 512; i < start; ++i)
    {
        const auto stale = std::any_of (unheard.begin(), unheard.end(), [i] (juce::Range<int> r)
        {
            return i >= r.getEnd() && i < r.getEnd() + 256;
        });

        if (! stale)
        {
            ASSERT_EQ (maxDifference (output, i, input, i - 256, 2, 1), 0.0f) << "at " << i;
        }
    }
}

TEST_F (AudioPathTest, AnEffectWithoutOutputsPassesTheInputAsLateAsItsLatency)
{
    // The host is told the effect's 256 samples; the effect gives nothing back, so the input
    // is what is heard, and it must come as late as the host was told.
    const auto sink = effect ("Sink", "name=Sink\noutputs=none\nlatency=256\n");
    prepare (*processor, 48000.0, 512);
    ASSERT_TRUE (rollTo (*processor, sink));
    ASSERT_EQ (processor->getLatencySamples(), 256);

    for (const auto mask : { 7, 2 })
    {
        SCOPED_TRACE (mask == 7 ? "every band" : "the mid band");
        processor->setBands (200.0f, 2000.0f, mask, 24);
        const auto input = noise (2, 512 * 6, 0.25f, mask);
        const auto output = process (*processor, input, { 512 });

        // After the first block's fade-in.
        EXPECT_EQ (maxDifference (output, 512, input, 512 - 256, 2, 512 * 5), 0.0f);
    }
}

TEST_F (AudioPathTest, BusyLockPassesTheBlockUntouched)
{
    const auto gain = effect ("GainTwo", configs::gainTwo);
    prepare (*processor, 48000.0, 512);
    ASSERT_TRUE (rollTo (*processor, gain));

    const auto input = noise (2, 512, 0.2f);
    juce::AudioBuffer<float> output;

    {
        // Held by another thread: the audio thread must not wait for it.
        const juce::ScopedLock sl (ZorbelProcessorTestAccess::callbackLock (*processor));
        std::thread audio ([&] { output = process (*processor, input, { 512 }); });
        audio.join();
    }

    EXPECT_EQ (maxDifference (output, 0, input, 0, 2, 512), 0.0f);
}

TEST_F (AudioPathTest, SetBandsClampsLogsAndIgnoresTinyChanges)
{
    int changes = 0;
    struct Counter : juce::ChangeListener
    {
        int& count;
        explicit Counter (int& c) : count (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter (changes);
    processor->addChangeListener (&counter);

    processor->setBands (100.0f, 80.0f, 5, 10);
    auto info = processor->getBandInfo();
    EXPECT_EQ (info.mask, 5);
    EXPECT_EQ (info.slopeDb, 12);
    EXPECT_FLOAT_EQ (info.lowHz, 100.0f);
    EXPECT_FLOAT_EQ (info.highHz, 80.0f);

    processor->setBands (100.0f, 80.0f, 0, 30);
    EXPECT_EQ (processor->getBandInfo().mask, 7);
    EXPECT_EQ (processor->getBandInfo().slopeDb, 24);

    pumpFor (50);
    const auto before = changes;
    const auto tiny = std::nextafter (100.0f, 200.0f); // one step of a float: a real change, far below the tolerance
    ASSERT_NE (tiny, 100.0f);
    processor->setBands (tiny, 80.0f, 7, 24);
    pumpFor (50);
    EXPECT_EQ (changes, before);
    EXPECT_EQ (processor->getBandInfo().lowHz, 100.0f);

    processor->setBands (100.01f, 80.0f, 7, 24);
    pumpFor (50);
    EXPECT_GT (changes, before);
    EXPECT_EQ (processor->getBandInfo().lowHz, 100.01f);

    const auto log = readText (zorbelLogFile());
    EXPECT_TRUE (log.contains ("bands: the plug-in is on low high (100 / 80 Hz, 10 dB)"));
    EXPECT_TRUE (log.contains ("bands: the plug-in is on every band"));

    processor->removeChangeListener (&counter);
}

TEST_F (AudioPathTest, LatencyChangeOfTheEffectIsTakenOverAndRealignsTheDryBands)
{
    const auto lookahead = effect ("Lookahead", configs::latencyParam);
    prepare (*processor, 48000.0, 512);
    ASSERT_TRUE (rollTo (*processor, lookahead));
    EXPECT_EQ (processor->getLatencySamples(), 64);
    processor->setBands (200.0f, 2000.0f, 2, 24);

    auto* hosted = processor->getHostedPluginForEditor();
    juce::AudioProcessorParameter* latency = nullptr;
    for (auto* parameter : hosted->getParameters())
        if (parameter->getName (64) == "latency")
            latency = parameter;
    ASSERT_NE (latency, nullptr);

    latency->setValueNotifyingHost (0.5f); // 512 of 1024 samples
    EXPECT_TRUE (pumpUntil ([&] { return processor->getLatencySamples() == 512; }, 5000));
    EXPECT_EQ (ZorbelProcessorTestAccess::dryDelaySamples (*processor), 512);
}
