// The web window as a user meets it, on an X server of each test's own with real pointer, wheel
// and keyboard input and window sizes set from outside: the window keeps its size through a roll
// and changes once for the next editor, keeps the size the user gives it, takes every click
// while the readings move, keeps the controls in view beside a tall editor that stays exactly
// over its slot, its switches, bands and words behave, and a click is taken at once after the
// web view lost an answer.
#include <gtest/gtest.h>

#include "support/FixtureBundles.h"
#include "support/RealInput.h"
#include "support/WebEditorHarness.h"
#include "web/PageAddress.h"
#include "web/PageProtocol.h"

#include <cmath>
#include <vector>

using namespace zorbel::test;
using Access = ZorbelWebEditorTestAccess;

namespace
{
const juce::Colour orange (0xffff8000), blue (0xff2080ff), green (0xff30c060);
const juce::Colour teal (0xff159b87), amber (0xfff4b21e);

bool sameColour (juce::Colour a, juce::Colour b, int tolerance = 8)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

juce::String effectConfig (const juce::String& name, const juce::String& size, const juce::String& colour,
                           const juce::String& category = "Fx|Distortion")
{
    return "vendor=Fixture Audio\nname=" + name + "\nsubcategories=" + category + "\neditor=" + size
         + "\neditorColour=" + colour + "\n";
}

/** The web editor on a display of its own, with fixture effects to roll between. */
struct UserWindow
{
    PrivateDisplay display;
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder = freshFolder ("web effects");
    std::unique_ptr<ZorbelProcessor> processor;
    std::unique_ptr<ZorbelWebEditor> editor;

    UserWindow()
    {
        processor = makeProcessor();
    }

    ~UserWindow()
    {
        editor.reset();
        processor.reset();
    }

    juce::PluginDescription effect (const juce::String& name, const juce::String& config)
    {
        return fixtureEffect (folder, name, config);
    }

    /** Opens the editor with `first` installed, and waits until the page has sized the window
        for its editor and laid it out. */
    ::testing::AssertionResult open (const juce::PluginDescription& first, const juce::StringArray& moreFolders = {})
    {
        auto folders = moreFolders;
        folders.insert (0, folder.getFullPathName());
        processor->setScanFolders (folders, false);

        if (! rollTo (*processor, first))
            return ::testing::AssertionFailure() << "no install\n" << logText();

        editor = openWebEditor (*processor);
        if (! effectShown())
            return ::testing::AssertionFailure() << "not shown\n" << logText();

        settle();
        return ::testing::AssertionSuccess();
    }

    /** The installed effect's editor is laid out in the page's slot. */
    bool effectShown (int timeoutMs = 30000)
    {
        return pumpUntil ([this]
        {
            auto* hosted = Access::hostedEditor (*editor);
            const auto slot = Access::slotBounds (*editor);
            return hosted != nullptr && ! slot.isEmpty()
                && editor->getHostedEditorBounds() == zorbel::page::centredIn (slot, hosted->getWidth(), hosted->getHeight());
        }, timeoutMs);
    }

    void* window() const
    {
        return editor->getPeer() != nullptr ? editor->getPeer()->getNativeHandle() : nullptr;
    }

    /** The window's size as the X server has it. */
    juce::Point<int> windowSize() const
    {
        const auto area = input::windowArea (window());
        return { area.getWidth(), area.getHeight() };
    }

    /** Waits until neither the window nor the effect's editor has moved for a second. */
    void settle()
    {
        auto last = std::make_pair (windowSize(), editor->getHostedEditorBounds());
        auto since = juce::Time::getMillisecondCounterHiRes();

        pumpUntil ([&]
        {
            const auto now = std::make_pair (windowSize(), editor->getHostedEditorBounds());
            if (now != last)
            {
                last = now;
                since = juce::Time::getMillisecondCounterHiRes();
            }
            return juce::Time::getMillisecondCounterHiRes() - since > 1000.0;
        }, 20000);
    }

    /** A script's value in the page. (JUCE 8.0.6 hands a value from the web view's helper process
        on as if it were ASCII: so it travels as JSON text with every other character escaped.) */
    juce::var page (const juce::String& script)
    {
        const auto ascii = "(function(){var v=eval(" + juce::JSON::toString (script) + ");"
                           "return JSON.stringify(v===undefined?null:v).replace(/[\\u007f-\\uffff]/g,"
                           "function(c){return '\\\\u'+('000'+c.charCodeAt(0).toString(16)).slice(-4);});})()";
        return juce::JSON::fromString (evaluateIn (Access::browser (*editor), ascii).toString());
    }

    /** An element's box in the page, which is the editor's own coordinates. */
    juce::Rectangle<int> box (const juce::String& selector)
    {
        const auto r = page ("(function(){var e=document.querySelector('" + selector + "');if(!e)return null;"
                             "var r=e.getBoundingClientRect();return [r.left,r.top,r.width,r.height];})()");
        if (! r.isArray() || r.size() != 4)
            return {};
        return juce::Rectangle<double> ((double) r[0], (double) r[1], (double) r[2], (double) r[3]).toNearestInt();
    }

    juce::Point<int> onScreen (juce::Point<int> inEditor) const
    {
        return editor->getScreenPosition() + inEditor;
    }

    juce::Colour pixel (juce::Point<int> inEditor) const
    {
        return screenPixel (onScreen (inEditor));
    }

    bool showsColour (juce::Point<int> inEditor, juce::Colour colour, int timeoutMs = 8000) const
    {
        return pumpUntil ([&] { return sameColour (pixel (inEditor), colour); }, timeoutMs);
    }

    void click (const juce::String& selector)
    {
        input::click (onScreen (box (selector).getCentre()));
    }

    /** The whole rectangle of the effect's editor shows its colour: probes at its corners and
        its centre. */
    bool editorFullyShown (juce::Colour colour)
    {
        const auto e = editor->getHostedEditorBounds().reduced (3);
        for (const auto p : { e.getTopLeft(), e.getTopRight() - juce::Point<int> (1, 0), e.getCentre(),
                              e.getBottomLeft() - juce::Point<int> (0, 1), e.getBottomRight() - juce::Point<int> (1, 1) })
            if (! showsColour (p, colour, 4000))
                return false;
        return true;
    }
};

/** Audio through the processor every 10 ms, louder block by block: the level match's readings
    change on every tick. */
struct RisingAudio : juce::Timer
{
    explicit RisingAudio (ZorbelProcessor& p) : processor (p)
    {
        prepare (processor, 48000.0, 480);
        startTimer (10);
    }

    ~RisingAudio() override
    {
        stopTimer();
    }

    void timerCallback() override
    {
        const auto amplitude = 0.002f * std::pow (1.003f, (float) (++blocks % 2000));
        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
        processor.processBlock (block, midi);
    }

    ZorbelProcessor& processor;
    juce::AudioBuffer<float> block { 2, 480 };
    juce::MidiBuffer midi;
    juce::Random random { 7 };
    int blocks = 0;
};
} // namespace

//==============================================================================
TEST (WebWindow, KeepsItsSizeThroughARollAndChangesOnceForTheNextEditor)
{
    UserWindow w;
    ASSERT_TRUE (w.display.isRunning());
    const auto big = w.effect ("Tape Glow", effectConfig ("Tape Glow", "800x520", "ff8000"));
    const auto small = w.effect ("Small Box", effectConfig ("Small Box", "400x300", "2080ff"));
    ASSERT_TRUE (w.open (big));

    // Sized for the editor, with the controls below it.
    const auto bigWindow = w.windowSize();
    EXPECT_GE (bigWindow.x, 800);
    EXPECT_GE (bigWindow.y, 520 + 300);
    EXPECT_TRUE (w.editorFullyShown (orange));

    // Every size the window takes, and every place the effect's editor takes, through a roll:
    // the spin is long enough for many ticks to pass with no editor.
    const ScopedEnv spin ("ZORBEL_MIN_SPIN_MS", "1500");

    /** What a roll did to the window: the sizes it took while no editor was shown and in all,
        and whether the effect's editor was moved once the window had taken its last size. */
    struct Roll
    {
        std::vector<juce::Point<int>> sizesWhileRolling, sizes;
        bool movedAfterTheWindow = false;
    };

    const auto rollTo = [&] (const juce::PluginDescription& next)
    {
        Roll roll;
        const auto serial = w.processor->getDisplayState().serial;
        auto place = juce::Rectangle<int>();
        ZorbelProcessorTestAccess::setPrefetchedPick (*w.processor, next);
        w.processor->requestRandomize();

        const auto note = [] (auto& list, auto value) { if (list.empty() || list.back() != value) list.push_back (value); };
        const auto watch = [&]
        {
            // A new place seen in the same look as a new size came with it, in the same answer.
            const auto placed = ! Access::slotBounds (*w.editor).isEmpty() ? w.editor->getHostedEditorBounds() : place;
            const auto moved = placed != place;
            place = placed;

            if (moved && roll.sizes.size() > 1 && roll.sizes.back() == w.windowSize())
                roll.movedAfterTheWindow = true;

            note (roll.sizes, w.windowSize());
        };

        pumpUntil ([&]
        {
            const auto rolling = w.processor->getDisplayState().serial == serial;
            if (rolling)
                note (roll.sizesWhileRolling, w.windowSize());
            watch();
            return ! rolling && w.effectShown (0);
        }, 30000);

        // The answers that follow may still move things: watched for a while longer.
        const auto until = juce::Time::getMillisecondCounterHiRes() + 1500.0;
        pumpUntil ([&] { watch(); return juce::Time::getMillisecondCounterHiRes() > until; }, 5000);
        return roll;
    };

    {
        // To an editor of the same size: the window never changes.
        const auto roll = rollTo (big);
        EXPECT_EQ (roll.sizes, std::vector<juce::Point<int>> { bigWindow });
        EXPECT_TRUE (w.editorFullyShown (orange));
    }

    {
        // To a smaller editor: the same size all through the roll, then one change, and the
        // editor is not moved again after it.
        const auto roll = rollTo (small);
        EXPECT_EQ (roll.sizesWhileRolling, std::vector<juce::Point<int>> { bigWindow });
        ASSERT_EQ (roll.sizes.size(), 2u);
        EXPECT_EQ (roll.sizes.front(), bigWindow);
        EXPECT_LT (roll.sizes.back().y, bigWindow.y);
        EXPECT_FALSE (roll.movedAfterTheWindow);
        EXPECT_TRUE (w.editorFullyShown (blue));
    }

    {
        // And back to the bigger one: grown once.
        const auto roll = rollTo (big);
        ASSERT_EQ (roll.sizes.size(), 2u);
        EXPECT_EQ (roll.sizes.back(), bigWindow);
        EXPECT_FALSE (roll.movedAfterTheWindow);
        EXPECT_TRUE (w.editorFullyShown (orange));
    }
}

TEST (WebWindow, KeepsTheSizeTheUserGivesItAndGrowsForABiggerEditor)
{
    UserWindow w;
    ASSERT_TRUE (w.display.isRunning());
    const auto small = w.effect ("Small Box", effectConfig ("Small Box", "400x300", "2080ff"));
    const auto big = w.effect ("Tape Glow", effectConfig ("Tape Glow", "900x600", "ff8000"));
    ASSERT_TRUE (w.open (small));

    // The user drags the window larger, then smaller than the page would make it; each time the
    // window keeps that size over many ticks, and the page fills it.
    for (const auto size : { juce::Point<int> (1200, 840), juce::Point<int> (640, 520) })
    {
        input::resizeWindow (w.window(), size.x, size.y);
        ASSERT_TRUE (pumpUntil ([&] { return w.editor->getWidth() == size.x && w.editor->getHeight() == size.y; }))
            << w.editor->getBounds().toString();
        pumpFor (1500);
        EXPECT_EQ (w.windowSize(), size);
        EXPECT_EQ (juce::Point<int> (w.editor->getWidth(), w.editor->getHeight()), size);

        EXPECT_EQ (w.page ("innerWidth + 'x' + innerHeight").toString(), juce::String (size.x) + "x" + juce::String (size.y));
        EXPECT_EQ (w.box ("#app"), juce::Rectangle<int> (0, 0, size.x, size.y));
        EXPECT_TRUE (w.effectShown (2000));
        EXPECT_TRUE (w.editorFullyShown (blue));

        // The roll button sits at the header's right end, wherever that now is.
        const auto roll = w.box ("#roll");
        EXPECT_GT (roll.getRight(), size.x - 60) << roll.toString();
        EXPECT_TRUE (w.showsColour (roll.getCentre() + juce::Point<int> (roll.getWidth() / 2 - 8, 0), amber));
    }

    // An editor that needs more room than the user's size: the window grows, once, enough to
    // show all of it with the controls in view.
    ASSERT_TRUE (rollTo (*w.processor, big));
    ASSERT_TRUE (w.effectShown());
    w.settle();
    const auto grown = w.windowSize();
    EXPECT_GE (grown.x, 640);
    EXPECT_GE (grown.y, 520);
    EXPECT_TRUE (w.editor->getLocalBounds().contains (w.editor->getHostedEditorBounds())) << w.editor->getBounds().toString();
    EXPECT_TRUE (w.editorFullyShown (orange));
    const auto matchSwitch = w.box (".switch .knob");
    EXPECT_TRUE (w.editor->getLocalBounds().contains (matchSwitch));
    EXPECT_FALSE (matchSwitch.intersects (w.editor->getHostedEditorBounds()));
    EXPECT_TRUE (w.showsColour (matchSwitch.getCentre() - juce::Point<int> (matchSwitch.getWidth() / 4, 0), teal));

    // Back to the small editor, which the page alone would shrink the window for: the user's
    // size, as grown, stays.
    ASSERT_TRUE (rollTo (*w.processor, small));
    ASSERT_TRUE (w.effectShown());
    w.settle();
    EXPECT_EQ (w.windowSize(), grown) << w.windowSize().toString() << " in place of " << grown.toString();
    EXPECT_TRUE (w.editorFullyShown (blue));
}

TEST (WebWindow, TakesEveryRemoveClickWhileTheReadingsChange)
{
    const ScopedEnv window ("ZORBEL_MATCH_WINDOW_MS", "30000"); // measuring all through the test
    UserWindow w;
    ASSERT_TRUE (w.display.isRunning());

    juce::StringArray spare;
    for (int i = 0; i < 10; ++i)
        spare.add (freshFolder ("spare " + juce::String (i)).getFullPathName());

    const auto small = w.effect ("Small Box", effectConfig ("Small Box", "400x300", "2080ff"));
    ASSERT_TRUE (w.open (small, spare));
    RisingAudio audio (*w.processor);

    // The readings move on every tick.
    const auto reading = [&]
    {
        return w.page ("document.getElementById('matchIn').textContent + document.getElementById('matchOut').textContent").toString();
    };
    ASSERT_TRUE (pumpUntil ([&] { return w.processor->getMatchInfo().state == 2; }));
    const auto before = reading();
    pumpFor (300);
    EXPECT_NE (reading(), before);

    w.click ("#foldersToggle");
    ASSERT_TRUE (pumpUntil ([&] { return w.page ("document.getElementById('foldersBody').hidden").equals (false); }));

    int taken = 0;
    for (int i = 0; i < 10; ++i)
    {
        // The page shows the list as it now is (a removal rebuilds it, rightly) before the next click.
        const auto count = w.processor->getScanFolders().extra.size();
        ASSERT_TRUE (pumpUntil ([&] { return w.page ("document.querySelectorAll('#extraList .remove').length").equals (count); }));
        const auto button = "#extraList li:last-child .remove";
        w.page ("document.querySelector('" + juce::String (button) + "').scrollIntoView({block: 'center'}); true");
        pumpFor (100);
        w.click (button);

        if (pumpUntil ([&] { return w.processor->getScanFolders().extra.size() < count; }, 1500))
            ++taken;
    }

    EXPECT_EQ (taken, 10);
    EXPECT_EQ (w.processor->getScanFolders().extra, juce::StringArray (w.folder.getFullPathName()));
    EXPECT_EQ (w.processor->getMatchInfo().state, 2) << "the readings stopped moving during the test";
}

TEST (WebWindow, ATallEditorLeavesTheControlsInViewAndStaysExactlyOverItsSlot)
{
    UserWindow w;
    ASSERT_TRUE (w.display.isRunning());
    const auto tall = w.effect ("Tall Tower", effectConfig ("Tall Tower", "700x900", "30c060", "Fx|Reverb"));

    // Folders enough that, once their list is open, the controls need more height than the window has.
    juce::StringArray spare;
    for (int i = 0; i < 16; ++i)
        spare.add (freshFolder ("spare " + juce::String (i)).getFullPathName());
    ASSERT_TRUE (w.open (tall, spare));

    // All of the editor is in the window, and so are the level match, the bands and the folders,
    // none of them under the editor.
    const auto window = w.editor->getLocalBounds();
    const auto effect = w.editor->getHostedEditorBounds();
    EXPECT_TRUE (window.contains (effect)) << window.toString() << " / " << effect.toString();
    EXPECT_TRUE (w.editorFullyShown (green));

    for (const auto* selector : { "#roll", "#matchOn", "#bandLow", "#soloHigh", "#loFreq", "#foldersToggle" })
    {
        const auto control = w.box (selector);
        EXPECT_TRUE (window.contains (control)) << selector << " at " << control.toString() << " in " << window.toString();
        EXPECT_FALSE (control.intersects (effect)) << selector;
    }

    // They answer real clicks.
    ASSERT_TRUE (w.processor->getMatchInfo().enabled);
    w.click (".switch .knob");
    EXPECT_TRUE (pumpUntil ([&] { return ! w.processor->getMatchInfo().enabled; }));
    w.click ("#soloHigh");
    EXPECT_TRUE (pumpUntil ([&] { return w.processor->getBandInfo().solo == 3; }));

    // The wheel turned anywhere in the window leaves the slot where it is: with no tick to move
    // the effect's editor after it, the editor is still exactly over the slot. Over the controls
    // (scrolled down to the opened folder list) it scrolls them back up.
    w.click ("#foldersToggle");
    pumpFor (300);
    stopTicksAndSettle (*w.editor);
    const auto placed = w.editor->getHostedEditorBounds();
    const auto scrolled = [&] { return (int) w.page ("document.getElementById('matchPanel').getBoundingClientRect().top"); };
    const auto matchPanelTop = scrolled();

    for (const auto& at : { juce::Point<int> (effect.getX() - 6, effect.getCentreY()), w.box ("#side").getCentre() })
    {
        input::wheel (w.onScreen (at), -4);
        pumpFor (600);
        const auto slot = w.box ("#slot");
        EXPECT_EQ (zorbel::page::centredIn (slot, effect.getWidth(), effect.getHeight()), placed)
            << "the slot moved to " << slot.toString() << " after the wheel at " << at.toString();
        EXPECT_TRUE (w.showsColour (placed.getTopLeft() + juce::Point<int> (2, 2), green));
    }

    EXPECT_GT (scrolled(), matchPanelTop) << "the controls did not scroll";
}

TEST (WebWindow, LayoutAndControlRulesAsATable)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    juce::ScopedJuceInitialiser_GUI juce;

    // The page's own rules, in a bare web view with the shipped page.
    juce::WebBrowserComponent browser;
    browser.setBounds (0, 0, 800, 600);
    browser.addToDesktop (0);
    browser.setVisible (true);
    browser.goToURL (zorbel::page::fileAddress (zorbelBundle().getChildFile ("Contents/Resources/ui/index.html")));
    ASSERT_TRUE (pumpUntil ([&] { return evaluateIn (browser, "!!(window.Zorbel && window.Zorbel.rules)") == juce::var (true); }, 30000));

    const auto rule = [&] (const juce::String& call)
    {
        return evaluateIn (browser, "JSON.stringify(window.Zorbel.rules." + call + ")").toString();
    };

    // Around the slot, stacked: 24 at each side, 128 above, 290 below; the screen allows 1900 by 1020.
    const juce::String chrome = "{left: 24, right: 24, above: 128, below: 290}", limits = "{width: 1900, height: 1020}";
    const auto size = [] (int w, int h) { return "{width: " + juce::String (w) + ", height: " + juce::String (h) + "}"; };
    const auto json = [] (int w, int h) { return "{\"width\":" + juce::String (w) + ",\"height\":" + juce::String (h) + "}"; };

    struct Arrangement { int editorW, editorH, boxW, boxH; const char* arrangement; };
    for (const auto& c : { Arrangement { 400, 300, 720, 718, "stacked" },    // just fits
                           Arrangement { 400, 300, 800, 717, "beside" },     // a pixel too low, room beside
                           Arrangement { 700, 900, 1900, 1020, "beside" },   // too tall for stacked on any screen
                           Arrangement { 900, 600, 640, 520, "stacked" },    // no room either way: the header stays
                           Arrangement { 1700, 900, 1900, 1020, "stacked" } })
        EXPECT_EQ (rule ("arrangementFor(" + size (c.editorW, c.editorH) + ", " + size (c.boxW, c.boxH) + ", " + chrome + ")"),
                   "\"" + juce::String (c.arrangement) + "\"") << c.editorW << "x" << c.editorH << " in " << c.boxW << "x" << c.boxH;

    struct Window { int editorW, editorH, currentW, currentH; bool userSized; juce::String expected; };
    for (const auto& c : { Window { 400, 300, 960, 812, false, json (720, 718) },     // the page's own size, smaller
                           Window { 900, 600, 720, 718, false, json (948, 1018) },    // larger
                           Window { 700, 900, 720, 718, false, json (1072, 932) },    // beside: too tall to stack
                           Window { 300, 20, 720, 718, false, json (720, 460) },      // never below the smallest
                           Window { 1900, 1000, 720, 718, false, json (1900, 1020) }, // never above the screen
                           Window { 400, 300, 1200, 840, true, "null" },              // the user's size holds
                           Window { 900, 600, 640, 520, true, json (1272, 632) },     // grown the least: beside
                           Window { 900, 350, 1000, 700, true, json (1000, 768) } })  // grown the least: stacked
        EXPECT_EQ (rule ("windowSizeFor(" + size (c.editorW, c.editorH) + ", " + size (c.currentW, c.currentH) + ", " + limits
                         + ", " + chrome + ", " + (c.userSized ? "true" : "false") + ")"), c.expected)
            << c.editorW << "x" << c.editorH << " from " << c.currentW << "x" << c.currentH;

    // Bands: the last one lit stays lit. Crossovers keep a third of an octave apart.
    EXPECT_EQ (rule ("maskAfterToggle(7, 1)"), "6");
    EXPECT_EQ (rule ("maskAfterToggle(4, 4)"), "4");
    EXPECT_EQ (rule ("maskAfterToggle(4, 2)"), "6");
    EXPECT_EQ (rule ("crossoverPosition('lo', 900, 667)"), "633");
    EXPECT_EQ (rule ("crossoverPosition('lo', 200, 667)"), "200");
    EXPECT_EQ (rule ("crossoverPosition('hi', 10, 333)"), "367");
    EXPECT_EQ (rule ("crossoverPosition('hi', 10, 990)"), "1000");
}

TEST (WebWindow, SaysWhatItShowsInWords)
{
    UserWindow w;
    ASSERT_TRUE (w.display.isRunning());
    const auto mono = w.effect ("Tape Glow", effectConfig ("Tape Glow", "400x300", "ff8000", "Fx|Distortion|Mono"));
    ASSERT_TRUE (w.open (mono));

    // The category in words.
    EXPECT_EQ (w.page ("document.getElementById('tag').textContent").toString(), "Distortion, mono");

    struct Words { const char* category; const char* words; };
    for (const auto& c : { Words { "Fx|Distortion|Mono", "Distortion, mono" }, Words { "Fx", "Effect" },
                           Words { "Fx|EQ|Stereo", "EQ, stereo" }, Words { "Fx|Delay|Reverb|Modulation", "Delay, reverb and modulation" },
                           Words { "Fx | Pitch Shift ||", "Pitch shift" }, Words { "Instrument|Synth", "Synth" },
                           Words { "Fx|OnlyRT|Analyzer", "Analyser" }, Words { "Fx|Tape Machine", "Tape Machine" },
                           Words { "", "" } })
        EXPECT_EQ (w.page ("window.Zorbel.rules.categoryWords(" + juce::JSON::toString (juce::String (c.category)) + ")").toString(),
                   c.words) << c.category;

    // Level match on, but no audio playing, then a band soloed: the page says why it is not
    // matching; with audio it is measuring.
    const auto state = [&]
    {
        return w.page ("document.getElementById('matchState').textContent + ' / '"
                       " + document.getElementById('matchNote').textContent").toString();
    };
    ASSERT_TRUE (w.processor->getMatchInfo().enabled);
    EXPECT_TRUE (pumpUntil ([&] { return state() == "No audio / Starts with audio."; })) << state();

    w.processor->setSoloBand (2);
    EXPECT_TRUE (pumpUntil ([&] { return state() == "Paused / A band is soloed."; })) << state();
    w.processor->setSoloBand (0);

    RisingAudio audio (*w.processor);
    EXPECT_TRUE (pumpUntil ([&] { return state().startsWith ("Measuring") || state().startsWith ("Holding"); })) << state();

    w.processor->setMatchEnabled (false);
    EXPECT_TRUE (pumpUntil ([&] { return state() == "Off / "; })) << state();
}

TEST (WebWindow, TheBandControlsKeepASensibleSetting)
{
    UserWindow w;
    ASSERT_TRUE (w.display.isRunning());
    const auto small = w.effect ("Small Box", effectConfig ("Small Box", "400x300", "2080ff"));
    ASSERT_TRUE (w.open (small));
    auto& p = *w.processor;

    // Switching bands off with real clicks: the last one lit stays lit.
    w.click ("#bandLow");
    ASSERT_TRUE (pumpUntil ([&] { return p.getBandInfo().mask == 6; }));
    w.click ("#bandMid");
    ASSERT_TRUE (pumpUntil ([&] { return p.getBandInfo().mask == 4; }));
    w.click ("#bandHigh");
    pumpFor (600);
    EXPECT_EQ (p.getBandInfo().mask, 4);
    EXPECT_TRUE (w.showsColour (w.box ("#bandHigh").getTopLeft() + juce::Point<int> (4, 4), teal));
    EXPECT_FALSE (sameColour (w.pixel (w.box ("#bandLow").getTopLeft() + juce::Point<int> (4, 4)), teal));
    w.click ("#bandLow");
    EXPECT_TRUE (pumpUntil ([&] { return p.getBandInfo().mask == 5; }));

    // The crossovers dragged past each other with the pointer stop short of crossing.
    const auto thumb = [&] (const char* id)
    {
        const auto slider = w.box (juce::String ("#") + id);
        const auto position = (double) w.page (juce::String ("Number(document.getElementById('") + id + "').value)");
        return juce::Point<int> (slider.getX() + 8 + juce::roundToInt ((slider.getWidth() - 16) * position / 1000.0), slider.getCentreY());
    };

    input::drag (w.onScreen (thumb ("loFreq")), w.onScreen ({ w.box ("#loFreq").getRight() + 40, w.box ("#loFreq").getCentreY() }));
    ASSERT_TRUE (pumpUntil ([&] { return p.getBandInfo().lowHz > 1000.0f; })) << p.getBandInfo().lowHz;
    pumpFor (500);
    EXPECT_LT (p.getBandInfo().lowHz, p.getBandInfo().highHz);
    EXPECT_GT (p.getBandInfo().lowHz, 1500.0f);

    // Back to the bottom, and the high one dragged down after it.
    input::drag (w.onScreen (thumb ("loFreq")), w.onScreen ({ w.box ("#loFreq").getX() - 40, w.box ("#loFreq").getCentreY() }));
    ASSERT_TRUE (pumpUntil ([&] { return p.getBandInfo().lowHz < 21.0f; })) << p.getBandInfo().lowHz;
    input::drag (w.onScreen (thumb ("hiFreq")), w.onScreen ({ w.box ("#hiFreq").getX() - 40, w.box ("#hiFreq").getCentreY() }));
    ASSERT_TRUE (pumpUntil ([&] { return p.getBandInfo().highHz < 100.0f; })) << p.getBandInfo().highHz;
    pumpFor (500);
    EXPECT_LT (p.getBandInfo().lowHz, p.getBandInfo().highHz);
    EXPECT_LT ((double) w.page ("Number(document.getElementById('loFreq').value)"),
               (double) w.page ("Number(document.getElementById('hiFreq').value)"));
}

TEST (WebWindow, TheSwitchesAndButtonsWorkFromTheKeyboard)
{
    UserWindow w;
    ASSERT_TRUE (w.display.isRunning());
    const auto small = w.effect ("Small Box", effectConfig ("Small Box", "400x300", "2080ff"));
    ASSERT_TRUE (w.open (small));
    auto& p = *w.processor;

    // A click on the page gives it the keyboard; Tab then moves through its controls.
    input::click (w.onScreen (w.box (".brand").getCentre()));
    const auto focused = [&] { return w.page ("document.activeElement ? document.activeElement.id : ''").toString(); };
    const auto tabTo = [&] (const juce::String& id)
    {
        for (int i = 0; i < 30 && focused() != id; ++i)
        {
            input::key ("Tab");
            pumpFor (60);
        }
        return focused() == id;
    };

    ASSERT_TRUE (tabTo ("matchOn")) << focused();
    ASSERT_TRUE (p.getMatchInfo().enabled);
    input::key ("space");
    EXPECT_TRUE (pumpUntil ([&] { return ! p.getMatchInfo().enabled; }));
    input::key ("Return");
    EXPECT_TRUE (pumpUntil ([&] { return p.getMatchInfo().enabled; }));
    const auto knob = w.box (".switch .knob").getCentre() - juce::Point<int> (10, 0);
    EXPECT_TRUE (w.showsColour (knob, teal)) << w.pixel (knob).toDisplayString (false);

    ASSERT_TRUE (tabTo ("bandMid")) << focused();
    input::key ("space");
    EXPECT_TRUE (pumpUntil ([&] { return p.getBandInfo().mask == 5; }));

    // The space bar meant for the host was never taken from the controls.
    pumpFor (300);
    EXPECT_EQ (logCount ("editor: space"), 0);

    // Away from the controls, the space bar goes to the host again.
    input::click (w.onScreen (w.box (".brand").getCentre()));
    input::key ("space");
    EXPECT_TRUE (waitForLog ("editor: space", 3000));
}

TEST (WebWindow, TakesAClickOnRollAtOnceAfterTheWebViewLostAnAnswer)
{
    UserWindow w;
    ASSERT_TRUE (w.display.isRunning());
    ASSERT_TRUE (w.open (w.effect ("Small Box", effectConfig ("Small Box", "400x300", "2080ff"))));
    auto& editor = *w.editor;
    auto& p = *w.processor;
    const auto roll = w.onScreen (w.box ("#roll").getCentre());

    // The page's next answer holds a letter beyond ASCII. JUCE 8.0.6 cannot pass that on from
    // the web view's helper process: the answer is lost, and its callback stays waiting ahead of
    // every later one. (What keeps the page's answers ASCII is its string replace; once, here,
    // that gives back something else.)
    stopTicksAndSettle (editor);
    ASSERT_EQ (evaluateIn (Access::browser (editor),
                           "(function(){var own=String.prototype.replace;"
                           "String.prototype.replace=function(){String.prototype.replace=own;return 'caf\\u00e9';};"
                           "return true;})()"),
               juce::var (true));
    const auto sent = Access::evaluationsSent (editor);
    Access::tick (editor);
    ASSERT_EQ (Access::evaluationsSent (editor), sent + 1);

    // The editor waits for that answer as long as for any other and then gives it up (the ticks
    // of that wait run here at once).
    for (int tick = 0; tick < zorbel::page::EvaluationPacing::maxTicksUnanswered; ++tick)
        Access::tick (editor);
    ASSERT_EQ (Access::evaluationsSent (editor), sent + 2);

    // From then on the exchange runs at tick rate again: a click on Roll is taken within a few
    // ticks, where a bridge still waiting on the lost answer takes one exchange per give-up wait.
    // The test ticks the editor itself, every 60 ms as its timer does, and counts: a busy machine
    // slows the ticks and the page alike. The time it took is recorded.
    const auto generation = p.getRollGeneration();
    input::click (roll);
    const auto released = juce::Time::getMillisecondCounterHiRes();
    int ticks = 0;

    while (p.getRollGeneration() == generation && ticks < 2 * zorbel::page::EvaluationPacing::maxTicksUnanswered)
    {
        Access::tick (editor);
        ++ticks;
        pumpFor (60);
    }

    const auto takenAfterMs = juce::Time::getMillisecondCounterHiRes() - released;
    ASSERT_NE (p.getRollGeneration(), generation) << logText();
    EXPECT_LE (ticks, 6) << takenAfterMs << " ms";
    RecordProperty ("roll_taken_after_ms", (int) takenAfterMs);
    RecordProperty ("roll_taken_after_ticks", ticks);

    Access::startTicks (editor);

    const auto before = Access::evaluationsSent (editor);
    pumpFor (1000);
    RecordProperty ("exchanges_in_the_second_after_the_loss", (int) (Access::evaluationsSent (editor) - before));
}
