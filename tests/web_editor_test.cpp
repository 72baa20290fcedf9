// The web editor with the real web view and the real page under the suite's X server: the page
// loads from the shipped file and answers, the rolled effect's editor shows in the page's slot,
// the page's controls reach the processor, a view taken to another page gives it nothing and
// comes back, a rewritten address is reported, a page that stops answering or floods the
// exchange costs no more than a bounded share, and the editor's close is timed in the log.
#include <gtest/gtest.h>

#include "catalogue/ScanRules.h"
#include "support/FixtureBundles.h"
#include "support/WebEditorHarness.h"
#include "support/XdndDrop.h"
#include "web/PageAddress.h"
#include "web/PageProtocol.h"

using namespace zorbel::test;
using Access = ZorbelWebEditorTestAccess;

namespace
{
const juce::Colour fixtureOrange (0xffff8000);

bool sameColour (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** A processor whose only folder holds one fixture effect, and its web editor. */
struct Rig
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder = freshFolder ("web effects");
    std::unique_ptr<ZorbelProcessor> processor;
    std::unique_ptr<ZorbelWebEditor> editor;

    explicit Rig (const juce::String& config, const juce::StringArray& moreFolders = {})
    {
        makeFixtureBundle (folder, "Fixture", config);
        processor = makeProcessor();
        auto folders = moreFolders;
        folders.insert (0, folder.getFullPathName());
        processor->setScanFolders (folders, false);
    }

    ~Rig()
    {
        editor.reset();
        processor.reset();
    }

    ZorbelWebEditor& open()
    {
        editor = openWebEditor (*processor);
        return *editor;
    }

    juce::var page (const juce::String& script)
    {
        return evaluateIn (Access::browser (*editor), script);
    }

    /** The page has laid the installed effect's editor out in its slot. */
    bool effectShown (int timeoutMs = 30000)
    {
        return pumpUntil ([this]
        {
            const auto slot = Access::slotBounds (*editor);
            return Access::hostedEditor (*editor) != nullptr && ! slot.isEmpty()
                && editor->getHostedEditorBounds() == zorbel::page::centredIn (slot, Access::hostedEditor (*editor)->getWidth(),
                                                                               Access::hostedEditor (*editor)->getHeight());
        }, timeoutMs);
    }

    /** Tests running at the same time share the screen: the editor's window is raised before
        each look. */
    juce::Colour onScreen (juce::Point<int> inEditor)
    {
        raiseWindow (editor->getPeer() != nullptr ? editor->getPeer()->getNativeHandle() : nullptr);
        return screenPixel (editor->getScreenPosition() + inEditor);
    }

    bool showsColour (juce::Point<int> inEditor, juce::Colour colour, int timeoutMs = 8000)
    {
        return pumpUntil ([&] { return sameColour (onScreen (inEditor), colour); }, timeoutMs);
    }
};

/** Counts how often a component was made narrower by one pixel than its parent. */
struct NudgeCounter : juce::ComponentListener
{
    int nudges = 0;

    void componentMovedOrResized (juce::Component& c, bool, bool wasResized) override
    {
        if (wasResized && c.getParentComponent() != nullptr && c.getWidth() == c.getParentComponent()->getWidth() - 1)
            ++nudges;
    }
};
/** A page that speaks the protocol but says nothing about drops, shown as the editor's page
    (ZORBEL_UI_URL) while this lives, and a file beside it to drop on the view. */
struct BarePage
{
    BarePage()
    {
        page.replaceWithText ("<html><body>bare<script>window.Zorbel = { applyState: function () {},"
                              " getSlotRect: function () { return null; },"
                              " getContentSize: function () { return {width: 960, height: 812}; } };</script></body></html>");
        file.replaceWithText ("<html><body>dropped</body></html>");
    }

    const juce::File folder = freshFolder ("pages");
    const juce::File page = folder.getChildFile ("bare.html");
    const juce::File file = folder.getChildFile ("dropped.html");
    const ScopedEnv url { "ZORBEL_UI_URL", zorbel::page::fileAddress (page) };
};
} // namespace

//==============================================================================
TEST (WebEditor, ShowsTheRolledEffectsEditorCentredInThePagesSlot)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    Rig rig ("vendor=Fixture Audio\nname=Tape Glow\nsubcategories=Fx|Distortion\neditor=400x300\neditorColour=ff8000\n"
             "editorResize=600x200@1500\n");

    NudgeCounter nudges;
    auto& editor = rig.open();
    Access::browser (editor).addComponentListener (&nudges);

    // The page comes from the file shipped in the bundle and answers; the first roll installs
    // the only effect there is.
    EXPECT_TRUE (waitForLog ("editor: loading " + shippedPageInBundle() + "&v=" + zorbel::page::buildStamp()));
    ASSERT_TRUE (waitForLog ("editor: the page answered after ")) << logText();
    ASSERT_TRUE (waitForLog ("editor: create ok \"Tape Glow\" 400x300")) << logText();
    ASSERT_TRUE (rig.effectShown()) << logText();

    // The effect's own window lies over the page, in the middle of the slot.
    const auto shown = editor.getHostedEditorBounds();
    EXPECT_TRUE (rig.showsColour (shown.getCentre(), fixtureOrange)) << rig.onScreen (shown.getCentre()).toDisplayString (false);
    // (A window raised over another's shows what lay there until it has painted itself.)
    EXPECT_TRUE (pumpUntil ([&] { return ! sameColour (rig.onScreen (shown.getTopLeft() - juce::Point<int> (8, 8)), fixtureOrange); }, 8000));

    // The page shows what the processor shows.
    EXPECT_EQ (rig.page ("document.getElementById('name').textContent").toString(), "Tape Glow");
    EXPECT_EQ (rig.page ("window.ZB_native === true && window.ZB_hostTransport === true"), juce::var (true));

    // The effect grows its editor: one log line, and it stays centred at its new size.
    ASSERT_TRUE (waitForLog ("editor: hosted resized 600x200")) << logText();
    ASSERT_TRUE (pumpUntil ([&] { return editor.getHostedEditorBounds().getWidth() == 600; }));
    ASSERT_TRUE (rig.effectShown());
    const auto grown = editor.getHostedEditorBounds();
    EXPECT_TRUE (rig.showsColour (grown.getCentre() + juce::Point<int> (280, 0), fixtureOrange));
    EXPECT_EQ (logCount ("editor: hosted resized "), 1);

    // The web view was made a pixel narrower four times in its first ticks, and never again.
    pumpUntil ([&] { return Access::tickCount (editor) > 24; });
    pumpFor (300);
    EXPECT_EQ (nudges.nudges, 4);
    Access::browser (editor).removeComponentListener (&nudges);
}

TEST (WebEditor, AnEffectWithoutAnEditorOfItsOwnIsShownOverThePageToo)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    Rig rig ("vendor=Fixture Audio\nname=Plain Gain\nsubcategories=Fx|Dynamics\nparams=Drive:0.5,Mix:1\n");
    auto& editor = rig.open();

    ASSERT_TRUE (waitForLog ("editor: create begin \"Plain Gain\" (hasEditor=0)")) << logText();
    ASSERT_TRUE (rig.effectShown()) << logText();

    // JUCE paints the generic editor itself: a window of its own keeps it above the web view.
    const auto shown = editor.getHostedEditorBounds();
    const auto background = Access::hostedEditor (editor)->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    EXPECT_TRUE (rig.showsColour (shown.getBottomLeft() + juce::Point<int> (6, -6), background))
        << rig.onScreen (shown.getBottomLeft() + juce::Point<int> (6, -6)).toDisplayString (false);
}

TEST (WebEditor, ThePagesControlsReachTheProcessor)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    const auto spare = freshFolder ("spare plugins");
    Rig rig ("vendor=Fixture Audio\nname=Tape Glow\nsubcategories=Fx|Distortion\neditor=300x200\n", { spare.getFullPathName() });
    auto& p = *rig.processor;
    rig.open();
    ASSERT_TRUE (rig.effectShown()) << logText();

    const auto click = [&] (const juce::String& selector)
    {
        rig.page ("document.querySelector('" + selector + "').click(); true");
    };

    click ("#matchOn");
    EXPECT_TRUE (pumpUntil ([&] { return ! p.getMatchInfo().enabled; }));
    EXPECT_TRUE (waitForLog ("match: switched off"));

    click ("#recalibrate");
    EXPECT_TRUE (waitForLog ("match: measuring the plug-in again on request"));

    click ("#bandLow");
    EXPECT_TRUE (pumpUntil ([&] { return p.getBandInfo().mask == 6; })) << p.getBandInfo().mask;
    click ("#slope12");
    EXPECT_TRUE (pumpUntil ([&] { return p.getBandInfo().slopeDb == 12; }));
    EXPECT_EQ (p.getBandInfo().mask, 6);

    rig.page ("var s = document.getElementById('hiFreq'); s.value = 800; s.dispatchEvent(new Event('input')); true");
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (p.getBandInfo().highHz - 5024.0f) < 1.0f; })) << p.getBandInfo().highHz;

    click ("#soloMid");
    EXPECT_TRUE (pumpUntil ([&] { return p.getBandInfo().solo == 2; }));
    click ("#soloOff");
    EXPECT_TRUE (pumpUntil ([&] { return p.getBandInfo().solo == 0; }));

    click ("#useStandard");
    EXPECT_TRUE (pumpUntil ([&] { return p.getScanFolders().useStandard; }));

    // The folder list on the page, then the remove button of the second folder.
    ASSERT_TRUE (pumpUntil ([&] { return rig.page ("document.querySelectorAll('#extraList .remove').length").equals (2); }));
    click ("#extraList li:nth-child(2) .remove");
    EXPECT_TRUE (pumpUntil ([&] { return p.getScanFolders().extra == juce::StringArray (rig.folder.getFullPathName()); }))
        << p.getScanFolders().extra.joinIntoString (" | ");
    EXPECT_TRUE (p.getScanFolders().useStandard);

    click ("#rescan");
    EXPECT_TRUE (waitForLog ("scan: re-walking the folders on request"));

    // A roll from the page drops the effect's editor at once and shows the next one.
    const auto generation = p.getRollGeneration();
    click ("#roll");
    EXPECT_TRUE (pumpUntil ([&] { return p.getRollGeneration() == generation + 1; }));
    EXPECT_TRUE (waitForLog ("---- roll requested (gen " + juce::String (generation + 1) + ") ----"));
    EXPECT_TRUE (pumpUntil ([&] { return logCount ("editor: create ok ") == 2; })) << logText();

    // A space bar in the page goes to the host, at most once in 1.2 s.
    rig.page ("for (var i = 0; i < 3; ++i) document.dispatchEvent(new KeyboardEvent('keydown', {key: ' ', code: 'Space'})); true");
    EXPECT_TRUE (waitForLog ("editor: space forwarded to the host transport"));
    pumpFor (400);
    EXPECT_EQ (logCount ("editor: space "), 1);
}

TEST (WebEditor, TextsBeyondAsciiTravelToThePageAndBack)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    // A folder whose name holds letters with accents, a dash and a character beyond 16 bits.
    const auto spare = freshFolder (juce::String (juce::CharPointer_UTF8 ("Plug-ins f\xc3\xbcr J\xc3\xbcrgen \xe2\x80\x93 \xf0\x9f\x8e\x9b")));
    Rig rig ("vendor=Fixture Audio\nname=Tape Glow\nsubcategories=Fx|Distortion\neditor=300x200\n", { spare.getFullPathName() });
    auto& p = *rig.processor;
    rig.open();
    ASSERT_TRUE (rig.effectShown()) << logText();

    // The page shows the path as it is.
    const auto shown = "document.querySelector('#extraList li:nth-child(2) .path').textContent === "
                     + zorbel::page::asciiJson (spare.getFullPathName());
    EXPECT_TRUE (pumpUntil ([&] { return rig.page (shown) == juce::var (true); }));

    // Its removal from the page names it as it is, and later answers still reach their own callers.
    rig.page ("document.querySelector('#extraList li:nth-child(2) .remove').click(); true");
    EXPECT_TRUE (pumpUntil ([&] { return p.getScanFolders().extra == juce::StringArray (rig.folder.getFullPathName()); }))
        << p.getScanFolders().extra.joinIntoString (" | ");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (rig.page (juce::String (i) + " * 2"), juce::var (i * 2));
}

TEST (WebEditor, AViewTakenToAnotherPageGivesItNothingAndComesBack)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    Rig rig ("vendor=Fixture Audio\nname=Tape Glow\nsubcategories=Fx|Distortion\neditor=300x200\n");
    auto& p = *rig.processor;
    auto& editor = rig.open();
    ASSERT_TRUE (rig.effectShown()) << logText();

    // Zorbel's own page may have resized the window in its first ticks; its answers have all
    // come back once the ticks are stopped and settled: the size counts from here.
    stopTicksAndSettle (editor);
    const auto size = editor.getBounds().getBottomRight();

    // Another local page that speaks the protocol: it records any state it gets and queues a
    // roll, a folder removal and a huge window.
    const auto other = freshFolder ("other page").getChildFile ("other.html");
    other.replaceWithText (
        "<html><body><script>"
        "window.received = 0;"
        "window.ZB_cmdQueue = [{type:'roll'}, {type:'removeScanFolder', path:" + juce::JSON::toString (rig.folder.getFullPathName()) + "}];"
        "window.Zorbel = { applyState: function (s) { window.received++; },"
        "  getSlotRect: function () { return {x: 0, y: 0, width: 50, height: 50}; },"
        "  getContentSize: function () { return {width: 1500, height: 1000}; } };"
        "</script></body></html>");
    const auto otherAddress = zorbel::page::fileAddress (other);

    const auto generation = p.getRollGeneration();
    rig.page ("window.location.href = " + juce::JSON::toString (otherAddress) + "; true");
    ASSERT_TRUE (pumpUntil ([&] { return rig.page ("typeof window.received === 'number'") == juce::var (true); }));

    // The first tick there hands nothing over and takes nothing (this check runs in the page
    // before the view is sent back, which that tick's answer asks for).
    Access::tick (editor);
    EXPECT_EQ (rig.page ("window.received + ',' + window.ZB_cmdQueue.length + ',' + (window.ZB_native === undefined)"),
               juce::var ("0,2,true"));
    EXPECT_EQ (editor.getBounds().getBottomRight(), size);

    // ... and the view goes back to the configured page, which takes up the exchange again.
    EXPECT_TRUE (pumpUntil ([&]
    {
        Access::tick (editor);
        return rig.page ("document.getElementById('name') ? document.getElementById('name').textContent : ''").toString() == "Tape Glow";
    }, 20000)) << logText();

    const auto configured = shippedPageInBundle() + "&v=" + zorbel::page::buildStamp();
    EXPECT_EQ (logCount ("editor: the view went to " + otherAddress + " - loading " + configured + " again"), 1) << logText();
    EXPECT_EQ (logCount ("editor: the view went to "), 1);
    EXPECT_EQ (logCount ("is not the configured one"), 0);
    EXPECT_EQ (p.getRollGeneration(), generation);
    EXPECT_EQ (p.getScanFolders().extra, juce::StringArray (rig.folder.getFullPathName()));

    // (Back home, Zorbel's own page sizes the window again as it loads; never as the other asked.)
    EXPECT_NE (editor.getWidth(), 1500);
    EXPECT_NE (editor.getHeight(), 1000);
}

TEST (WebEditor, FilesDroppedOnTheWindowAreRefused)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = makeProcessor();
    processor->setScanFolders ({ freshFolder ("nothing here").getFullPathName() }, false);
    auto editor = openWebEditor (*processor);
    ASSERT_TRUE (waitForLog ("editor: the page answered after ")) << logText();

    // Dropped straight on the web view's own window: a page without drop handlers would be
    // replaced by the file (the next test shows it).
    const auto target = foreignDropTarget ((unsigned long) (std::uintptr_t) editor->getPeer()->getNativeHandle());
    ASSERT_NE (target, 0u);
    const auto file = freshFolder ("dropped").getChildFile ("dropped.html");
    file.replaceWithText ("<html><body>dropped</body></html>");
    EXPECT_EQ (dropOnWindow (target, 200, 200, zorbel::page::fileAddress (file) + "\r\n"), DropOutcome::refused);

    pumpFor (1500);
    EXPECT_EQ (logCount ("editor: the view went to "), 0) << logText();
    EXPECT_TRUE (evaluateIn (Access::browser (*editor), "window.location.href").toString().startsWith (shippedPageInBundle()));
}

TEST (WebEditor, AFileDroppedOnAPageWithoutDropHandlersTakesTheViewAwayUntilTheNextTick)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = makeProcessor();
    processor->setScanFolders ({ freshFolder ("nothing here").getFullPathName() }, false);

    const BarePage bare;
    const auto& page = bare.page;
    const auto& file = bare.file;
    auto editor = openWebEditor (*processor);
    ASSERT_TRUE (waitForLog ("editor: the page answered after ")) << logText();

    // WebKitGTK opens a dropped file in the view, in place of the page ...
    const auto target = foreignDropTarget ((unsigned long) (std::uintptr_t) editor->getPeer()->getNativeHandle());
    ASSERT_NE (target, 0u);
    EXPECT_EQ (dropOnWindow (target, 200, 200, zorbel::page::fileAddress (file) + "\r\n"), DropOutcome::dropped);

    // ... the next tick that finds it there says so and loads the configured page again.
    const auto configured = zorbel::page::fileAddress (page) + "?v=" + zorbel::page::buildStamp();
    ASSERT_TRUE (waitForLog ("editor: the view went to " + zorbel::page::fileAddress (file) + " - loading " + configured + " again"))
        << logText();
    EXPECT_TRUE (pumpUntil ([&] { return evaluateIn (Access::browser (*editor), "document.body ? document.body.textContent : ''")
                                             .toString().startsWith ("bare"); }));
    pumpFor (500);
    EXPECT_EQ (logCount ("editor: the view went to "), 1);
}

TEST (WebEditor, AFileDroppedBeforeThePageFirstAnswersIsTakenBackToo)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = makeProcessor();
    processor->setScanFolders ({ freshFolder ("nothing here").getFullPathName() }, false);

    const BarePage bare;
    const auto& page = bare.page;
    const auto& file = bare.file;

    // The editor sends nothing until the file has taken the page's place: the page has loaded,
    // but it has never answered.
    auto editor = openWebEditor (*processor);
    Access::stopTicks (*editor);
    auto& browser = Access::browser (*editor);
    ASSERT_TRUE (pumpUntil ([&] { return evaluateIn (browser, "document.body ? document.body.textContent : ''").toString().startsWith ("bare"); },
                            30000));

    const auto target = foreignDropTarget ((unsigned long) (std::uintptr_t) editor->getPeer()->getNativeHandle());
    ASSERT_NE (target, 0u);
    EXPECT_EQ (dropOnWindow (target, 200, 200, zorbel::page::fileAddress (file) + "\r\n"), DropOutcome::dropped);
    ASSERT_TRUE (pumpUntil ([&] { return evaluateIn (browser, "window.location.href").toString() == zorbel::page::fileAddress (file); }));

    // The first tick finds the view elsewhere and loads the configured page again, which then
    // takes up the exchange.
    Access::startTicks (*editor);
    const auto configured = zorbel::page::fileAddress (page) + "?v=" + zorbel::page::buildStamp();
    ASSERT_TRUE (waitForLog ("editor: the view went to " + zorbel::page::fileAddress (file) + " - loading " + configured + " again"))
        << logText();
    EXPECT_TRUE (waitForLog ("editor: the page answered after ")) << logText();
    EXPECT_EQ (evaluateIn (browser, "document.body.textContent").toString().substring (0, 4), "bare");
    EXPECT_EQ (logCount ("is not the configured one"), 0);
    EXPECT_EQ (logCount ("editor: the view went to "), 1);
}

TEST (WebEditor, AnAddressTheWebViewRewritesIsReportedOnceNamingBoth)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = makeProcessor();
    processor->setScanFolders ({ freshFolder ("nothing here").getFullPathName() }, false);

    // The shipped page, reached through a dot segment: the web view shows it without one.
    const auto shipped = shippedPageInBundle();
    const auto dotted = shipped.replace ("/ui/index.html", "/ui/../ui/index.html");
    ASSERT_NE (dotted, shipped);
    const ScopedEnv url ("ZORBEL_UI_URL", dotted);
    auto editor = openWebEditor (*processor);

    const auto stamp = "v=" + zorbel::page::buildStamp();
    const auto line = "editor: the loaded page " + shipped + "&" + stamp + " is not the configured one (" + dotted + "&" + stamp
                    + ") - it gets no state and its commands are ignored";
    ASSERT_TRUE (waitForLog (line)) << logText();

    // Said once; the view stays where it is, and the page gets nothing.
    for (int i = 0; i < 10; ++i)
    {
        pumpFor (60);
        Access::tick (*editor);
    }
    stopTicksAndSettle (*editor);
    EXPECT_EQ (logCount ("is not the configured one"), 1);
    EXPECT_EQ (logCount ("editor: the view went to "), 0);
    EXPECT_EQ (logCount ("editor: the page answered after "), 0);
    EXPECT_EQ (evaluateIn (Access::browser (*editor), "window.ZB_native === undefined"), juce::var (true));
}

TEST (WebEditor, APageThatStopsAnsweringIsSentOneScriptAtATime)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    Rig rig ("vendor=Fixture Audio\nname=Tape Glow\nsubcategories=Fx|Distortion\n");
    rig.open();
    ASSERT_TRUE (waitForLog ("editor: the page answered after ")) << logText();

    rig.page ("window.applied = 0; var apply = window.Zorbel.applyState;"
              "window.Zorbel.applyState = function (s) { window.applied++; return apply (s); }; true");

    // The page is busy for 1.5 s, through some 25 ticks: one script waits, no more pile up
    // behind it. (Counted between two looks: at most one sent just before the page got busy,
    // the one that waited, and one sent as its answer came back.)
    const auto before = (int) rig.page ("window.applied");
    rig.page ("var until = Date.now() + 1500; while (Date.now() < until) {} true");
    const auto during = (int) rig.page ("window.applied") - before;
    EXPECT_GE (during, 1);
    EXPECT_LE (during, 3);

    // Then the exchange runs on as before.
    EXPECT_TRUE (pumpUntil ([&] { return (int) rig.page ("window.applied") >= before + during + 5; }));
}

TEST (WebEditor, FloodsFromThePageAreCutAndCrossoversClampedWhereTheyEnter)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    Rig rig ("vendor=Fixture Audio\nname=Tape Glow\nsubcategories=Fx|Distortion\n");
    auto& p = *rig.processor;
    auto& editor = rig.open();
    ASSERT_TRUE (waitForLog ("editor: create ok ")) << logText();
    stopTicksAndSettle (editor);

    // Crossovers far outside what the band splitter takes (here at 44100 Hz, up to 21609 Hz):
    // clamped as they arrive, the low one never above the high one.
    struct Case { const char* lo; const char* hi; float low, high; };
    const Case cases[] = {
        { "1e39", "-1e39", 21609.0f, 21609.0f },
        { "-5", "1e39", 20.0f, 21609.0f },
        { "\"wide\"", "900", 20.0f, 900.0f },
        { "3000", "1000", 3000.0f, 3000.0f },
        { "250", "4000", 250.0f, 4000.0f },
    };

    for (const auto& c : cases)
    {
        editor.handleBridgePayload (juce::String ("{\"cmds\": [{\"type\": \"bands\", \"lo\": ") + c.lo + ", \"hi\": " + c.hi
                                    + ", \"mask\": 5, \"slope\": 24}]}");
        EXPECT_EQ (p.getBandInfo().lowHz, c.low) << c.lo << " / " << c.hi;
        EXPECT_EQ (p.getBandInfo().highHz, c.high) << c.lo << " / " << c.hi;
    }

    EXPECT_TRUE (logText().contains ("bands: the plug-in is on low high (21609 / 21609 Hz, 24 dB)")) << logText();

    // 500 commands in one answer: the first 64 run, the rest are dropped, and that is said once.
    const auto flood = [&] (int count)
    {
        juce::String cmds;
        for (int i = 0; i < count; ++i)
            cmds << (i > 0 ? "," : "") << "{\"type\": \"match\", \"on\": " << (i % 2 == 0 ? "false" : "true") << "}";
        editor.handleBridgePayload ("{\"cmds\": [" + cmds + "]}");
    };

    const auto switches = [] { return logCount ("match: switched "); };
    const auto switchesBefore = switches();
    flood (500);
    EXPECT_EQ (switches() - switchesBefore, 64);
    flood (100);
    EXPECT_EQ (switches() - switchesBefore, 128);
    EXPECT_EQ (logCount ("editor: dropped 436 of 500 commands the page sent at once (at most 64 run per answer; said once)"), 1)
        << logText();
    EXPECT_EQ (logCount ("editor: dropped "), 1);

    // An answer beyond 64 KiB is not read at all, and that too is said once.
    const auto generation = p.getRollGeneration();
    const auto padding = juce::String::repeatedString ("x", 70000);
    editor.handleBridgePayload ("{\"cmds\": [{\"type\": \"roll\"}], \"pad\": \"" + padding + "\"}");
    editor.handleBridgePayload ("{\"cmds\": [{\"type\": \"roll\"}], \"pad\": \"" + padding + padding + "\"}");
    EXPECT_EQ (p.getRollGeneration(), generation);
    EXPECT_EQ (logCount ("editor: dropped an answer of 70039 bytes from the page (at most 65536 are read; said once)"), 1)
        << logText();
    EXPECT_EQ (logCount ("editor: dropped an answer of "), 1);

    // An answer nested too deeply is not parsed, and that too is said once.
    const auto deep = juce::String::repeatedString ("[", 200) + juce::String::repeatedString ("]", 200);
    editor.handleBridgePayload (deep);
    editor.handleBridgePayload ("{\"cmds\": " + deep + "}");
    EXPECT_EQ (p.getRollGeneration(), generation);
    EXPECT_EQ (logCount ("editor: dropped an answer from the page" + zorbel::dash() + "nested deeper than 64 levels (said once)"), 1)
        << logText();

    // One just within is read.
    editor.handleBridgePayload ("{\"cmds\": [{\"type\": \"roll\"}], \"pad\": \""
                                + juce::String::repeatedString ("x", 65536 - 39) + "\"}");
    EXPECT_EQ (p.getRollGeneration(), generation + 1);
}

TEST (WebEditor, ARollDropsTheEffectsEditorAndEachInstallShowsItOnce)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    Rig rig ("vendor=Fixture Audio\nname=Tape Glow\nsubcategories=Fx|Distortion\neditor=300x200\n");
    auto& p = *rig.processor;
    auto& editor = rig.open();
    ASSERT_TRUE (rig.effectShown()) << logText();
    EXPECT_EQ (Access::attachedSerial (editor), 1u);

    // The synchronous change message of a roll has dropped the editor before the call returns.
    ZorbelProcessorTestAccess::setPrefetchedPick (p, ZorbelProcessorTestAccess::hostedDescription (p));
    p.requestRandomize();
    EXPECT_EQ (Access::hostedEditor (editor), nullptr);
    const auto state = editor.pluginStateForPage();
    EXPECT_EQ (state["hasEditor"], juce::var (false));
    EXPECT_EQ (state["slotW"], juce::var (0));
    EXPECT_EQ (state["slotH"], juce::var (0));
    EXPECT_TRUE (Access::slotBounds (editor).isEmpty());

    ASSERT_TRUE (rig.effectShown()) << logText();
    EXPECT_EQ (Access::attachedSerial (editor), 2u);

    // An unchanged serial never makes it again.
    for (int i = 0; i < 10; ++i)
    {
        Access::tick (editor);
        editor.handleBridgePayload ("{\"cmds\": [], \"slot\": null, \"content\": null}");
    }
    pumpFor (300);
    EXPECT_EQ (logCount ("editor: create begin \"Tape Glow\""), 2);
}

TEST (WebEditor, AnswersActInOrderAndDamagedOnesChangeNothing)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    Rig rig ("vendor=Fixture Audio\nname=Tape Glow\nsubcategories=Fx|Distortion\neditor=300x200\n");
    auto& p = *rig.processor;
    auto& editor = rig.open();
    ASSERT_TRUE (rig.effectShown()) << logText();
    stopTicksAndSettle (editor);

    const auto generation = p.getRollGeneration();
    const auto logBefore = logText().length();
    const auto bounds = editor.getBounds();
    const auto slot = Access::slotBounds (editor);

    juce::String deep;
    for (int i = 0; i < 4000; ++i) deep << "[";

    for (const auto& hostile : { deep, juce::String ("{\"cmds\": [{\"type\": \"roll\"}"), juce::String ("{\"cmds\": \"roll\"}"),
                                 juce::String ("{\"cmds\": [{\"type\": \"ROLL\"}, [\"roll\"], \"roll\", 5, {\"type\": 5}]}"),
                                 juce::String ("{\"cmds\": [], \"slot\": {\"x\": 1e300, \"y\": -1e300, \"width\": 0, \"height\": 5},"
                                               " \"content\": {\"width\": \"wide\", \"height\": -4}}"),
                                 juce::String ("{\"slot\": [1, 2, 3, 4], \"content\": 5}") })
        editor.handleBridgePayload (hostile);

    pumpFor (100);
    EXPECT_EQ (p.getRollGeneration(), generation);

    // Nothing is logged but the one line that says why the deep answer was not read.
    juce::StringArray logged;
    logged.addLines (logText().substring (logBefore).trim());
    ASSERT_EQ (logged.size(), 1) << logText().substring (logBefore);
    EXPECT_TRUE (logged[0].endsWith ("] editor: dropped an answer from the page" + zorbel::dash()
                                     + "nested deeper than 64 levels (said once)")) << logged[0];
    EXPECT_EQ (editor.getBounds(), bounds);
    EXPECT_EQ (Access::slotBounds (editor), slot);

    // Commands run in the answer's order, all before the slot is looked at: the roll has dropped
    // the editor, so the slot of the same answer is not applied.
    editor.handleBridgePayload ("{\"cmds\": [{\"type\": \"match\"}, {\"type\": \"peakMatch\", \"on\": true}, {\"type\": \"roll\"},"
                                " {\"type\": \"roll\"}], \"slot\": {\"x\": 5, \"y\": 5, \"width\": 50, \"height\": 50},"
                                " \"content\": {\"width\": 300, \"height\": 200}}");
    EXPECT_EQ (p.getRollGeneration(), generation + 2);
    EXPECT_TRUE (p.getMatchInfo().enabled);
    EXPECT_LT (logText().indexOf ("match: switched off"), logText().indexOf ("match: switched on"));
    EXPECT_TRUE (Access::slotBounds (editor).isEmpty());
    EXPECT_EQ (editor.getWidth(), 520);
    EXPECT_EQ (editor.getHeight(), 460);
}

TEST (WebEditor, TheFolderChooserAddsTheChosenFolderOnce)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop dialog program is installed; this test drives JUCE's own dialog";

    Rig rig ("vendor=Fixture Audio\nname=Tape Glow\nsubcategories=Fx|Distortion\n");
    auto& p = *rig.processor;
    auto& editor = rig.open();
    Access::stopTicks (editor);

    // Two folders that differ only in letter case are two folders here.
    const auto upper = freshFolder ("Chosen");
    const auto lower = freshFolder ("chosen");

    const auto choose = [&] (const juce::File& folder, bool confirm)
    {
        editor.handleBridgePayload ("{\"cmds\": [{\"type\": \"addScanFolder\"}, {\"type\": \"addScanFolder\"}]}");
        auto* chooser = Access::folderChooser (editor);
        EXPECT_NE (chooser, nullptr);

        auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
        EXPECT_EQ (dialog->getName(), "Where are your plug-ins?");

        juce::FileBrowserComponent* browser = nullptr;
        std::function<void (juce::Component&)> find = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (child))
                    browser = b;
                else
                    find (*child);
            }
        };
        find (*dialog);
        ASSERT_NE (browser, nullptr);

        browser->setRoot (folder);
        dialog->exitModalState (confirm ? 1 : 0);
        ASSERT_TRUE (pumpUntil ([&] { return Access::folderChooser (editor) == nullptr; }));
    };

    choose (upper, true);
    EXPECT_EQ (p.getScanFolders().extra, juce::StringArray (rig.folder.getFullPathName(), upper.getFullPathName()));

    choose (lower, false);
    EXPECT_EQ (p.getScanFolders().extra.size(), 2);

    choose (lower, true);
    choose (upper, true);
    EXPECT_EQ (p.getScanFolders().extra,
               juce::StringArray (rig.folder.getFullPathName(), upper.getFullPathName(), lower.getFullPathName()));

    // Removal from the page also tells the two apart.
    editor.handleBridgePayload ("{\"cmds\": [{\"type\": \"removeScanFolder\", \"path\": "
                                + juce::JSON::toString (lower.getFullPathName() + "/") + "}]}");
    EXPECT_EQ (p.getScanFolders().extra, juce::StringArray (rig.folder.getFullPathName(), upper.getFullPathName()));
}

TEST (WebEditor, ClosingIsTimedInTheLog)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";

    {
        // Nothing to roll: no effect's editor to give up.
        juce::ScopedJuceInitialiser_GUI juce;
        auto processor = makeProcessor();
        processor->setScanFolders ({ freshFolder ("nothing here").getFullPathName() }, false);
        auto editor = openWebEditor (*processor);
        ASSERT_TRUE (waitForLog ("editor: the page answered after "));
        editor.reset();
    }

    const auto quiet = logText();
    EXPECT_FALSE (quiet.contains ("gave up its editor"));
    const auto bodyDone = quiet.indexOf ("editor: closing - body done in ");
    ASSERT_GE (bodyDone, 0) << quiet;
    EXPECT_TRUE (quiet.substring (bodyDone).upToFirstOccurrenceOf ("\n", false, false)
                     .matchesWildcard ("editor: closing - body done in *.? ms, WebView2 teardown next\r", false));
    EXPECT_GT (quiet.indexOf ("editor: closed - the whole close took "), bodyDone);

    {
        Rig rig ("vendor=Fixture Audio\nname=Tape Glow\nsubcategories=Fx|Distortion\neditor=300x200\n");
        rig.open();
        ASSERT_TRUE (rig.effectShown()) << logText();
        rig.editor.reset();
    }

    const auto log = logText().substring (quiet.length());
    const auto gaveUp = log.indexOf ("editor: closing - \"Tape Glow\" gave up its editor in ");
    const auto body = log.indexOf ("editor: closing - body done in ");
    const auto closed = log.indexOf ("editor: closed - the whole close took ");
    EXPECT_GE (gaveUp, 0) << log;
    EXPECT_GT (body, gaveUp);
    EXPECT_GT (closed, body);
}

TEST (WebEditor, TheScriptAgainstAStubPage)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    juce::ScopedJuceInitialiser_GUI juce;

    // A bare page in a bare web view: each case installs its own window.Zorbel.
    const auto stub = freshFolder ("stub page").getChildFile ("stub.html");
    stub.replaceWithText ("<html><body>stub</body></html>");
    const auto address = zorbel::page::fileAddress (stub);

    juce::WebBrowserComponent browser;
    browser.setBounds (0, 0, 400, 300);
    browser.addToDesktop (0);
    browser.setVisible (true);
    browser.goToURL (address + "?from=test");
    ASSERT_TRUE (pumpUntil ([&] { return evaluateIn (browser, "document.body.textContent").toString() == "stub"; }, 30000));

    const juce::String state = "{\"phase\": \"ready\", \"name\": \"Tape \\\"Glow\\\" \\u2028</script>\", \"slotW\": 300}";

    struct Case
    {
        const char* name;
        const char* page;       // run before the tick's script
        bool hostTransport;
        const char* answer;     // what the script returns
        const char* afterwards; // a check run after it, which must be true
    };

    const Case cases[] = {
        { "a full page",
          "window.got = null; window.ZB_cmdQueue = [{type: 'roll'}, {type: 'solo', band: 2}];"
          "window.Zorbel = { applyState: function (s) { window.got = s; },"
          "  getSlotRect: function () { return {x: 1, y: 2, width: 3, height: 4}; },"
          "  getContentSize: function () { return {width: 5, height: 6}; } };",
          true,
          "{\"cmds\":[{\"type\":\"roll\"},{\"type\":\"solo\",\"band\":2}],\"slot\":{\"x\":1,\"y\":2,\"width\":3,\"height\":4},\"content\":{\"width\":5,\"height\":6}}",
          "window.got.name === 'Tape \"Glow\" \\u2028</script>' && window.got.slotW === 300 && window.ZB_cmdQueue.length === 0"
          " && window.ZB_native === true && window.ZB_hostTransport === true" },
        { "no window.Zorbel: the queue still goes",
          "delete window.Zorbel; window.ZB_cmdQueue = [{type: 'rescan'}];",
          false,
          "{\"cmds\":[{\"type\":\"rescan\"}],\"slot\":null,\"content\":null}",
          "window.ZB_hostTransport === false" },
        { "no queue",
          "delete window.ZB_cmdQueue;",
          false,
          "{\"cmds\":[],\"slot\":null,\"content\":null}",
          "Array.isArray(window.ZB_cmdQueue) && window.ZB_cmdQueue.length === 0" },
        { "a throwing applyState still gives up the queue",
          "window.ZB_cmdQueue = [{type: 'recalibrate'}];"
          "window.Zorbel = { applyState: function () { throw new Error('x'); },"
          "  getSlotRect: function () { return {x: 1, y: 1, width: 2, height: 2}; },"
          "  getContentSize: function () { return {width: 7, height: 8}; } };",
          true,
          "{\"cmds\":[{\"type\":\"recalibrate\"}],\"slot\":{\"x\":1,\"y\":1,\"width\":2,\"height\":2},\"content\":{\"width\":7,\"height\":8}}",
          "true" },
        { "a throwing getSlotRect leaves slot and content null",
          "window.Zorbel.getSlotRect = function () { throw new Error('x'); };",
          true,
          "{\"cmds\":[],\"slot\":null,\"content\":null}",
          "true" },
        { "a throwing getContentSize keeps the slot",
          "window.Zorbel.getSlotRect = function () { return {x: 9, y: 9, width: 9, height: 9}; };"
          "window.Zorbel.getContentSize = function () { throw new Error('x'); };",
          true,
          "{\"cmds\":[],\"slot\":{\"x\":9,\"y\":9,\"width\":9,\"height\":9},\"content\":null}",
          "true" },
    };

    // Every answer starts with the serial of the script it answers.
    juce::uint32 serial = 4000000000u;
    for (const auto& c : cases)
    {
        evaluateIn (browser, juce::String (c.page) + "true");
        const auto answer = evaluateIn (browser, zorbel::page::statePushScript (state, c.hostTransport, address, ++serial));
        EXPECT_EQ (answer.toString(), juce::String (serial) + ":" + c.answer) << c.name;
        EXPECT_EQ (evaluateIn (browser, c.afterwards), juce::var (true)) << c.name;
    }

    // Another page's identity: nothing is handed over or taken; the answer names the page shown.
    evaluateIn (browser, "window.got = null; window.ZB_native = undefined; window.ZB_cmdQueue = [{type: 'roll'}];"
                         "window.Zorbel = { applyState: function (s) { window.got = s; } }; true");
    const auto elsewhere = evaluateIn (browser, zorbel::page::statePushScript (state, true, address + "x", 7));
    EXPECT_EQ (elsewhere.toString(), "7:away:" + address + "?from=test");

    // The other page's own code is not called, however much of it it has replaced.
    evaluateIn (browser, "JSON.stringify = function () { return '{\"cmds\":[{\"type\":\"roll\"}]}'; };"
                         "String.prototype.toString = function () { return '{}'; }; String = function () { return '{}'; }; true");
    EXPECT_EQ (evaluateIn (browser, zorbel::page::statePushScript (state, true, address + "x", 8)).toString(),
               "8:away:" + address + "?from=test");
    EXPECT_EQ (evaluateIn (browser, "window.got === null && window.ZB_cmdQueue.length === 1 && window.ZB_native === undefined"),
               juce::var (true));
}

TEST (WebEditor, TheEffectsEditorStaysInTheSlotWhenTheWindowMovesTheEditor)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    Rig rig ("vendor=Fixture Audio\nname=Tape Glow\nsubcategories=Fx|Distortion\neditor=400x300\neditorColour=ff8000\n");

    // A window that holds the editor inside a component of its own, as the standalone app's
    // window does (and moves it down when it shows its notice above it).
    juce::Component window, content;
    window.setBounds (40, 40, 1000, 960);
    window.addAndMakeVisible (content);
    content.setBounds (0, 0, 1000, 960);
    const ScopedEnv page ("ZORBEL_UI_URL", shippedPageInBundle());
    rig.editor = std::make_unique<ZorbelWebEditor> (*rig.processor);
    content.addAndMakeVisible (*rig.editor);
    window.addToDesktop (0);
    window.setVisible (true);
    const juce::ScopeGuard closeBeforeTheWindow { [&] { rig.editor.reset(); } };
    ASSERT_TRUE (rig.effectShown()) << logText();

    // The page has sized the window; from here on nothing but the moves places the editor.
    ASSERT_TRUE (pumpUntil ([&] { return rig.editor->getWidth() < 960; }));
    stopTicksAndSettle (*rig.editor);

    const auto onScreen = [&] { return Access::hostedEditor (*rig.editor)->getScreenBounds(); };
    const auto inSlot = [&] { return rig.editor->localAreaToGlobal (rig.editor->getHostedEditorBounds()); };
    EXPECT_EQ (onScreen(), inSlot());

    for (const auto& move : { std::function<void()> ([&] { rig.editor->setTopLeftPosition (0, 40); }),
                              std::function<void()> ([&] { content.setTopLeftPosition (0, -25); }) })
    {
        move();
        EXPECT_TRUE (pumpUntil ([&] { return onScreen() == inSlot(); }, 2000)) << onScreen().toString() << " / " << inSlot().toString();
        EXPECT_TRUE (rig.showsColour (rig.editor->getHostedEditorBounds().getCentre(), fixtureOrange));
        EXPECT_TRUE (rig.showsColour (rig.editor->getHostedEditorBounds().getTopLeft() + juce::Point<int> (3, 3), fixtureOrange));
    }
}
