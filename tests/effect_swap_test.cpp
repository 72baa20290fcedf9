// One hosted effect swapped for the next while an audio thread runs: the previous effect plays
// on while the next one prepares, and the next one is prepared for what the host last asked.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/FixtureBundles.h"
#include "support/ProcessorHarness.h"

using namespace zorbel::test;

namespace
{
constexpr float level = 0.25f;

/** A fixture effect whose switching on takes 200 ms, as one that allocates large buffers does. */
constexpr const char* slowToPrepare =
    "vendor=Maker Z\nname=Slow Verb\nsubcategories=Fx|Reverb\ngain=0.5\nprepareDelayMs=200\n";

enum class Heard { previous, next, dry, other };

/** Milliseconds since local midnight: the clock of the log's time stamps. */
juce::int64 msOfDay (const juce::Time& t)
{
    return ((t.getHours() * 60 + t.getMinutes()) * 60 + t.getSeconds()) * 1000LL + t.getMilliseconds();
}

/** Feeds the processor a steady level in blocks of its own, one per block period as an audio
    device does, and notes what each block came out as: through the previous effect (gain 2),
    through the next one (gain 0.5), or dry. */
class AudioThread
{
public:
    struct Block
    {
        juce::int64 atMs;   // msOfDay when it came out
        Heard heard;
    };

    AudioThread (ZorbelProcessor& p, int blockSize, double sampleRate)
        : thread ([this, &p, blockSize, sampleRate] { run (p, blockSize, sampleRate); })
    {
    }

    ~AudioThread()  { stop(); }

    int heard (Heard h) const  { return counts[(size_t) h].load(); }

    std::vector<Block> stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();

        return blocks;
    }

private:
    void run (ZorbelProcessor& p, int blockSize, double sampleRate)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> (blockSize / sampleRate));
        auto due = std::chrono::steady_clock::now();

        while (running)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, blockSize);

            p.processBlock (buffer, midi);

            // The block's last sample: a block the level match fades in is whole by then.
            const auto out = buffer.getSample (0, blockSize - 1);
            const auto near = [out] (float gain) { return std::abs (out - gain * level) < 1.0e-4f; };
            const auto h = near (2.0f) ? Heard::previous : near (0.5f) ? Heard::next : near (1.0f) ? Heard::dry : Heard::other;

            blocks.push_back ({ msOfDay (juce::Time::getCurrentTime()), h });
            ++counts[(size_t) h];

            due += period;
            std::this_thread::sleep_until (due);
        }
    }

    std::atomic<bool> running { true };
    std::array<std::atomic<int>, 4> counts {};
    std::vector<Block> blocks;
    std::thread thread;
};

struct EffectSwapTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScopedEnv noMatch { "ZORBEL_MATCH", "0" };
    ScopedEnv noFade { "ZORBEL_MATCH_FADE_MS", "0" };
    juce::File folder = freshFolder ("effects");
    std::unique_ptr<ZorbelProcessor> processor = makeProcessor();

    static juce::String log() { return readText (zorbelLogFile()); }

    /** The time stamp (msOfDay) of the first log line from `from` on that holds `text`, and
        where that line ends; -1 when there is none. */
    static std::pair<juce::int64, int> logLineTime (const juce::String& text, int from = 0)
    {
        const auto all = log();
        const auto at = all.indexOf (from, text);

        if (at < 0)
            return { -1, -1 };

        const auto start = all.substring (0, at).lastIndexOfChar ('\n') + 1;
        const auto stamp = all.substring (start, start + 12);   // HH:MM:SS.mmm
        const auto ms = ((stamp.substring (0, 2).getIntValue() * 60 + stamp.substring (3, 5).getIntValue()) * 60
                         + stamp.substring (6, 8).getIntValue()) * 1000LL + stamp.substring (9, 12).getIntValue();
        return { ms, at + text.length() };
    }
};
} // namespace

TEST_F (EffectSwapTest, ThePreviousEffectPlaysOnWhileTheNextOnePrepares)
{
    const auto previous = fixtureEffect (folder, "GainTwo", configs::gainTwo);
    const auto next = fixtureEffect (folder, "SlowVerb", slowToPrepare);

    prepare (*processor, 48000.0, 128);
    ASSERT_TRUE (rollTo (*processor, previous));

    AudioThread audio (*processor, 128, 48000.0);
    ASSERT_TRUE (pumpUntil ([&] { return audio.heard (Heard::previous) >= 20; }));

    ASSERT_TRUE (rollTo (*processor, next));
    ASSERT_TRUE (pumpUntil ([&] { return audio.heard (Heard::next) >= 20; }));
    const auto blocks = audio.stop();

    // The preparation the installation logs around (a millisecond in from each end, for the
    // log's resolution).
    const auto [begun, afterBegin] = logLineTime ("install: prepareToPlay \"Slow Verb\"");
    const auto [ended, afterEnd] = logLineTime ("install: prepareToPlay ok", afterBegin);
    ASSERT_GE (begun, 0);
    ASSERT_GE (ended, 0);

    if (ended < begun)
        GTEST_SKIP() << "the preparation went past midnight";

    int throughPrevious = 0, dry = 0, other = 0;

    for (const auto& block : blocks)
    {
        if (block.atMs <= begun + 1 || block.atMs >= ended - 1)
            continue;

        throughPrevious += block.heard == Heard::previous ? 1 : 0;
        dry += block.heard == Heard::dry ? 1 : 0;
        other += block.heard == Heard::other || block.heard == Heard::next ? 1 : 0;
    }

    int dryInAll = 0;
    for (const auto& block : blocks)
        dryInAll += block.heard == Heard::dry ? 1 : 0;

    std::cout << "while the next effect prepared (" << (ended - begun) << " ms): " << throughPrevious
              << " block(s) of 128 through the previous effect, " << dry << " dry, " << other
              << " other; dry in the whole run: " << dryInAll << " of " << blocks.size() << std::endl;

    EXPECT_GT (throughPrevious, 0);
    EXPECT_EQ (dry, 0);
    EXPECT_EQ (other, 0);
}

TEST_F (EffectSwapTest, AHostPreparingAgainMeanwhileIsFollowedByTheNextEffect)
{
    // The host prepares Zorbel for another rate and block size from a thread of its own while
    // the next effect prepares for the old ones.
    const auto next = fixtureEffect (folder, "SlowVerb", slowToPrepare);
    prepare (*processor, 48000.0, 512);

    std::atomic<bool> giveUp { false }, hostDone { false };
    std::thread host ([&]
    {
        while (! giveUp && ! log().contains ("install: prepareToPlay \"Slow Verb\""))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        processor->setRateAndBufferSizeDetails (44100.0, 256);
        processor->prepareToPlay (44100.0, 256);
        hostDone = true;
    });

    const auto rolled = rollTo (*processor, next);
    giveUp = true;

    // A hosted VST3 is prepared on the message thread: keep it turning until the host is done.
    pumpUntil ([&] { return hostDone.load(); }, 20000);
    host.join();
    ASSERT_TRUE (rolled);

    // The host's call may have waited for the installation to end, but whichever came first,
    // the effect heard is prepared for what the host asked last.
    auto* hosted = processor->getHostedPluginForEditor();
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (hosted->getSampleRate(), 44100.0);
    EXPECT_EQ (hosted->getBlockSize(), 256);

    const auto input = noise (2, 256 * 8, level);
    const auto output = process (*processor, input, { 256 });

    // After the first block's fade-in, the effect's gain is all there is.
    for (int c = 0; c < 2; ++c)
        for (int i = 256; i < input.getNumSamples(); ++i)
            ASSERT_FLOAT_EQ (output.getSample (c, i), 0.5f * input.getSample (c, i)) << "at " << i;
}
