// Effects that throw: from their instantiation, their set-up, their preparation, their blocks,
// their release, their state save and their editor. None of it may take the host down; a throw
// while loading fails that load and counts against the bundle as a crash does.
#include <gtest/gtest.h>

#include <thread>

#include "catalogue/Catalogue.h"
#include "processor/HostedControls.h"
#include "support/CatalogueTestSupport.h"
#include "support/EditorHarness.h"
#include "support/FixtureBundles.h"
#include "support/ProcessorHarness.h"
#include "support/WebEditorHarness.h"

using namespace zorbel::test;

namespace
{
juce::File marker()      { return catalogueFileNamed ("scan-inflight.txt"); }
juce::File strikes()     { return catalogueFileNamed ("scan-strikes.txt"); }
juce::File quarantine()  { return catalogueFileNamed ("scan-quarantine.txt"); }

juce::String struckLine (const juce::String& bundle)
{
    return "load: " + zorbel::quoted (bundle) + " threw while it was loading. Noted, not blocked."
           " If it happens again with the same bundle, that bundle is quarantined.";
}

juce::String quarantinedLine (const juce::String& bundle)
{
    return "load: QUARANTINED " + zorbel::quoted (bundle) + " - the second time loading it threw. It will not be"
           " loaded or enumerated again. " + zorbel::quarantineRetryHint();
}

struct EffectFaultsTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScopedEnv noMatch { "ZORBEL_MATCH", "0" };
    ScopedEnv noFade { "ZORBEL_MATCH_FADE_MS", "0" };
    juce::File folder = freshFolder ("effects");
    std::unique_ptr<ZorbelProcessor> processor = makeProcessor();

    juce::PluginDescription effect (const juce::String& bundleName, const juce::String& config)
    {
        return fixtureEffect (folder, bundleName, config);
    }

    /** Every sample from `from` on (up to `to`, or the end) is the input `delay` samples
        earlier, times `gain`. */
    static void expectLateInput (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                 int delay, int from, float gain = 1.0f, int to = -1)
    {
        for (int i = from; i < (to < 0 ? output.getNumSamples() : to); ++i)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ (output.getSample (c, i), gain * input.getSample (c, i - delay)) << "at " << i;
    }
};
} // namespace

//==============================================================================
TEST (EffectFaults, AnEffectThatThrowsWhileItIsInstantiatedIsStruckThenQuarantinedWithoutTakingTheHostDown)
{
    // JUCE's host reads an effect's state while it instantiates it: this one throws then. Its
    // manifest lists it without running its code, so only loading it meets the fault.
    const auto lib = freshFolder ("lib");
    const auto bundle = makeFixtureBundle (lib, "Thrower", "vendor=Maker T\nname=Throwing Chorus\nsubcategories=Fx|Modulation\n"
                                                           "instantiate=throw\n", true);
    const auto path = bundle.getFullPathName();
    const auto project = projectWith (bundle).getFullPathName();
    configureOnlyFolders ({ lib.getFullPathName() });

    const juce::String failedLoad = "phase=4\ntitle=Could not load Throwing Chorus\n"
                                    "detail=fixture: getState failed on purpose while instantiating\n";

    const auto survives = [&] (const ChildOutcome& outcome)
    {
        EXPECT_TRUE (outcome.endedCleanly()) << outcome.output;
        EXPECT_TRUE (outcome.output.contains (failedLoad)) << outcome.output;
        EXPECT_FALSE (marker().exists());
    };

    // 1: a roll picks it; the load fails with what the effect said, and the bundle has a strike.
    survives (runTestHelper ({ "roll" }));
    EXPECT_EQ (readText (strikes()), path);
    EXPECT_FALSE (quarantine().exists());
    EXPECT_EQ (logMessagesStartingWith ("load: instantiate FAILED"),
               juce::StringArray ("load: instantiate FAILED \"Throwing Chorus\"" + zorbel::dash()
                                  + "it threw: fixture: getState failed on purpose while instantiating"));
    EXPECT_EQ (logMessagesStartingWith ("load: \""), juce::StringArray (struckLine (path)));

    // 2: a project that holds it: the restore fails the same way, and the second strike
    // quarantines the bundle, as a second crash would.
    survives (runTestHelper ({ "restore", project }));
    EXPECT_EQ (readText (quarantine()), path);
    EXPECT_EQ (readText (strikes()), "");
    EXPECT_EQ (logMessagesStartingWith ("load: QUARANTINED"), juce::StringArray (quarantinedLine (path)));

    // 3 and 4: no roll picks it and no project loads it any more.
    const auto third = runTestHelper ({ "roll" });
    EXPECT_TRUE (third.endedCleanly()) << third.output;
    EXPECT_TRUE (third.output.contains ("title=No plug-ins in the folders being searched")) << third.output;

    const auto fourth = runTestHelper ({ "restore", project });
    EXPECT_TRUE (fourth.endedCleanly()) << fourth.output;
    EXPECT_TRUE (fourth.output.contains ("phase=4\ntitle=Could not load Throwing Chorus\ndetail=It took the host down or threw"))
        << fourth.output;
    EXPECT_EQ (logMessagesStartingWith ("load: instantiate begin").size(), 2) << "only the two that threw";
}

TEST_F (EffectFaultsTest, AnInstantiationThatThrowsAfterTheProcessorHasGoneStillStrikesTheBundle)
{
    // The effect holds the message thread for a second, then throws; the host deletes Zorbel
    // from a thread of its own meanwhile.
    const auto thrower = effect ("SlowThrower", "name=Slow Thrower\ninstantiate=throw\ninstantiateDelayMs=1000\n");
    ZorbelProcessorTestAccess::setPrefetchedPick (*processor, thrower);
    processor->requestRandomize(); // the instantiation is the next message

    std::thread host ([this]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        processor.reset();
    });

    const auto failed = pumpUntil ([] { return ! logMessagesStartingWith ("load: instantiate FAILED").isEmpty(); }, 10000);
    host.join();
    ASSERT_TRUE (failed) << "the instantiation never ran: the processor went before it began";
    pumpFor (100);

    // Nobody was left to show the failure, but the bundle's code threw all the same.
    EXPECT_EQ (logMessagesStartingWith ("ERROR: "), juce::StringArray())
        << "the processor was still there when the effect threw";
    EXPECT_EQ (readText (strikes()), thrower.fileOrIdentifier);
    EXPECT_EQ (logMessagesStartingWith ("load: \""), juce::StringArray (struckLine (thrower.fileOrIdentifier)));
    EXPECT_FALSE (marker().exists());
}

TEST (EffectFaults, ABundleThatThrowsWhileItIsCataloguedIsStruckThenQuarantined)
{
    const auto bundle = makeFixtureBundle (freshFolder ("lib"), "Thrower",
                                           "enumerate=throw\nvendor=Maker T\nname=Throwing Flanger\nsubcategories=Fx|Modulation\n");
    const auto path = bundle.getFullPathName();
    const auto threwLine = "scan: Thrower.vst3 threw while it was catalogued" + zorbel::dash()
                         + "fixture: GetPluginFactory failed on purpose";

    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        const auto outcome = runTestHelper ({ "enumerate-cached", path });
        EXPECT_TRUE (outcome.endedCleanly()) << outcome.output;
        EXPECT_TRUE (outcome.output.contains ("fromCache=0 types=0")) << outcome.output;
        EXPECT_FALSE (marker().exists());

        // Nothing is cached of it, so it is tried again until the second strike quarantines it.
        EXPECT_TRUE (logMessages().contains (threwLine));
        EXPECT_EQ (readText (strikes()), attempt == 1 ? path : juce::String());
        EXPECT_EQ (readText (quarantine()), attempt == 1 ? juce::String() : path);
    }

    EXPECT_EQ (logMessagesStartingWith ("scan: Thrower.vst3 threw").size(), 2);
    EXPECT_EQ (logMessagesStartingWith ("load: QUARANTINED"), juce::StringArray (quarantinedLine (path)));
}

TEST_F (EffectFaultsTest, AThrowWhileAnEffectIsSetUpFailsItsLoadAndKeepsThePreviousEffectPlaying)
{
    const struct
    {
        const char* call;
        const char* config;
    } cases[] = {
        // Mono until it is asked for stereo, which it throws on.
        { "bus set-up",  "vendor=Maker T\nname=Bus Thrower\nsubcategories=Fx|Delay\nlayouts=mono,stereo\n"
                         "throwOn=setBusArrangements\n" },
        { "preparation", "vendor=Maker T\nname=Prepare Thrower\nsubcategories=Fx|Delay\nthrowOn=setupProcessing\n" },
    };

    prepare (*processor, 48000.0, 256);
    ASSERT_TRUE (rollTo (*processor, effect ("GainTwo", configs::gainTwo)));
    process (*processor, noise (2, 256), { 256 }); // past the new effect's fade-in

    for (const auto& c : cases)
    {
        const auto thrower = effect (c.call, c.config);
        const auto bundle = thrower.fileOrIdentifier;

        // Twice: a strike, then the quarantine; the host plays on with the previous effect.
        for (int attempt = 1; attempt <= 2; ++attempt)
        {
            EXPECT_FALSE (rollTo (*processor, thrower)) << c.call;

            const auto state = processor->getDisplayState();
            EXPECT_EQ (state.phase, ZorbelProcessor::Error) << c.call;
            EXPECT_EQ (state.title, "Could not load " + thrower.name) << c.call;
            EXPECT_TRUE (state.detail.startsWith ("fixture: ") && state.detail.endsWith (" failed on purpose")) << state.detail;
            EXPECT_EQ (ZorbelProcessorTestAccess::hostedDescription (*processor).name, "Gain Two") << c.call;

            // Untouched by the failed load: no new fade-in either.
            const auto input = noise (2, 512, 0.2f, attempt);
            const auto output = process (*processor, input, { 256 });
            for (int i = 0; i < 512; ++i)
                ASSERT_FLOAT_EQ (output.getSample (1, i), 2.0f * input.getSample (1, i)) << c.call;

            EXPECT_EQ (readText (strikes()).contains (bundle), attempt == 1) << c.call;
            EXPECT_EQ (readText (quarantine()).contains (bundle), attempt == 2) << c.call;
        }

        EXPECT_EQ (logMessagesStartingWith ("install: FAILED " + zorbel::quoted (thrower.name)).size(), 2) << c.call;
        EXPECT_TRUE (logMessages().contains (quarantinedLine (bundle))) << c.call;
    }

    EXPECT_FALSE (marker().exists());
}

TEST_F (EffectFaultsTest, AnEffectThatThrowsWhenPreparedOrProcessingIsStoppedAndItsBlocksPassDryInTime)
{
    // Both report 256 samples of latency and delay their audio by as much: the effect's output
    // and the dry blocks that follow it join without a seam. Both double what they play, so a
    // block of theirs is told apart from a dry one; the first throws once only, so it would be
    // heard again if it were still called.
    const struct
    {
        const char* call;
        const char* config;
        bool preparedBeforeTheRoll;
        int latency;
        int playedBlocks; // before the one it throws in
    } cases[] = {
        { "processing", "name=Late Thrower\ngain=2\nlatency=256\nthrowOn=process:3\nthrowOnce=1\n", true, 256, 2 },
        // JUCE's host learns a latency when it prepares an effect: this one never gets that far.
        { "preparing",  "name=Late Preparer\ngain=2\nlatency=256\nthrowOn=setupProcessing\n", false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        processor = makeProcessor();
        const auto noticesBefore = logMessagesStartingWith ("audio: ").size();

        if (c.preparedBeforeTheRoll)
            prepare (*processor, 48000.0, 512);

        const auto thrower = effect (c.call, c.config);
        ASSERT_TRUE (rollTo (*processor, thrower)) << c.call;

        if (! c.preparedBeforeTheRoll)
            prepare (*processor, 48000.0, 512);

        ASSERT_EQ (processor->getLatencySamples(), c.latency) << c.call;

        // The first block fades in; the effect's own sound until it throws, dry from then on.
        const auto input = noise (2, 512 * 8, 0.25f);
        const auto output = process (*processor, input, { 512 });
        const auto dryFrom = 512 * std::max (1, c.playedBlocks);
        expectLateInput (output, input, c.latency, 512, 2.0f, dryFrom);
        expectLateInput (output, input, c.latency, dryFrom);

        const auto line = "audio: " + zorbel::quoted (thrower.name) + " threw" + zorbel::dash() + "fixture: "
                        + (c.preparedBeforeTheRoll ? "process" : "setupProcessing")
                        + " failed on purpose - stopped, its blocks pass dry until another effect is loaded";
        EXPECT_TRUE (pumpUntil ([&] { return logMessages().contains (line); }, 5000)) << c.call;

        // Stopped: it is not called again, so it throws no more.
        const auto more = noise (2, 512 * 4, 0.25f, 3);
        expectLateInput (process (*processor, more, { 512 }), more, c.latency, c.latency);
        pumpFor (300);
        EXPECT_EQ (logMessagesStartingWith ("audio: ").size(), noticesBefore + 1) << c.call;

        // The next effect plays again.
        ASSERT_TRUE (rollTo (*processor, effect ("GainTwo", configs::gainTwo))) << c.call;
        const auto after = noise (2, 1024, 0.2f, 4);
        const auto played = process (*processor, after, { 512 });
        for (int i = 512; i < 1024; ++i)
            ASSERT_FLOAT_EQ (played.getSample (0, i), 2.0f * after.getSample (0, i)) << c.call;
    }
}

TEST_F (EffectFaultsTest, AnEffectThatThrowsWhenReleasedIsReleasedAndPreparedAgain)
{
    const auto thrower = effect ("ReleaseThrower", "name=Release Thrower\ngain=2\nthrowOn=deactivate\n");
    prepare (*processor, 48000.0, 256);
    ASSERT_TRUE (rollTo (*processor, thrower));

    processor->releaseResources();
    EXPECT_TRUE (logMessages().contains ("release: \"Release Thrower\" threw while it was released" + zorbel::dash()
                                         + "fixture: deactivate failed on purpose"));

    // (The level match fades in again after a preparation: the first block is left out.)
    prepare (*processor, 48000.0, 256);
    const auto input = noise (2, 1024, 0.2f);
    const auto output = process (*processor, input, { 256 });
    for (int i = 256; i < 1024; ++i)
        ASSERT_FLOAT_EQ (output.getSample (0, i), 2.0f * input.getSample (0, i));

    // Replaced while prepared: the released effect throws again, and goes all the same.
    ASSERT_TRUE (rollTo (*processor, effect ("GainTwo", configs::gainTwo)));
    EXPECT_EQ (logMessagesStartingWith ("release: ").size(), 2);
}

TEST_F (EffectFaultsTest, AnEffectWhoseStateSaveThrowsIsInstalledSavedAndRestoredWithoutItsState)
{
    // The starting sound's search reads the effect's preset (its class ID) through the same save.
    const auto keeper = effect ("SaveThrower", "vendor=Maker S\nname=Save Thrower\nsubcategories=Fx|Modulation\n"
                                               "stateful=1\nparams=Rate:0.25\nthrowOn=getState\n");
    ASSERT_TRUE (rollTo (*processor, keeper));
    EXPECT_EQ (processor->getDisplayState().pluginName, "Save Thrower");

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_NE (xml->getChildByName ("PLUGIN"), nullptr);
    EXPECT_EQ (xml->getChildByName ("HOSTED_STATE"), nullptr);
    EXPECT_TRUE (logMessages().contains ("save: \"Save Thrower\" threw while it saved its state" + zorbel::dash()
                                         + "fixture: getState failed on purpose"));

    auto restored = makeProcessor();
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (pumpUntil ([&] { return ! restored->isBusy(); }, 20000));
    EXPECT_EQ (restored->getDisplayState().title, "Zorbel restored");
    EXPECT_EQ (ZorbelProcessorTestAccess::hostedDescription (*restored).name, "Save Thrower");
    EXPECT_FALSE (strikes().exists()) << "nothing failed to load";
}

//==============================================================================
namespace
{
/** Effects whose editor throws: when the host asks whether there is one (JUCE's host makes a
    view to find out), or only when it makes the editor. */
const struct
{
    const char* when;
    const char* config;
    const char* logged;
} throwingEditors[] = {
    { "asked", "name=Asked Thrower\nparams=Drive:0.5\neditor=400x300\neditorColour=ff8000\nthrowOn=createView\n",
      "editor: \"Asked Thrower\" threw while it was asked for its editor" },
    { "made", "name=Made Thrower\nparams=Drive:0.5\neditor=400x300\neditorColour=ff8000\nthrowOn=createView:2\n",
      "editor: \"Made Thrower\" threw while it made its editor" },
};

bool isGenericEditor (juce::AudioProcessorEditor* editor)
{
    return dynamic_cast<zorbel::HostedControls*> (editor) != nullptr;
}
} // namespace

TEST_F (EffectFaultsTest, AnEffectWhoseEditorThrowsShowsItsControlsInTheNativeWindow)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    ASSERT_TRUE (rollTo (*processor, effect ("GainTwo", configs::gainTwo)));
    ZorbelEditor editor (*processor);

    for (const auto& c : throwingEditors)
    {
        const auto thrower = effect (c.when, c.config);
        ZorbelProcessorTestAccess::setPrefetchedPick (*processor, thrower);
        ZorbelEditorTestAccess::rollButton (editor).triggerClick();

        ASSERT_TRUE (pumpUntil ([&]
        {
            return processor->getDisplayState().pluginName == thrower.name
                && ZorbelEditorTestAccess::state (editor).mode == PresentationMode::shown
                && ZorbelEditorTestAccess::hostedEditor (editor) != nullptr;
        }, 20000)) << c.when;

        EXPECT_TRUE (isGenericEditor (ZorbelEditorTestAccess::hostedEditor (editor))) << c.when;
        EXPECT_TRUE (logText().contains (c.logged)) << c.when;
    }
}

TEST_F (EffectFaultsTest, AnEffectWhoseEditorThrowsShowsItsControlsInTheWebWindow)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    ASSERT_TRUE (rollTo (*processor, effect ("GainTwo", configs::gainTwo)));
    const auto editor = openWebEditor (*processor);

    for (const auto& c : throwingEditors)
    {
        const auto thrower = effect (c.when, c.config);
        ASSERT_TRUE (rollTo (*processor, thrower)) << c.when;

        ASSERT_TRUE (waitForLog ("editor: create ok " + zorbel::quoted (thrower.name))) << logText();
        EXPECT_TRUE (isGenericEditor (ZorbelWebEditorTestAccess::hostedEditor (*editor))) << c.when;
        EXPECT_TRUE (logText().contains (c.logged)) << c.when;
    }
}

//==============================================================================
namespace
{
/** Where a fault of an effect's window shows, and what the user does there. */
struct WindowScene
{
    ZorbelProcessor& processor;
    juce::Component& hostedEditor;
    std::function<void()> rollAway; // to another effect, which takes this one's editor off
};

template <typename Kind>
Kind* findInside (juce::Component& c, const std::function<bool (Kind&)>& wanted)
{
    if (auto* k = dynamic_cast<Kind*> (&c); k != nullptr && wanted (*k))
        return k;

    for (auto* child : c.getChildren())
        if (auto* found = findInside<Kind> (*child, wanted))
            return found;

    return nullptr;
}

void nothingMore (WindowScene&) {}

void effectChangesItsValue (WindowScene& s)
{
    s.processor.getHostedPluginForEditor()->getParameters()[0]->setValueNotifyingHost (0.75f);
}

void userTypesAValue (WindowScene& s)
{
    auto* box = findInside<juce::Label> (s.hostedEditor, [] (juce::Label& l) { return l.isEditable(); });
    ASSERT_NE (box, nullptr);
    box->setText ("0.25", juce::sendNotificationSync);
}

void userMovesItsSlider (WindowScene& s)
{
    auto* slider = findInside<juce::Slider> (s.hostedEditor, [] (juce::Slider&) { return true; });
    ASSERT_NE (slider, nullptr);
    slider->setValue (0.8, juce::sendNotificationSync);
}

void userRollsAway (WindowScene& s)
{
    s.rollAway();
}

/** Effects that throw from what a window does with their editor (JUCE's VST3 window asks the
    size and whether it can resize once each while it makes the view), or from their controls'
    texts and values. `doing` completes the log line's "threw while"; none for the effect that
    throws while it is installed, before any window meets it. All play twice their input. */
const struct
{
    const char* call;
    const char* config;
    void (*act) (WindowScene&);
    const char* doing;
} windowFaults[] = {
    { "attached",   "editor=400x300\neditorColour=ff8000\nthrowOn=attached\n",   nothingMore, "its editor was shown" },
    { "getSize",    "editor=400x300\neditorColour=ff8000\nthrowOn=getSize:2\n",  nothingMore, "its editor was shown" },
    { "canResize",  "editor=400x300\neditorColour=ff8000\nthrowOn=canResize:2\n", nothingMore, "its editor was shown" },
    { "onSize",     "editor=400x300\neditorColour=ff8000\neditorResizable=1\nthrowOn=onSize\n", nothingMore, "its editor was shown" },
    // JUCE's VST3 window asks five times while it makes, shows and scales the view; then it is
    // taken off.
    { "getSize when taken off", "editor=400x300\neditorColour=ff8000\nthrowOn=getSize:6\n", userRollsAway,
      "its editor was taken off" },
    { "getParamStringByValue", "throwOn=getParamStringByValue:2\n", effectChangesItsValue, "its controls showed a value" },
    { "getParamValueByString", "throwOn=getParamValueByString\n",   userTypesAValue,       "its controls read a typed value" },
    { "setParamNormalized",    "throwOn=setParamNormalized\n",      userMovesItsSlider,    "its controls set a value" },
    { "getTailSamples",        "throwOn=getTailSamples\n",          nothingMore,           nullptr },
};

juce::String windowFaultConfig (const char* call, const char* config)
{
    return "vendor=Maker W\nname=" + juce::String (call) + " Thrower\nsubcategories=Fx|Dynamics\ngain=2\nparams=Drive:0.5\n"
         + config;
}

/** The window's words for an editor that failed, as the effect's fault puts them. */
juce::String failedWords (const char* call)
{
    return zorbel::failedEditorWords ("fixture: " + juce::String (call).upToFirstOccurrenceOf (" ", false, false)
                                      + " failed on purpose");
}
} // namespace

class WindowFaults : public EffectFaultsTest
{
protected:
    void SetUp() override
    {
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
        prepare (*processor, 48000.0, 256);
        ASSERT_TRUE (rollTo (*processor, effect ("GainTwo", configs::gainTwo)));
    }

    /** The effect still plays, twice its input, past its fade-in. */
    void expectItPlays (const juce::String& what)
    {
        const auto input = noise (2, 1024, 0.2f, 7);
        const auto output = process (*processor, input, { 256 });
        for (int i = 512; i < 1024; ++i)
            ASSERT_FLOAT_EQ (output.getSample (0, i), 2.0f * input.getSample (0, i)) << what;
    }

    /** Checks a thrower after its fault: the process lives, its audio plays, the log says it once. */
    void expectSurvived (const juce::String& name, const char* call, const char* doing)
    {
        const auto reason = "fixture: " + juce::String (call).upToFirstOccurrenceOf (" ", false, false) + " failed on purpose";

        if (doing == nullptr)
        {
            EXPECT_EQ (processor->getDisplayState().title, "Could not load " + name);
            EXPECT_EQ (logMessagesStartingWith ("install: FAILED " + zorbel::quoted (name)),
                       juce::StringArray ("install: FAILED " + zorbel::quoted (name) + zorbel::dash()
                                          + "it threw while it was set up: " + reason));
            return;
        }

        EXPECT_EQ (logMessagesStartingWith ("editor: " + zorbel::quoted (name) + " threw"),
                   juce::StringArray ("editor: " + zorbel::quoted (name) + " threw while " + doing + zorbel::dash()
                                      + reason + zorbel::dash() + "closed, its sound plays on"));
    }
};

TEST_F (WindowFaults, AnEffectThatThrowsFromItsWindowOrControlsIsTakenDownInTheNativeWindow)
{
    ZorbelEditor editor (*processor);
    editor.setTopLeftPosition (60, 60);
    editor.addToDesktop (0);
    editor.setVisible (true);

    const auto roll = [&] (const juce::PluginDescription& next)
    {
        ZorbelProcessorTestAccess::setPrefetchedPick (*processor, next);
        ZorbelEditorTestAccess::rollButton (editor).triggerClick();
    };

    // The words, in the first accent colour, below the faceplate.
    const auto redInSlot = [&]
    {
        const auto area = juce::Rectangle<float> (148.0f, 444.0f, 664.0f, 150.0f)
                              .transformedBy (ZorbelEditorTestAccess::designToScreen (editor)).toNearestInt();
        const auto image = ZorbelEditorTestAccess::render (editor);
        int count = 0;
        for (int y = area.getY(); y < std::min (area.getBottom(), image.getHeight()); ++y)
            for (int x = area.getX(); x < std::min (area.getRight(), image.getWidth()); ++x)
                count += image.getPixelAt (x, y).getRed() > 200 && image.getPixelAt (x, y).getGreen() < 120 ? 1 : 0;
        return count;
    };

    for (const auto& c : windowFaults)
    {
        SCOPED_TRACE (c.call);
        const auto thrower = effect (c.call, windowFaultConfig (c.call, c.config));
        roll (thrower);

        const auto shown = [&]
        {
            return processor->getDisplayState().pluginName == thrower.name
                && ZorbelEditorTestAccess::state (editor).mode == PresentationMode::shown;
        };

        if (c.doing == nullptr)
        {
            ASSERT_TRUE (pumpUntil ([&] { return ZorbelEditorTestAccess::state (editor).mode == PresentationMode::error; }, 20000));
            EXPECT_EQ (ZorbelEditorTestAccess::state (editor).errorText, "Could not load " + thrower.name);
            expectSurvived (thrower.name, c.call, c.doing);
            expectItPlays (c.call);
            continue;
        }

        ASSERT_TRUE (pumpUntil ([&] { return shown() && (ZorbelEditorTestAccess::hostedEditor (editor) != nullptr
                                                         || ZorbelEditorTestAccess::state (editor).slotWords.isNotEmpty()); },
                                20000));

        if (auto* hosted = ZorbelEditorTestAccess::hostedEditor (editor))
        {
            WindowScene scene { *processor, *hosted, [&] { roll (effect ("GainTwo", configs::gainTwo)); } };
            c.act (scene);
        }

        if (c.act == userRollsAway)
        {
            ASSERT_TRUE (pumpUntil ([&] { return processor->getDisplayState().pluginName == "Gain Two"
                                                 && ZorbelEditorTestAccess::hostedEditor (editor) != nullptr; }, 20000));
            EXPECT_TRUE (ZorbelEditorTestAccess::state (editor).slotWords.isEmpty());
        }
        else
        {
            ASSERT_TRUE (pumpUntil ([&] { return ZorbelEditorTestAccess::hostedEditor (editor) == nullptr
                                                 && ZorbelEditorTestAccess::state (editor).slotWords.isNotEmpty(); }, 10000))
                << logText();
            EXPECT_EQ (ZorbelEditorTestAccess::state (editor).slotWords, failedWords (c.call));
            EXPECT_GT (redInSlot(), 50);

            // It stays down: no editor is made again for it.
            pumpFor (300);
            EXPECT_EQ (ZorbelEditorTestAccess::hostedEditor (editor), nullptr);
        }

        expectSurvived (thrower.name, c.call, c.doing);
        expectItPlays (c.call);
    }

    // Another roll shows its editor as ever, and the slot has no words.
    roll (effect ("Painted", "vendor=Maker P\nname=Painted\nsubcategories=Fx|Dynamics\ngain=2\neditor=400x300\neditorColour=ff8000\n"));
    ASSERT_TRUE (pumpUntil ([&] { return processor->getDisplayState().pluginName == "Painted"
                                         && ZorbelEditorTestAccess::hostedEditor (editor) != nullptr; }, 20000));
    EXPECT_TRUE (ZorbelEditorTestAccess::state (editor).slotWords.isEmpty());
    EXPECT_LT (redInSlot(), 5);
}

TEST_F (WindowFaults, AnEffectThatThrowsFromItsWindowOrControlsIsTakenDownInTheWebWindow)
{
    const auto editor = openWebEditor (*processor);
    auto& browser = ZorbelWebEditorTestAccess::browser (*editor);
    const auto slotNote = [&] { return pageValue (browser, "document.getElementById('slotNote').textContent").toString(); };
    const auto status = [&] { return pageValue (browser, "document.getElementById('status').textContent").toString(); };
    const auto slotEmpty = [&] { return pageValue (browser, "document.getElementById('slot').classList.contains('empty')"); };
    ASSERT_TRUE (waitForLog ("editor: the page answered", 30000)) << logText();

    const auto roll = [&] (const juce::PluginDescription& next)
    {
        ZorbelProcessorTestAccess::setPrefetchedPick (*processor, next);
        processor->requestRandomize();
    };

    for (const auto& c : windowFaults)
    {
        SCOPED_TRACE (c.call);
        const auto thrower = effect (c.call, windowFaultConfig (c.call, c.config));
        roll (thrower);

        if (c.doing == nullptr)
        {
            ASSERT_TRUE (pumpUntil ([&] { return processor->getDisplayState().phase == ZorbelProcessor::Error; }, 20000));
            EXPECT_TRUE (pumpUntil ([&] { return status() == "Could not load " + thrower.name; })) << status();
            EXPECT_TRUE (pumpUntil ([&] { return slotNote() == "No effect this time. Roll again."; })) << slotNote();
            expectSurvived (thrower.name, c.call, c.doing);
            expectItPlays (c.call);
            continue;
        }

        ASSERT_TRUE (pumpUntil ([&]
        {
            return processor->getDisplayState().pluginName == thrower.name
                && (ZorbelWebEditorTestAccess::hostedEditor (*editor) != nullptr
                    || logText().contains ("editor: " + zorbel::quoted (thrower.name) + " threw"));
        }, 20000));

        if (auto* hosted = ZorbelWebEditorTestAccess::hostedEditor (*editor))
        {
            WindowScene scene { *processor, *hosted, [&] { roll (effect ("GainTwo", configs::gainTwo)); } };
            c.act (scene);
        }

        if (c.act == userRollsAway)
        {
            ASSERT_TRUE (pumpUntil ([&] { return processor->getDisplayState().pluginName == "Gain Two"
                                                 && ZorbelWebEditorTestAccess::hostedEditor (*editor) != nullptr; }, 20000));
        }
        else
        {
            EXPECT_TRUE (pumpUntil ([&] { return slotNote() == failedWords (c.call); }, 10000)) << slotNote();
            EXPECT_EQ (ZorbelWebEditorTestAccess::hostedEditor (*editor), nullptr);
            EXPECT_EQ (slotEmpty(), juce::var (true));

            // It stays down: no editor is made again for it.
            pumpFor (300);
            EXPECT_EQ (ZorbelWebEditorTestAccess::hostedEditor (*editor), nullptr);
        }

        expectSurvived (thrower.name, c.call, c.doing);
        expectItPlays (c.call);
    }

    // Another roll shows its editor as ever, and the slot has no words.
    roll (effect ("Painted", "vendor=Maker P\nname=Painted\nsubcategories=Fx|Dynamics\ngain=2\neditor=400x300\neditorColour=ff8000\n"));
    ASSERT_TRUE (pumpUntil ([&] { return processor->getDisplayState().pluginName == "Painted"
                                         && ZorbelWebEditorTestAccess::hostedEditor (*editor) != nullptr; }, 20000));
    EXPECT_TRUE (pumpUntil ([&] { return slotEmpty() == juce::var (false) && slotNote() != failedWords ("setParamNormalized"); }));
}

TEST_F (WindowFaults, ANativeWindowOpenedOverAnEffectWhoseEditorThrowsShowsWhyWhenItIsShown)
{
    // The host makes the window, then shows it: the effect's editor is made at once, but shown
    // to the effect only by the window's own tick, under its guard, not inside the host's call.
    const auto thrower = effect ("attached", windowFaultConfig ("attached", "editor=400x300\neditorColour=ff8000\nthrowOn=attached\n"));
    ASSERT_TRUE (rollTo (*processor, thrower));

    ZorbelEditor editor (*processor);
    EXPECT_NE (ZorbelEditorTestAccess::hostedEditor (editor), nullptr);
    editor.setTopLeftPosition (60, 60);
    editor.addToDesktop (0);
    editor.setVisible (true);

    ASSERT_TRUE (pumpUntil ([&] { return ZorbelEditorTestAccess::state (editor).slotWords.isNotEmpty(); }, 10000)) << logText();
    EXPECT_EQ (ZorbelEditorTestAccess::state (editor).slotWords, failedWords ("attached"));
    EXPECT_EQ (ZorbelEditorTestAccess::hostedEditor (editor), nullptr);
    expectSurvived (thrower.name, "attached", "its editor was shown");
    expectItPlays ("attached");
}
