// The rules of the exchange with the page, without a web view: the state object, the page's
// address and identity, the answer read from damaged or hostile text, and the window size.
#include <gtest/gtest.h>

#include "base/TextNesting.h"
#include "support/HostileText.h"
#include "support/TestSupport.h"
#include "web/PageAddress.h"
#include "web/PageProtocol.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

using namespace zorbel::page;

namespace
{
ZorbelProcessor::DisplayState display (ZorbelProcessor::Phase phase, const juce::String& title = {}, const juce::String& detail = {})
{
    ZorbelProcessor::DisplayState d;
    d.phase = phase;
    d.title = title;
    d.detail = detail;
    d.pluginName = "Tape Glow";
    d.manufacturer = "Fixture Audio";
    d.serial = 7;
    return d;
}

juce::String json (const juce::var& v)
{
    return juce::JSON::toString (v, true, 15);
}
} // namespace

TEST (PageProtocol, StateObjectHoldsEveryKeyInOrder)
{
    MatchInfo match;
    match.enabled = true;
    match.state = Held;
    match.trimDb = -3.5f;
    match.inputDb = -12.5f;
    match.outputDb = -100.0f;
    match.settling = true;

    BandInfo bands;
    bands.lowHz = 250.0f;
    bands.highHz = 3000.0f;
    bands.mask = 2;
    bands.slopeDb = 12;
    bands.solo = 3;

    ZorbelProcessor::ScanFolders folders;
    folders.standard = { "/usr/lib/vst3", "/home/u/.vst3" };
    folders.extra = { "/studio/VST3" };
    folders.missing = { "/studio/VST3" };
    folders.useStandard = false;
    folders.bundles = 12;

    auto ready = display (ZorbelProcessor::Ready, "A zorbel occurred", "Fx|Distortion");
    ready.presetName = "Warm";

    EXPECT_EQ (json (stateObject (ready, true, 560, 280, match, bands, folders)),
               "{\"phase\": \"ready\", \"name\": \"Tape Glow\", \"maker\": \"Fixture Audio\", \"tag\": \"Fx|Distortion\", "
               "\"preset\": \"Warm\", \"serial\": 7, \"hasEditor\": true, \"slotW\": 560, \"slotH\": 280, "
               "\"match\": {\"on\": true, \"state\": \"held\", \"trim\": -3.5, \"in\": -12.5, \"out\": -100.0, \"settling\": true}, "
               "\"bands\": {\"lo\": 250.0, \"hi\": 3000.0, \"mask\": 2, \"slope\": 12, \"solo\": 3}, "
               "\"scan\": {\"standard\": [\"/usr/lib/vst3\", \"/home/u/.vst3\"], \"extra\": [\"/studio/VST3\"], "
               "\"missing\": [\"/studio/VST3\"], \"useStandard\": false, \"bundles\": 12}}");

    // Readings are floats widened as they are: the float nearest to 0.1 shows its own digits.
    match.trimDb = 0.1f;
    EXPECT_TRUE (json (stateObject (ready, true, 560, 280, match, bands, folders)).contains ("\"trim\": 0.100000001490116"));
}

TEST (PageProtocol, PhaseTagPresetAndMessageFollowTheDisplay)
{
    struct Case
    {
        ZorbelProcessor::Phase phase;
        juce::String title, detail, preset;
        juce::String expectPhase, expectTag, expectPreset;
        juce::var expectMessage; // void: no "message" key
    };

    const Case cases[] = {
        { ZorbelProcessor::Idle,    "Ready for a zorbel", "Open the window", "", "idle", "Open the window", "Default", {} },
        { ZorbelProcessor::Rolling, "Rolling the dice...", "", "", "rolling", "Fixture Audio", "Default", {} },
        { ZorbelProcessor::Loading, "Loading Tape Glow...", "Fixture Audio", "", "rolling", "Fixture Audio", "Default", {} },
        { ZorbelProcessor::Ready,   "A zorbel occurred", "", "Bright", "ready", "Fixture Audio", "Bright", {} },
        { ZorbelProcessor::Error,   "Could not load X", "no such file", "", "error", "no such file", "Default", "Could not load X" },
        { ZorbelProcessor::Error,   "", "Nothing rollable", "", "error", "Nothing rollable", "Default", "Nothing rollable" },
    };

    for (const auto& c : cases)
    {
        auto d = display (c.phase, c.title, c.detail);
        d.presetName = c.preset;
        const auto state = stateObject (d, false, 0, 0, {}, {}, {});

        EXPECT_EQ (state["phase"].toString(), c.expectPhase) << c.title;
        EXPECT_EQ (state["tag"].toString(), c.expectTag) << c.title;
        EXPECT_EQ (state["preset"].toString(), c.expectPreset) << c.title;
        EXPECT_EQ (state.hasProperty ("message"), ! c.expectMessage.isVoid()) << c.title;
        if (! c.expectMessage.isVoid())
        {
            EXPECT_EQ (state["message"].toString(), c.expectMessage.toString());
        }
    }

    for (const auto& [matchState, name] : std::vector<std::pair<int, const char*>> {
             { Off, "off" }, { Waiting, "waiting" }, { Measuring, "measuring" }, { Held, "held" }, { 9, "off" } })
    {
        MatchInfo m;
        m.state = matchState;
        EXPECT_EQ (stateObject ({}, false, 0, 0, m, {}, {})["match"]["state"].toString(), name);
    }
}

TEST (PageProtocol, AddressGetsTheStampAfterAQuestionMarkOrAnAmpersand)
{
    EXPECT_EQ (buildStamp ("Aug 21 2026 12:50:44"), "Aug212026125044");
    EXPECT_TRUE (buildStamp().containsOnly ("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));

    const juce::String shipped = "file:///opt/Zorbel.vst3/Contents/Resources/ui/index.html?plugin=1";
    EXPECT_EQ (pageAddress ({}, shipped, "S1"), shipped + "&v=S1");
    EXPECT_EQ (pageAddress ("  \t ", shipped, "S1"), shipped + "&v=S1");
    EXPECT_EQ (pageAddress (" http://localhost:8000/ui/index.html?x=1 ", shipped, "S1"), "http://localhost:8000/ui/index.html?x=1&v=S1");
    EXPECT_EQ (pageAddress ("http://localhost:8000/ui/", shipped, "S1"), "http://localhost:8000/ui/?v=S1");
}

TEST (PageProtocol, ShippedPageIsFoundInTheBundleOrBesideTheApp)
{
    const auto root = zorbel::test::freshFolder ("shipped page");

    // A bundle copied anywhere finds the page in its own Contents/Resources/ui.
    const auto bundle = root.getChildFile ("My Plugins/Zorbel.vst3/Contents");
    const auto library = bundle.getChildFile ("x86_64-linux/Zorbel.so");
    bundle.getChildFile ("Resources/ui").createDirectory();
    bundle.getChildFile ("Resources/ui/index.html").replaceWithText ("<html></html>");
    EXPECT_EQ (shippedPage (library), bundle.getChildFile ("Resources/ui/index.html"));

    // The standalone app keeps it in a "ui" folder beside itself.
    const auto app = root.getChildFile ("Standalone/Zorbel");
    app.getSiblingFile ("ui").createDirectory();
    app.getSiblingFile ("ui/index.html").replaceWithText ("<html></html>");
    EXPECT_EQ (shippedPage (app), app.getSiblingFile ("ui/index.html"));

    // Its address survives blanks, "%", "#", "?" and letters beyond ASCII in the path.
    EXPECT_EQ (fileAddress (juce::File (juce::CharPointer_UTF8 ("/tmp/My Plugins/50% #1?/caf\xc3\xa9/index.html"))),
               "file:///tmp/My%20Plugins/50%25%20%231%3F/caf%C3%A9/index.html");
}

TEST (PageProtocol, PageIdentityIsWhatTheWebViewReportsForTheAddress)
{
    const std::pair<const char*, const char*> cases[] = {
        { "file:///tmp/ui/index.html?plugin=1&v=S1", "file:///tmp/ui/index.html" },
        { "file://localhost/tmp/ui/index.html", "file:///tmp/ui/index.html" },
        { "file:///tmp/My%20Plugins/index.html#top", "file:///tmp/My%20Plugins/index.html" },
        { "file:///tmp/My Plugins/index.html", "file:///tmp/My%20Plugins/index.html" },
        { "HTTP://LocalHost:80/ui/Index.html?x", "http://localhost/ui/Index.html" },
        { "https://example.test:8443/ui/", "https://example.test:8443/ui/" },
        { "http://localhost:8000?v=1", "http://localhost:8000/" },
        { "not an address", "" },
    };

    for (const auto& [address, identity] : cases)
        EXPECT_EQ (pageIdentity (address), identity) << address;

    // The shipped page's own address is its identity, whatever its folder is called.
    const juce::File odd (juce::CharPointer_UTF8 ("/tmp/d\xc3\xa9j\xc3\xa0 vu {1}/ui/index.html"));
    EXPECT_EQ (pageIdentity (fileAddress (odd) + "?plugin=1&v=S1"), fileAddress (odd));
}

TEST (PageProtocol, AnswersThatAreDamagedOrHostileReadAsNothingOrAsAbsentParts)
{
    // Whole answers that are not one: nothing at all.
    juce::String deep;
    for (int i = 0; i < 5000; ++i) deep << "{\"a\":";
    deep << "1";
    for (int i = 0; i < 5000; ++i) deep << "}";

    for (const auto& text : { juce::String(), juce::String ("  \n"), juce::String ("null"), juce::String ("[1,2]"),
                              juce::String ("\"text\""), juce::String ("{\"cmds\":[{\"type\":\"roll\"}"),
                              juce::String ("{\"cmds\": [1, 2"), deep, juce::String ("[[[[[[[[[[") .paddedRight ('[', 20000) })
        EXPECT_FALSE (readAnswer (text).has_value()) << text.substring (0, 40);

    // Parts of the wrong kind: absent.
    const auto wrong = readAnswer ("{\"cmds\": {\"type\": \"roll\"}, \"slot\": \"10,10,20,20\", \"content\": [800, 600]}");
    ASSERT_TRUE (wrong.has_value());
    EXPECT_TRUE (wrong->commands.isEmpty());
    EXPECT_FALSE (wrong->slot.has_value());
    EXPECT_FALSE (wrong->content.has_value());

    // Numbers: fractions dropped, absurd values clamped, text read as JUCE reads it.
    const auto odd = readAnswer ("{\"cmds\": [], \"slot\": {\"x\": 10.9, \"y\": -3.5, \"width\": 1e300, \"height\": \"200\"},"
                                 " \"content\": {\"width\": -1e300, \"height\": true}}");
    ASSERT_TRUE (odd.has_value());
    ASSERT_TRUE (odd->slot.has_value());
    EXPECT_EQ (*odd->slot, juce::Rectangle<int> (10, -3, 1000000, 200));
    ASSERT_TRUE (odd->content.has_value());
    EXPECT_EQ (*odd->content, juce::Point<int> (-1000000, 1));

    // A page without window.Zorbel answers with commands only.
    const auto bare = readAnswer ("{\"cmds\":[{\"type\":\"roll\"},7,\"x\"],\"slot\":null,\"content\":null}");
    ASSERT_TRUE (bare.has_value());
    EXPECT_EQ (bare->commands.size(), 3);
    EXPECT_FALSE (bare->slot.has_value());
    EXPECT_FALSE (bare->content.has_value());

    EXPECT_EQ (wholeNumber (juce::var (std::numeric_limits<juce::int64>::max())), std::numeric_limits<int>::max());
    EXPECT_EQ (floatNumber (juce::var (1e300)), std::numeric_limits<float>::max());
}

TEST (PageProtocol, ContentSizeGivesTheEditorSizeWithinTheDisplay)
{
    struct Case { int w, h; juce::Rectangle<int> area; juce::Point<int> expected; };
    const Case cases[] = {
        { 300, 200, { 0, 0, 1920, 1055 }, { 520, 460 } },
        { 5000, 5000, { 0, 0, 1920, 1055 }, { 1900, 995 } },
        { 5000, 5000, { 0, 0, 1920, 1080 }, { 1900, 1020 } }, // no display: 1920 by 1080
        { 960, 812, { 0, 0, 1920, 1055 }, { 960, 812 } },
        { 800, 900, { 0, 0, 500, 500 }, { 480, 440 } },        // a tiny display wins over the minimum
    };

    for (const auto& c : cases)
        EXPECT_EQ (editorSizeForContent (c.w, c.h, c.area), c.expected) << c.w << "x" << c.h;

    EXPECT_FALSE (worthResizing ({ 960, 812 }, { 962, 810 }));
    EXPECT_TRUE (worthResizing ({ 960, 812 }, { 963, 812 }));
    EXPECT_TRUE (worthResizing ({ 960, 812 }, { 960, 809 }));
}

TEST (PageProtocol, EditorIsCentredInTheSlotAndNeverShrunk)
{
    EXPECT_EQ (centredIn ({ 100, 50, 640, 300 }, 400, 200), juce::Rectangle<int> (220, 100, 400, 200));
    EXPECT_EQ (centredIn ({ 100, 50, 641, 301 }, 401, 201), juce::Rectangle<int> (220, 100, 401, 201));
    EXPECT_EQ (centredIn ({ 10, 10, 100, 100 }, 400, 300), juce::Rectangle<int> (-140, -90, 400, 300));
}

TEST (PageProtocol, CrossoversAreClampedToWhatTheBandSplitterTakes)
{
    struct Case { juce::var lo, hi; double rate; float low, high; };
    const Case cases[] = {
        { 200.0, 2000.0, 48000.0, 200.0f, 2000.0f },
        { 1e39, 1e39, 48000.0, 23520.0f, 23520.0f },        // beyond the float range: the top
        { -1e39, -1e39, 48000.0, 20.0f, 20.0f },
        { 5.0, 30000.0, 48000.0, 20.0f, 23520.0f },
        { 3000.0, 1000.0, 48000.0, 3000.0f, 3000.0f },       // the high one never below the low one
        { 30000.0, 100.0, 48000.0, 23520.0f, 23520.0f },
        { 250.0, 30000.0, 0.0, 250.0f, 21609.0f },           // no rate yet: 44100
        { juce::var ("wide"), juce::var(), 48000.0, 20.0f, 20.0f },
        { std::numeric_limits<double>::quiet_NaN(), 500.0, 48000.0, 20.0f, 500.0f },
    };

    for (const auto& c : cases)
    {
        const auto crossovers = crossoversFromPage (c.lo, c.hi, c.rate);
        EXPECT_EQ (crossovers.lowHz, c.low) << c.lo.toString() << " / " << c.hi.toString() << " at " << c.rate;
        EXPECT_EQ (crossovers.highHz, c.high) << c.lo.toString() << " / " << c.hi.toString() << " at " << c.rate;
    }
}

TEST (PageProtocol, AnswersAreCutToTheirLimits)
{
    juce::String cmds;
    for (int i = 0; i < 100; ++i)
        cmds << (i > 0 ? "," : "") << "{\"type\": \"solo\", \"band\": " << i << "}";

    const auto flood = readAnswer ("{\"cmds\": [" + cmds + "]}");
    ASSERT_TRUE (flood.has_value());
    ASSERT_EQ (flood->commands.size(), maxCommandsPerAnswer);
    EXPECT_EQ (flood->droppedCommands, 100 - maxCommandsPerAnswer);
    EXPECT_EQ (flood->commands.getLast()["band"], juce::var (maxCommandsPerAnswer - 1)) << "the first ones run";

    const auto few = readAnswer ("{\"cmds\": [{\"type\": \"roll\"}]}");
    ASSERT_TRUE (few.has_value());
    EXPECT_EQ (few->droppedCommands, 0);

    // Length counts in UTF-8 bytes: as many characters of two bytes each are too long.
    const juce::String head = "{\"cmds\": [], \"pad\": \"", tail = "\"}";
    const auto padding = (int) maxAnswerBytes - head.length() - tail.length();
    const auto within = head + juce::String::repeatedString ("x", padding) + tail;
    EXPECT_FALSE (answerTooLong (within));
    EXPECT_TRUE (readAnswer (within).has_value());
    const auto over = head + juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), padding) + tail;
    ASSERT_EQ (over.length(), within.length());
    EXPECT_TRUE (answerTooLong (over));
    EXPECT_FALSE (readAnswer (over).has_value());
}

TEST (PageProtocol, AnAnswerFromAnotherPageNamesItAndNothingElse)
{
    const auto away = readAnswer ("away:https://example.test/page?x={\"cmds\":[{\"type\":\"roll\"}]}");
    ASSERT_TRUE (away.has_value());
    EXPECT_EQ (away->away, "https://example.test/page?x={\"cmds\":[{\"type\":\"roll\"}]}");
    EXPECT_TRUE (away->commands.isEmpty());
    EXPECT_FALSE (away->slot.has_value());
    EXPECT_FALSE (away->content.has_value());

    // However long the address, its name is cut, and it is still read as one.
    const auto huge = readAnswer ("away:data:text/plain," + juce::String::repeatedString ("x", 200000));
    ASSERT_TRUE (huge.has_value());
    EXPECT_EQ (huge->away.length(), 2048);

    // The configured page's own answers never name one.
    const auto own = readAnswer ("{\"away\": \"https://example.test/\", \"cmds\": [{\"type\": \"roll\"}]}");
    ASSERT_TRUE (own.has_value());
    EXPECT_TRUE (own->away.isEmpty());
    EXPECT_EQ (own->commands.size(), 1);
}

TEST (PageProtocol, AnswersCarryTheSerialOfTheScriptTheyAnswer)
{
    const std::pair<const char*, juce::uint32> cases[] = {
        { "17:{\"cmds\":[]}", 17 },
        { "17:away:file:///tmp/x.html", 17 },
        { "4294967295:{}", 4294967295u },
        { "4294967296:{}", 0 },              // beyond what a script carries
        { "12345678901:{}", 0 },
        { "0:{}", 0 },
        { "{\"cmds\":[]}", 0 },
        { "away:file:///tmp/x.html", 0 },
        { "17", 0 },
        { ":{}", 0 },
        { " 17:{}", 0 },
        { "1a:{}", 0 },
        { "", 0 },
    };

    for (const auto& [text, serial] : cases)
        EXPECT_EQ (answerSerial (text), serial) << text;

    // The answer itself is read after its serial.
    const auto own = readAnswer ("17:{\"cmds\": [{\"type\": \"roll\"}], \"slot\": {\"x\": 1, \"y\": 2, \"width\": 3, \"height\": 4}}");
    ASSERT_TRUE (own.has_value());
    EXPECT_EQ (own->commands.size(), 1);
    EXPECT_EQ (own->slot, std::optional<juce::Rectangle<int>> ({ 1, 2, 3, 4 }));

    const auto away = readAnswer ("17:away:file:///tmp/x.html");
    ASSERT_TRUE (away.has_value());
    EXPECT_EQ (away->away, "file:///tmp/x.html");

    EXPECT_FALSE (readAnswer ("17:").has_value());
    EXPECT_FALSE (readAnswer ("17:17:{}").has_value());
}

TEST (PageProtocol, OneEvaluationAtATimeAndALostOneIsGivenUp)
{
    EvaluationPacing pacing;
    juce::uint32 first = 0, second = 0, third = 0;
    const auto answerTo = [] (juce::uint32 serial) { return juce::String (serial) + ":{\"cmds\": []}"; };

    ASSERT_TRUE (pacing.startEvaluation (first));
    for (int tick = 1; tick < EvaluationPacing::maxTicksUnanswered; ++tick)
        ASSERT_FALSE (pacing.startEvaluation (second)) << tick;

    // Answered: the next tick sends again, with a serial of its own.
    const auto firstAnswer = answerTo (first);
    pacing.resultReached (first, &firstAnswer);
    ASSERT_TRUE (pacing.startEvaluation (second));
    EXPECT_NE (second, first);

    // Never answered: after the limit the next tick sends anyway; the late answer of the lost
    // one does not stand for the new one, whichever callback it reaches.
    for (int tick = 1; tick < EvaluationPacing::maxTicksUnanswered; ++tick)
        ASSERT_FALSE (pacing.startEvaluation (third));
    ASSERT_TRUE (pacing.startEvaluation (third));
    const auto late = answerTo (second);
    pacing.resultReached (second, &late);
    pacing.resultReached (third, &late);
    EXPECT_FALSE (pacing.startEvaluation (third));

    // An answer that carries no serial stands for none; an error, which carries nothing, stands
    // for the script whose callback it reached.
    const juce::String bare = "{\"cmds\": []}";
    pacing.resultReached (third - 1, &bare);
    pacing.resultReached (third, &bare);
    EXPECT_FALSE (pacing.startEvaluation (second));
    pacing.resultReached (third, nullptr);
    EXPECT_TRUE (pacing.startEvaluation (second));
}

namespace
{
/** JUCE 8.0.6's web view on Linux as the bridge meets it: every result goes to the oldest
    callback still waiting; a result it cannot decode is dropped and takes no callback with it. */
struct LinuxWebView
{
    struct Callback
    {
        juce::uint32 serial; // 0: another caller's, which swallows what it gets
    };

    std::deque<Callback> callbacks;
    std::deque<std::optional<juce::String>> results; // in the order the page gave them; none: undecodable

    void deliver (EvaluationPacing& pacing, int& handled)
    {
        for (; ! results.empty(); results.pop_front())
        {
            if (! results.front().has_value() || callbacks.empty())
                continue;

            const auto callback = callbacks.front();
            callbacks.pop_front();

            if (callback.serial != 0)
            {
                pacing.resultReached (callback.serial, &*results.front());
                ++handled;
            }
        }
    }
};
} // namespace

TEST (PageProtocol, AfterALostResultTheExchangeRunsAtTickRateAgain)
{
    enum class Loss { undecodable, neverComes, lateByAHundredTicks, anotherCallersResult };

    for (const auto loss : { Loss::undecodable, Loss::neverComes, Loss::lateByAHundredTicks, Loss::anotherCallersResult })
    {
        SCOPED_TRACE ((int) loss);
        EvaluationPacing pacing;
        LinuxWebView view;
        std::vector<int> sentAt;
        std::optional<juce::String> late;
        int handled = 0;
        constexpr int lossTick = 10, ticks = 400;

        for (int tick = 0; tick < ticks; ++tick)
        {
            // The page answers between two ticks.
            view.deliver (pacing, handled);

            if (tick == lossTick + 100 && late.has_value())
                view.results.push_back (std::exchange (late, std::nullopt));

            if (tick == lossTick && loss == Loss::anotherCallersResult)
            {
                // Someone else's script, whose result the view could not decode: its callback waits.
                view.callbacks.push_back ({ 0 });
                view.results.push_back (std::nullopt);
            }

            juce::uint32 serial = 0;

            if (! pacing.startEvaluation (serial))
                continue;

            sentAt.push_back (tick);
            view.callbacks.push_back ({ serial });
            const auto answer = juce::String (serial) + ":{\"cmds\": [], \"slot\": null, \"content\": null}";

            if (tick != lossTick || loss == Loss::anotherCallersResult)
                view.results.push_back (answer);
            else if (loss == Loss::undecodable)
                view.results.push_back (std::nullopt);
            else if (loss == Loss::lateByAHundredTicks)
                late = answer;
        }

        // Every tick sends until the loss, then none until the lost one is given up (or, for
        // someone else's lost result, the answer it swallowed) ...
        const auto firstAfter = std::upper_bound (sentAt.begin(), sentAt.end(), lossTick);
        ASSERT_NE (firstAfter, sentAt.end());
        EXPECT_EQ (std::distance (sentAt.begin(), firstAfter), lossTick + 1);
        EXPECT_LE (*firstAfter, lossTick + EvaluationPacing::maxTicksUnanswered + 1);

        // ... and from then on every tick sends again, each answer taken.
        const auto resumed = *firstAfter;
        EXPECT_EQ ((int) std::distance (firstAfter, sentAt.end()), ticks - resumed)
            << "exchanges in the " << ticks - resumed << " ticks after the loss";
        EXPECT_GE (handled, (int) sentAt.size() - 2);
    }
}

TEST (PageProtocol, WhereTheViewIsDecidesBetweenLoadingAgainAndOneReport)
{
    using Step = PageWhereabouts::Step;

    // The configured page showed, then the view left it: load it again, once, until it is back.
    PageWhereabouts left;
    EXPECT_EQ (left.elsewhere ("about:blank"), Step::nothing);
    left.arrived();
    EXPECT_EQ (left.elsewhere ("file:///tmp/dropped.txt"), Step::loadAgain);
    EXPECT_EQ (left.elsewhere ("file:///tmp/dropped.txt"), Step::nothing);
    EXPECT_EQ (left.elsewhere ("https://example.test/"), Step::nothing);
    left.arrived();
    EXPECT_EQ (left.elsewhere ("https://example.test/"), Step::loadAgain);

    // Taken away before the configured page ever answered (a file dropped while it loads): the
    // same, once until it answers.
    PageWhereabouts early;
    EXPECT_EQ (early.elsewhere (""), Step::nothing);
    EXPECT_EQ (early.elsewhere ("about:blank"), Step::nothing);
    EXPECT_EQ (early.elsewhere ("file:///tmp/dropped.txt"), Step::loadAgain);
    EXPECT_EQ (early.elsewhere ("file:///tmp/dropped.txt"), Step::nothing);
    early.arrived();
    EXPECT_EQ (early.elsewhere ("file:///tmp/dropped.txt"), Step::loadAgain);

    // The configured address led elsewhere (the view shows the load mark): one report, no
    // loading round in a circle, whether or not the page had answered before.
    const juce::String led = juce::String ("http://localhost:8000/ui/?v=1") + loadMark;
    for (const auto answeredBefore : { false, true })
    {
        PageWhereabouts rewritten;
        if (answeredBefore)
            rewritten.arrived();
        EXPECT_EQ (rewritten.elsewhere ("about:blank"), Step::nothing);
        EXPECT_EQ (rewritten.elsewhere (led), Step::reportOnce);
        EXPECT_EQ (rewritten.elsewhere (led), Step::nothing);
        EXPECT_EQ (rewritten.elsewhere (juce::String ("http://localhost:8000/other") + loadMark), Step::nothing);
    }

    EXPECT_EQ (withoutLoadMark (led), "http://localhost:8000/ui/?v=1");
    EXPECT_EQ (withoutLoadMark ("file:///tmp/dropped.txt"), "file:///tmp/dropped.txt");
}

TEST (PageProtocol, AnswersNestedDeepUnderSomeLocaleReadAsNothingUnderEvery)
{
    // Deep, yet short enough for the answer's byte limit: only the depth guard refuses them.
    const auto json = zorbel::test::hostileJson (5000);

    for (const auto* locale : zorbel::test::everyLocale())
    {
        const zorbel::test::ScopedLocale scoped (locale);
        SCOPED_TRACE (locale);

        for (const auto& [what, text] : json)
        {
            SCOPED_TRACE (what.toStdString());
            ASSERT_FALSE (answerTooLong ("{\"cmds\": " + text + "}"));
            EXPECT_FALSE (readAnswer ("{\"cmds\": " + text + "}").has_value());
        }
    }
}
