// The host's saved state: what is written, what is restored, and what no damaged or hostile
// project can do to the processor or to the user's saved effect.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "processor/SavedStateRules.h"
#include "support/CatalogueTestSupport.h"
#include "support/FixtureBundles.h"
#include "support/HostileText.h"
#include "support/ProcessorHarness.h"

using namespace zorbel::test;

namespace
{
struct SavedStateTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder = freshFolder ("effects");

    juce::PluginDescription effect (const juce::String& name, const char* config)
    {
        return fixtureEffect (folder, name, config);
    }

    static juce::MemoryBlock save (ZorbelProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    static std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
    {
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    static juce::MemoryBlock blobOf (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    static void restore (ZorbelProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    /** The saved state of a project whose processor hosts the given effect. */
    static juce::MemoryBlock projectWith (const juce::PluginDescription& effect)
    {
        auto processor = makeProcessor();
        EXPECT_TRUE (rollTo (*processor, effect));
        return save (*processor);
    }

    static bool settled (ZorbelProcessor& p)
    {
        return pumpUntil ([&p] { return ! p.isBusy(); }, 20000);
    }
};
} // namespace

TEST (SavedStateRules, MaskSlopeAndOwnBundle)
{
    const std::pair<int, int> masks[] = { { 0, 7 }, { 12, 4 }, { 13, 5 }, { 7, 7 }, { -1, 7 }, { 2, 2 } };
    for (auto [saved, expected] : masks)
        EXPECT_EQ (zorbel::state::maskFrom (saved), expected) << saved;

    const std::pair<int, int> slopes[] = { { 8, 1 }, { 18, 2 }, { 0, 0 }, { -3, 0 }, { 6, 0 }, { 12, 1 }, { 13, 2 }, { 24, 2 } };
    for (auto [saved, expected] : slopes)
        EXPECT_EQ (zorbel::state::slopeIndexFrom (saved), expected) << saved;

    EXPECT_TRUE (zorbel::state::isZorbelBundle ("/usr/lib/vst3/Zorbel.vst3"));
    EXPECT_TRUE (zorbel::state::isZorbelBundle ("C:\\VST3\\ZORBEL.VST3\\Contents\\x86_64-win\\Zorbel.vst3"));
    EXPECT_TRUE (zorbel::state::isZorbelBundle ("/home/me/.vst3/zorbel.vst3/Contents"));
    EXPECT_FALSE (zorbel::state::isZorbelBundle ("/usr/lib/vst3/NotZorbel2.vst3"));
}

TEST (SavedStateRules, HostedStateDecodingRefusesWhatItCannotTrust)
{
    juce::MemoryBlock original ("hello, effect", 13);
    const auto good = original.toBase64Encoding();
    EXPECT_EQ (zorbel::state::decodeHostedState (good), original);

    const auto payload = good.fromFirstOccurrenceOf (".", false, false);
    const juce::String damaged[] = {
        "", ".", "13", "-5." + payload, "4000000000." + payload, "99999999999999999999." + payload,
        "14." + payload, "12." + payload, "13." + payload.dropLastCharacters (1), "13." + payload + "A",
        "13." + payload.replaceCharacter (payload[3], '%'), "x13." + payload, " 13." + payload, "0.",
    };

    for (const auto& text : damaged)
        EXPECT_EQ (zorbel::state::decodeHostedState (text).getSize(), 0u) << text;
}

TEST_F (SavedStateTest, NothingHostedSavesOnlyTheSwitchAndTheBands)
{
    auto processor = makeProcessor();
    processor->setBands (150.0f, 2500.0f, 5, 12);
    processor->setMatchEnabled (false);

    const auto xml = xmlOf (save (*processor));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("ZORBEL_STATE"));
    EXPECT_EQ (xml->getIntAttribute ("version"), 1);
    EXPECT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "PEAK_MATCH");
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("on"), "0");
    const auto* bands = xml->getChildElement (1);
    EXPECT_EQ (bands->getTagName(), "BANDS");
    EXPECT_EQ (bands->getStringAttribute ("lo"), "150.0");
    EXPECT_EQ (bands->getStringAttribute ("hi"), "2500.0");
    EXPECT_EQ (bands->getIntAttribute ("mask"), 5);
    EXPECT_EQ (bands->getIntAttribute ("slope"), 12);

    auto other = makeProcessor();
    restore (*other, save (*processor));
    const auto info = other->getBandInfo();
    EXPECT_FLOAT_EQ (info.lowHz, 150.0f);
    EXPECT_FLOAT_EQ (info.highHz, 2500.0f);
    EXPECT_EQ (info.mask, 5);
    EXPECT_EQ (info.slopeDb, 12);
    EXPECT_FALSE (other->getMatchInfo().enabled);
    EXPECT_FALSE (ZorbelProcessorTestAccess::hasPendingRestore (*other));
    EXPECT_EQ (other->getDisplayState().phase, ZorbelProcessor::Idle);
}

TEST_F (SavedStateTest, EffectAndItsStateRoundTripIntoANewProcessor)
{
    const auto keeper = effect ("StateKeeper", configs::stateful);
    auto processor = makeProcessor();
    ASSERT_TRUE (rollTo (*processor, keeper));
    processor->setBands (300.0f, 3000.0f, 2, 6);

    auto* hosted = processor->getHostedPluginForEditor();
    hosted->getParameters()[1]->setValue (0.875f);
    hosted->setCurrentProgram (2);

    juce::MemoryBlock hostedState;
    hosted->getStateInformation (hostedState);
    const auto saved = save (*processor);
    ASSERT_NE (xmlOf (saved)->getChildByName ("HOSTED_STATE"), nullptr);

    auto restored = makeProcessor();
    restore (*restored, saved);
    // The switch and the bands apply at once; the effect follows asynchronously.
    EXPECT_EQ (restored->getBandInfo().mask, 2);
    EXPECT_EQ (restored->getBandInfo().slopeDb, 6);
    EXPECT_EQ (restored->getDisplayState().title, "Restoring your zorbel...");
    EXPECT_EQ (restored->getDisplayState().detail, "State Keeper");

    ASSERT_TRUE (settled (*restored));
    const auto state = restored->getDisplayState();
    EXPECT_EQ (state.phase, ZorbelProcessor::Ready);
    EXPECT_EQ (state.title, "Zorbel restored");
    EXPECT_EQ (state.pluginName, "State Keeper");
    EXPECT_EQ (state.presetIndex, 2);

    auto* again = restored->getHostedPluginForEditor();
    ASSERT_NE (again, nullptr);
    EXPECT_NEAR (again->getParameters()[1]->getValue(), 0.875f, 1e-6f);
    juce::MemoryBlock againState;
    again->getStateInformation (againState);
    EXPECT_EQ (againState, hostedState);
}

TEST_F (SavedStateTest, MissingEffectIsNeverLostBySaving)
{
    const auto keeper = effect ("StateKeeper", configs::stateful);
    const auto saved = projectWith (keeper);

    // The project is opened on a machine where the effect is gone.
    folder.getChildFile ("StateKeeper.vst3").deleteRecursively();

    auto processor = makeProcessor();
    restore (*processor, saved);

    // Saved while the restore is still pending: the user's effect is in it.
    EXPECT_EQ (xmlOf (save (*processor))->toString(), xmlOf (saved)->toString());

    ASSERT_TRUE (settled (*processor));
    EXPECT_EQ (processor->getDisplayState().phase, ZorbelProcessor::Error);
    EXPECT_EQ (processor->getDisplayState().detail, "The VST3 file is missing: " + keeper.fileOrIdentifier);
    EXPECT_EQ (processor->getHostedPluginForEditor(), nullptr);

    // Saved after the restore failed: still the user's effect and its state.
    EXPECT_EQ (xmlOf (save (*processor))->toString(), xmlOf (saved)->toString());

    // The window opens and rolls an effect by itself to fill the empty slot: that one only
    // stands in, and the project still keeps the user's.
    const auto gain = effect ("GainTwo", configs::gainTwo);
    ZorbelProcessorTestAccess::setPrefetchedPick (*processor, gain);
    processor->ensureInitialPlugin();
    ASSERT_TRUE (pumpUntil ([&] { return processor->getDisplayState().phase == ZorbelProcessor::Ready; }, 20000));
    EXPECT_EQ (processor->getDisplayState().pluginName, "Gain Two");
    EXPECT_EQ (xmlOf (save (*processor))->toString(), xmlOf (saved)->toString());

    // Once the user rolls a new effect, that is what the project keeps.
    ASSERT_TRUE (rollTo (*processor, gain));
    const auto xml = xmlOf (save (*processor));
    juce::PluginDescription now;
    ASSERT_TRUE (now.loadFromXml (*xml->getChildByName ("PLUGIN")));
    EXPECT_EQ (now.name, "Gain Two");
}

TEST_F (SavedStateTest, RollInFlightWhenTheProjectArrivesDoesNotLoseItsEffect)
{
    const auto keeper = effect ("StateKeeper", configs::stateful);
    const auto gain = effect ("GainTwo", configs::gainTwo);
    const auto saved = projectWith (keeper);

    folder.getChildFile ("StateKeeper.vst3").deleteRecursively();

    // A roll is already loading its effect when the host hands over the project: the roll's
    // installation comes first, then the restore, which fails.
    auto processor = makeProcessor();
    ZorbelProcessorTestAccess::setPrefetchedPick (*processor, gain);
    processor->requestRandomize();
    restore (*processor, saved);

    ASSERT_TRUE (pumpUntil ([&] { return processor->getDisplayState().phase == ZorbelProcessor::Error; }, 20000));
    EXPECT_EQ (processor->getDisplayState().pluginName, "Gain Two");

    // The project still names the user's effect, not the one the roll happened to install.
    EXPECT_EQ (xmlOf (save (*processor))->toString(), xmlOf (saved)->toString());
}

TEST_F (SavedStateTest, OwnBundleAndForeignDataStartNoRestore)
{
    auto processor = makeProcessor();

    juce::XmlElement own ("ZORBEL_STATE");
    own.setAttribute ("version", 1);
    own.createNewChildElement ("BANDS")->setAttribute ("mask", 12);
    juce::PluginDescription self;
    self.name = "Zorbel";
    self.pluginFormatName = "VST3";
    self.fileOrIdentifier = "C:\\Plugins\\ZORBEL.VST3";
    own.addChildElement (self.createXml().release());
    restore (*processor, blobOf (own));
    EXPECT_FALSE (ZorbelProcessorTestAccess::hasPendingRestore (*processor));
    EXPECT_EQ (processor->getBandInfo().mask, 4);

    juce::XmlElement foreign ("SOMETHING_ELSE");
    foreign.createNewChildElement ("BANDS")->setAttribute ("mask", 1);
    restore (*processor, blobOf (foreign));
    const char junk[] = "not a state at all";
    processor->setStateInformation (junk, sizeof (junk));
    processor->setStateInformation (nullptr, 0);
    EXPECT_EQ (processor->getBandInfo().mask, 4);
    EXPECT_EQ (processor->getDisplayState().phase, ZorbelProcessor::Idle);
}

TEST_F (SavedStateTest, CrossoversBeyondWhatAFloatHoldsAreLimitedToIt)
{
    auto processor = makeProcessor();

    const struct { const char* lo; const char* hi; float lowHz, highHz; } cases[] = {
        { "1e39", "-1e300", std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() },
        { "nan", "inf", 200.0f, std::numeric_limits<float>::max() },
        { "150.5", "3000", 150.5f, 3000.0f },
    };

    for (const auto& c : cases)
    {
        juce::XmlElement state ("ZORBEL_STATE");
        state.setAttribute ("version", 1);
        auto* bands = state.createNewChildElement ("BANDS");
        bands->setAttribute ("lo", c.lo);
        bands->setAttribute ("hi", c.hi);
        bands->setAttribute ("mask", 2);
        restore (*processor, blobOf (state));

        const auto info = processor->getBandInfo();
        EXPECT_EQ (info.lowHz, c.lowHz) << c.lo;
        EXPECT_EQ (info.highHz, c.highHz) << c.hi;
        EXPECT_EQ (info.mask, 2);
    }
}

TEST_F (SavedStateTest, MutatedStatesNeverCrashOrAllocateWildly)
{
    const auto keeper = effect ("StateKeeper", configs::stateful);
    auto processor = makeProcessor();
    ASSERT_TRUE (rollTo (*processor, keeper));
    const auto valid = save (*processor);
    const auto validText = xmlOf (valid)->toString();

    juce::Random random (20261213);
    auto target = makeProcessor();

    // Byte-level damage of the wrapped blob, and text-level damage of the document inside it
    // (sizes, attributes, the encoded state), a bounded number of rounds.
    for (int round = 0; round < 400; ++round)
    {
        juce::MemoryBlock blob;

        if (round % 2 == 0)
        {
            blob = valid;
            auto* bytes = static_cast<char*> (blob.getData());
            for (int k = 0, n = 1 + random.nextInt (8); k < n; ++k)
                bytes[random.nextInt ((int) blob.getSize())] = (char) random.nextInt (256);

            if (random.nextBool())
                blob.setSize ((size_t) random.nextInt ((int) blob.getSize()));
        }
        else
        {
            auto text = validText;
            const juce::String replacements[] = { "-1", "4294967295", "99999999999", "", "\"", "<", "nan", "0" };
            for (int k = 0, n = 1 + random.nextInt (4); k < n; ++k)
            {
                const auto at = random.nextInt (text.length());
                text = text.substring (0, at) + replacements[random.nextInt (8)] + text.substring (at + random.nextInt (6));
            }

            // Wrapped the way hosts hand states back: magic, length, text, terminator.
            juce::MemoryOutputStream out (blob, false);
            out.writeInt (0x21324356);
            out.writeInt ((int) text.getNumBytesAsUTF8());
            out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
            out.writeByte (0);
        }

        restore (*target, blob);
    }

    pumpFor (200);
    settled (*target);
    SUCCEED();
}

TEST_F (SavedStateTest, RollDropsARestoreThatHasNotStartedAndEditorsWaitForOneThatHas)
{
    const auto keeper = effect ("StateKeeper", configs::stateful);
    const auto gain = effect ("GainTwo", configs::gainTwo);
    const auto saved = projectWith (keeper);

    {
        // A roll before the restore's asynchronous update: the restore is never loaded.
        auto processor = makeProcessor();
        restore (*processor, saved);
        processor->ensureInitialPlugin(); // an editor opening meanwhile starts no roll
        EXPECT_EQ (processor->getRollGeneration(), 0);

        ASSERT_TRUE (rollTo (*processor, gain));
        pumpFor (200);
        EXPECT_EQ (processor->getDisplayState().pluginName, "Gain Two");
        EXPECT_EQ (processor->getDisplayState().serial, 1);
        EXPECT_EQ (processor->getRollGeneration(), 1);
    }

    {
        // An editor opened after a failed restore rolls.
        folder.getChildFile ("StateKeeper.vst3").deleteRecursively();
        auto processor = makeProcessor();
        restore (*processor, saved);
        ASSERT_TRUE (settled (*processor));
        EXPECT_EQ (processor->getDisplayState().phase, ZorbelProcessor::Error);
        const auto generation = processor->getRollGeneration();
        processor->ensureInitialPlugin();
        EXPECT_EQ (processor->getRollGeneration(), generation + 1);
    }
}

TEST_F (SavedStateTest, ProjectWithoutAnEffectDoesNotInheritAnEarlierUnrestoredOne)
{
    const auto keeper = effect ("StateKeeper", configs::stateful);
    const auto withEffect = projectWith (keeper);
    folder.getChildFile ("StateKeeper.vst3").deleteRecursively();

    auto processor = makeProcessor();
    restore (*processor, withEffect);
    ASSERT_TRUE (settled (*processor));
    ASSERT_NE (xmlOf (save (*processor))->getChildByName ("PLUGIN"), nullptr);

    // The host now opens another project, one saved with nothing hosted.
    juce::XmlElement empty ("ZORBEL_STATE");
    empty.setAttribute ("version", 1);
    empty.createNewChildElement ("PEAK_MATCH")->setAttribute ("on", 1);
    restore (*processor, blobOf (empty));

    const auto xml = xmlOf (save (*processor));
    EXPECT_EQ (xml->getChildByName ("PLUGIN"), nullptr);
    EXPECT_EQ (xml->getChildByName ("HOSTED_STATE"), nullptr);
}

TEST_F (SavedStateTest, RestoreWhoseStateTheEffectRefusesKeepsTheProjectsState)
{
    const auto picky = effect ("PickyKeeper", "name=Picky Keeper\nstateful=1\nparams=Rate:0.25\nthrowOn=setState\n");
    auto original = makeProcessor();
    ASSERT_TRUE (rollTo (*original, picky));
    original->getHostedPluginForEditor()->getParameters()[0]->setValue (0.75f);
    const auto saved = save (*original);

    // The effect throws while it takes the project's state: it is installed as it started, and
    // the project's own state stays what saving writes.
    auto processor = makeProcessor();
    restore (*processor, saved);
    ASSERT_TRUE (settled (*processor));
    EXPECT_EQ (processor->getDisplayState().title, "Zorbel restored");
    EXPECT_EQ (processor->getDisplayState().presetIndex, 0);
    EXPECT_NE (processor->getHostedPluginForEditor()->getParameters()[0]->getValue(), 0.75f);
    EXPECT_EQ (xmlOf (save (*processor))->toString(), xmlOf (saved)->toString());

    // Until the user rolls.
    ASSERT_TRUE (rollTo (*processor, effect ("GainTwo", configs::gainTwo)));
    juce::PluginDescription now;
    ASSERT_TRUE (now.loadFromXml (*xmlOf (save (*processor))->getChildByName ("PLUGIN")));
    EXPECT_EQ (now.name, "Gain Two");
}

TEST_F (SavedStateTest, SavingNeverSendsTheAudioDry)
{
    ScopedEnv noMatch ("ZORBEL_MATCH", "0");
    ScopedEnv noFade ("ZORBEL_MATCH_FADE_MS", "0");

    // An effect that takes 60 ms to write its state.
    const auto slow = effect ("SlowSaver", "name=Slow Saver\ngain=2\nstateful=1\nstateDelayMs=60\n");
    auto processor = makeProcessor();
    prepare (*processor, 48000.0, 64);
    ASSERT_TRUE (rollTo (*processor, slow));
    process (*processor, noise (2, 64), { 64 }); // past the first block's ramp

    std::atomic<bool> saving { true };
    std::atomic<int> blocks { 0 }, dry { 0 };

    // The host saves on a thread of its own while the audio thread runs a block every millisecond.
    std::thread audio ([&]
    {
        juce::MidiBuffer midi;

        while (saving.load())
        {
            auto block = noise (2, 64, 0.25f, blocks.load());
            juce::AudioBuffer<float> expected (block);
            expected.applyGain (2.0f);
            processor->processBlock (block, midi);

            if (maxDifference (block, 0, expected, 0, 2, 64) > 1.0e-6f)
                ++dry;

            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    juce::MemoryBlock state;
    std::thread host ([&] { processor->getStateInformation (state); saving = false; });

    // The effect's own save runs with the message thread's help (JUCE's VST3 host asks for it).
    ASSERT_TRUE (pumpUntil ([&] { return ! saving.load(); }, 10000));
    host.join();
    audio.join();

    EXPECT_GE (blocks.load(), 20);
    EXPECT_EQ (dry.load(), 0);
    EXPECT_NE (xmlOf (state)->getChildByName ("HOSTED_STATE"), nullptr);
}

TEST_F (SavedStateTest, DeeplyNestedStatesAreDamagedStates)
{
    // Run in a child process each: should the text reach JUCE's recursive parser, the stack
    // overflow kills the child, not the test.
    const auto nested = [] (const char* tag)
    {
        return juce::String::repeatedString ("<" + juce::String (tag) + ">", 50000)
             + juce::String::repeatedString ("</" + juce::String (tag) + ">", 50000);
    };

    const auto wrapped = [] (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    const auto restoreInChild = [this] (const juce::MemoryBlock& state)
    {
        const auto file = folder.getChildFile ("project.state");
        file.replaceWithData (state.getData(), state.getSize());
        const auto outcome = runTestHelper ({ "restore", file.getFullPathName() });
        EXPECT_TRUE (outcome.endedCleanly()) << outcome.output.substring (0, 2000);

        // The helper's report, without the log lines it also prints.
        juce::StringArray report;
        for (const auto& line : juce::StringArray::fromLines (outcome.output))
            for (const auto* key : { "restoring=", "phase=", "title=", "detail=", "plugin=" })
                if (line.startsWith (key))
                    report.add (line);
        return report.joinIntoString ("\n");
    };

    // The project's own state: ignored as a whole, like any damaged one.
    const char junk[] = "\x01 not a state";
    const auto damaged = restoreInChild (juce::MemoryBlock (junk, sizeof (junk)));
    EXPECT_TRUE (damaged.startsWith ("restoring=0\nphase=0\ntitle=Ready for a zorbel\n")) << damaged;
    EXPECT_EQ (restoreInChild (wrapped ("<ZORBEL_STATE version=\"1\"><PEAK_MATCH on=\"0\"/>" + nested ("a") + "</ZORBEL_STATE>")), damaged);

    // The effect's own state inside a sound project, which JUCE's VST3 host would parse as XML:
    // the effect is restored and left with a state it cannot read, as with any unreadable one.
    const auto keeper = effect ("StateKeeper", configs::stateful);
    juce::XmlElement project ("ZORBEL_STATE");
    project.setAttribute ("version", 1);
    project.addChildElement (keeper.createXml().release());
    project.createNewChildElement ("HOSTED_STATE")
        ->addTextElement (wrapped ("<VST3PluginState>" + nested ("IComponent") + "</VST3PluginState>").toBase64Encoding());

    const auto restored = restoreInChild (blobOf (project));
    EXPECT_EQ (restored, "restoring=1\nphase=3\ntitle=Zorbel restored\ndetail=Fx|Modulation\nplugin=State Keeper");
}

TEST_F (SavedStateTest, HostileStatesAreRefusedWithALogLineWhateverTheHostsLocale)
{
    // Qt and GTK hosts run plug-ins under the user's UTF-8 locale, others leave "C". States
    // that JUCE's parser reads as nested 200,000 levels deep under either are refused in this
    // very process: the processor goes on as it was, and the log says why.
    const auto hostile = hostileXml();
    auto processor = makeProcessor();
    int refusals = 0;

    for (const auto* locale : everyLocale())
    {
        const ScopedLocale scoped (locale);
        SCOPED_TRACE (locale);

        for (const auto& [what, text] : hostile)
        {
            SCOPED_TRACE (what.toStdString());
            restore (*processor, asBinaryXml (text));
            EXPECT_FALSE (processor->isBusy());
            ++refusals;
        }
    }

    EXPECT_EQ (processor->getDisplayState().title, "Ready for a zorbel");
    EXPECT_EQ (logMessagesStartingWith ("text: refused the project's saved state" + zorbel::dash()).size(), refusals);

    // The effect's own state inside a sound project, which JUCE's VST3 host would parse: the
    // effect is restored without it.
    const ScopedLocale utf8 ("C.UTF-8");
    const auto keeper = effect ("StateKeeper", configs::stateful);
    juce::XmlElement project ("ZORBEL_STATE");
    project.setAttribute ("version", 1);
    project.addChildElement (keeper.createXml().release());
    project.createNewChildElement ("HOSTED_STATE")->addTextElement (asBinaryXml (hostile.front().text).toBase64Encoding());

    restore (*processor, blobOf (project));
    ASSERT_TRUE (settled (*processor));
    EXPECT_EQ (processor->getDisplayState().title, "Zorbel restored");
    EXPECT_EQ (logMessagesStartingWith ("text: refused the saved state of \"State Keeper\"" + zorbel::dash()
                                        + "a character outside ASCII inside a tag").size(), 1);
}
