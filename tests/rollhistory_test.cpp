// "roll-history.xml": its format, the lazy load, damaged files and the whole-file write.
#include <gtest/gtest.h>

#include "base/Log.h"
#include "catalogue/Catalogue.h"
#include "support/CatalogueTestSupport.h"
#include "support/FixtureBundles.h"
#include "support/HostileText.h"
#include "support/TestSupport.h"

using rack::roll::History;

namespace
{
// The XML declaration and a blank line, each ended with CR LF. The written file is expected to
// begin with exactly this text, and several cases put it in front of a body so that only the body
// differs.
const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";

// One row of the parse table: the input text, whether parseRollHistory should return a value, and
// the three lists it should then hold. The lists are left unchecked when parses is false.
struct FileCase
{
    const char* what;
    juce::String text;
    bool parses;
    juce::StringArray plugins, makers, families;
};
} // namespace

TEST (RollHistoryFile, ReadsWhatItCanAndSurvivesTheRest)
{
    // Builds a valid document of 100,000 plugin keys joined by CR LF, so that the huge-list case
    // can check that a long list comes back whole and in order, equal to hugeKeys.
    juce::String hugeText = header + "<ZORBELROLLHISTORY version=\"1\">\r\n  <PLUGINS>";
    juce::StringArray hugeKeys;
    for (int i = 0; i < 100000; ++i)
        hugeKeys.add ("/vst3/bundle" + juce::String (i) + ".vst3|effect " + juce::String (i));
    hugeText << hugeKeys.joinIntoString ("\r\n") << "</PLUGINS>\r\n</ZORBELROLLHISTORY>\r\n";

    // A failed parse gives no value at all, never an empty History. "root only" parses to three
    // empty lists, so absent children are not an error. The later rows show the rules the parser
    // keeps: tag names match in any letter case, and the version attribute is not checked. Each
    // child after the first of a tag is ignored. Lines are split on CR, LF or CR LF, trimmed at
    // both ends, and blank ones are dropped. Duplicates are kept.
    const FileCase cases[] = {
        { "empty text", "", false, {}, {}, {} },
        { "not XML", "this is not xml at all", false, {}, {}, {} },
        { "binary junk", juce::String::fromUTF8 ("\x01\x02\xff\xfe<<<", 8), false, {}, {}, {} },
        { "foreign root", "<PLUGINCACHE><PLUGINS>a</PLUGINS></PLUGINCACHE>", false, {}, {}, {} },
        { "truncated document", header + "<ZORBELROLLHISTORY version=\"1\">\r\n  <PLUGINS>a|b", false, {}, {}, {} },
        { "root only", "<ZORBELROLLHISTORY/>", true, {}, {}, {} },
        { "root tag in lower case, any version",
          "<zorbelrollhistory version=\"7\"><plugins>p1</plugins><Makers>m1</Makers><families>delay</families></zorbelrollhistory>",
          true, { "p1" }, { "m1" }, { "delay" } },
        { "children in another order, unknown tags ignored",
          "<ZORBELROLLHISTORY><FAMILIES>eq</FAMILIES><JUNK>x</JUNK><MAKERS>m</MAKERS><PLUGINS>p</PLUGINS></ZORBELROLLHISTORY>",
          true, { "p" }, { "m" }, { "eq" } },
        { "only the first child of a tag is read",
          "<ZORBELROLLHISTORY><PLUGINS>first</PLUGINS><PLUGINS>second</PLUGINS></ZORBELROLLHISTORY>",
          true, { "first" }, {}, {} },
        { "blank lines, leading blanks, CR LF and lone CR",
          "<ZORBELROLLHISTORY><PLUGINS>\r\n\r\n   a|one  \r\n\t\r\n b|two\rc|three\n\n</PLUGINS></ZORBELROLLHISTORY>",
          true, { "a|one", "b|two", "c|three" }, {}, {} },
        { "repeats and long lists are kept as they stand",
          "<ZORBELROLLHISTORY><MAKERS>a\nb\na\nc\nd</MAKERS></ZORBELROLLHISTORY>",
          true, {}, { "a", "b", "a", "c", "d" }, {} },
        { "escaped characters",
          "<ZORBELROLLHISTORY><PLUGINS>/a &amp; b.vst3|&#233;cho &lt;1&gt;</PLUGINS></ZORBELROLLHISTORY>",
          true, { juce::String::fromUTF8 ("/a & b.vst3|\xc3\xa9" "cho <1>") }, {}, {} },
        { "huge list", hugeText, true, hugeKeys, {}, {} },
    };

    // Each row's what text is streamed into every assertion, so a failure names its case. The
    // lists are compared only when a value came back.
    for (const auto& c : cases)
    {
        const auto parsed = rack::roll::parseRollHistory (c.text);
        ASSERT_EQ (parsed.has_value(), c.parses) << c.what;

        if (parsed)
        {
            EXPECT_EQ (parsed->plugins, c.plugins) << c.what;
            EXPECT_EQ (parsed->makers, c.makers) << c.what;
            EXPECT_EQ (parsed->families, c.families) << c.what;
        }
    }
}

TEST (RollHistoryFile, WritesTheDocumentWholeWithCrLf)
{
    History h;
    // The ampersand and the accented letter check escaping: the exact text expected below has
    // &amp; and the numeric reference &#233;.
    h.plugins = { "/vst3/b.vst3|bee", "/vst3/a & co.vst3|" + juce::String::fromUTF8 ("\xc3\xa9") + "cho" };
    h.makers = { "acme" };
    h.families = { "reverb" };

    {
        // The global history is replaced and saved while rollHistoryLock is held, the same lock
        // the other tests take around every read-modify-save of rollHistory().
        const juce::ScopedLock sl (zorbel::rollHistoryLock());
        zorbel::rollHistory() = h;
        ASSERT_TRUE (zorbel::saveRollHistory());
    }

    const auto file = zorbel::test::appData().getChildFile ("roll-history.xml");
    // The file lives in the test app-data folder, beside plugin-cache.xml.
    EXPECT_EQ (zorbel::rollHistoryFile(), file);
    EXPECT_EQ (zorbel::rollHistoryFile().getSiblingFile ("plugin-cache.xml"), zorbel::pluginCacheFile());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // A byte-for-byte comparison. Every line ends in CR LF, children are indented by two spaces,
    // and they come in the order PLUGINS, MAKERS, FAMILIES. Entries inside a child are joined by
    // CR LF with no indent.
    EXPECT_EQ (bytes.toString(),
               header
               + "<ZORBELROLLHISTORY version=\"1\">\r\n"
                 "  <PLUGINS>/vst3/b.vst3|bee\r\n/vst3/a &amp; co.vst3|&#233;cho</PLUGINS>\r\n"
                 "  <MAKERS>acme</MAKERS>\r\n"
                 "  <FAMILIES>reverb</FAMILIES>\r\n"
                 "</ZORBELROLLHISTORY>\r\n");

    // What is written reads back the same; an empty history writes three empty children.
    EXPECT_EQ (rack::roll::parseRollHistory (bytes.toString())->plugins, h.plugins);

    // A default History still formats all three children, and parsing that text gives three empty
    // lists rather than a failure.
    const auto emptyText = rack::roll::formatRollHistory ({});
    EXPECT_TRUE (emptyText.contains ("<PLUGINS"));
    EXPECT_TRUE (emptyText.contains ("<MAKERS"));
    EXPECT_TRUE (emptyText.contains ("<FAMILIES"));
    const auto reread = rack::roll::parseRollHistory (emptyText);
    ASSERT_TRUE (reread.has_value());
    EXPECT_TRUE (reread->plugins.isEmpty() && reread->makers.isEmpty() && reread->families.isEmpty());
}

TEST (RollHistoryFile, LoadsOnceOnFirstUse)
{
    const auto file = zorbel::test::appData().getChildFile ("roll-history.xml");
    // The folder is created so that replaceWithText can write the file.
    file.getParentDirectory().createDirectory();
    // No XML declaration here: parsing accepts a bare root element.
    ASSERT_TRUE (file.replaceWithText ("<ZORBELROLLHISTORY><PLUGINS>p1\np2</PLUGINS><FAMILIES>delay</FAMILIES></ZORBELROLLHISTORY>"));

    // The first call to currentRollHistory loads the file. The result is held by value, so later
    // changes to the global history do not reach h.
    auto h = zorbel::currentRollHistory();
    EXPECT_EQ (h.plugins, juce::StringArray ({ "p1", "p2" }));
    EXPECT_EQ (h.families, juce::StringArray ({ "delay" }));

    // Read at most once per process: a later edit is not seen until the next write replaces it.
    ASSERT_TRUE (file.replaceWithText ("<ZORBELROLLHISTORY><PLUGINS>other</PLUGINS></ZORBELROLLHISTORY>"));
    // The file now says "other", but the history loaded earlier is still returned: the file is not
    // read again in this process.
    EXPECT_EQ (zorbel::currentRollHistory().plugins, juce::StringArray ({ "p1", "p2" }));

    {
        const juce::ScopedLock sl (zorbel::rollHistoryLock());
        // Every writer follows the same steps under the lock: load if needed, change, save.
        // Without the load, a save could write a history that never took in the file's contents.
        zorbel::loadRollHistoryIfNeeded();
        zorbel::rollHistory().remember ("p3", "m", rack::roll::Family::eq, 4);
        ASSERT_TRUE (zorbel::saveRollHistory());
    }

    const auto written = rack::roll::parseRollHistory (file.loadFileAsString());
    ASSERT_TRUE (written.has_value());
    // remember put p3 at the front of the loaded list. Families gained "eq" ahead of "delay". The
    // whole document was rewritten.
    EXPECT_EQ (written->plugins, juce::StringArray ({ "p3", "p1", "p2" }));
    EXPECT_EQ (written->families, juce::StringArray ({ "eq", "delay" }));
}

TEST (RollHistoryFile, DamagedFileGivesAnEmptyHistoryAndIsReplacedByTheNextWrite)
{
    const auto file = zorbel::test::appData().getChildFile ("roll-history.xml");
    file.getParentDirectory().createDirectory();
    // A cut-off document. Reading it gives an empty history instead of an error.
    ASSERT_TRUE (file.replaceWithText ("<ZORBELROLLHISTORY><PLUGINS>half a docu"));

    EXPECT_TRUE (zorbel::currentRollHistory().plugins.isEmpty());

    {
        const juce::ScopedLock sl (zorbel::rollHistoryLock());
        zorbel::loadRollHistoryIfNeeded();
        zorbel::rollHistory().remember ("p", "", rack::roll::Family::reverb, 4);
        // The save writes a complete, valid document over the damaged one.
        ASSERT_TRUE (zorbel::saveRollHistory());
    }

    EXPECT_EQ (rack::roll::parseRollHistory (file.loadFileAsString())->plugins, juce::StringArray ({ "p" }));
}

TEST (RollHistoryFile, FailedWriteReportsFalseAndKeepsTheHistory)
{
    // A folder that is not empty where the file should be: the write cannot replace it.
    const auto file = zorbel::test::appData().getChildFile ("roll-history.xml");
    // A directory with a file inside stands at the history's path. Reading finds no file, and the
    // save cannot replace it.
    ASSERT_TRUE (file.createDirectory());
    ASSERT_TRUE (file.getChildFile ("in the way").replaceWithText ("x"));

    EXPECT_TRUE (zorbel::currentRollHistory().plugins.isEmpty());   // not a file: nothing read

    {
        const juce::ScopedLock sl (zorbel::rollHistoryLock());
        zorbel::loadRollHistoryIfNeeded();
        zorbel::rollHistory().remember ("kept", "", rack::roll::Family::delay, 4);
        // saveRollHistory reports failure by returning false.
        EXPECT_FALSE (zorbel::saveRollHistory());
    }

    // The failed save leaves the in-memory history as it was, so "kept" is still returned.
    EXPECT_EQ (zorbel::currentRollHistory().plugins, juce::StringArray ({ "kept" }));
}

TEST (RollHistoryFile, ADeeplyNestedFileIsADamagedOne)
{
    // In a child process: should the text reach JUCE's recursive parser, the stack overflow
    // kills the child, not the test.
    const auto file = zorbel::test::appData().getChildFile ("roll-history.xml");
    file.getParentDirectory().createDirectory();

    // Runs the test helper in a child process with the argument "history". Its output reports the
    // number of plugins it read, as "plugins=N".
    const auto historyIn = [] { return zorbel::test::runTestHelper ({ "history" }); };

    ASSERT_TRUE (file.replaceWithText (header + "<ZORBELROLLHISTORY><PLUGINS>a|a\r\nb|b</PLUGINS></ZORBELROLLHISTORY>"));
    // Control case: a plain document in the child reports both entries.
    EXPECT_TRUE (historyIn().output.contains ("plugins=2"));

    // 50,000 nested <m> elements inside MAKERS. The child must end cleanly and report plugins=0:
    // the whole file counts as damaged, and even the valid PLUGINS text is not used.
    ASSERT_TRUE (file.replaceWithText (header + "<ZORBELROLLHISTORY><PLUGINS>a|a\r\nb|b</PLUGINS><MAKERS>"
                                       + juce::String::repeatedString ("<m>", 50000) + juce::String::repeatedString ("</m>", 50000)
                                       + "</MAKERS></ZORBELROLLHISTORY>"));
    const auto deep = historyIn();
    EXPECT_TRUE (deep.endedCleanly()) << deep.output.substring (0, 2000);
    EXPECT_TRUE (deep.output.contains ("plugins=0")) << deep.output.substring (0, 2000);
}

TEST (RollHistoryFile, HostileTextsAreRefusedWhateverTheLocale)
{
    // Texts that JUCE's parser reads as nested 50,000 levels deep (past any thread's stack) under
    // one locale or another.
    const auto file = zorbel::rollHistoryFile();
    // The full path is passed as the source, so each refusal's log line names the file.
    const auto source = file.getFullPathName();
    const auto xml = zorbel::test::hostileXml (50000);
    // Counts the texts expected to be refused. Each one must leave exactly one refusal line in the
    // log.
    int refusals = 0;

    for (const auto* locale : zorbel::test::everyLocale())
    {
        // ScopedLocale switches the process locale for this scope. The trace labels any failure
        // with the locale and then the text.
        const zorbel::test::ScopedLocale scoped (locale);
        SCOPED_TRACE (locale);

        for (const auto& [what, text] : xml)
        {
            SCOPED_TRACE (what.toStdString());
            EXPECT_FALSE (rack::roll::parseRollHistory (header + text, source).has_value());
            ++refusals;
        }
    }

    // The file itself, read once per process, by a process whose locale is the user's.
    const zorbel::test::ScopedLocale utf8 ("C.UTF-8");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // Only the first hostile text is written. Reading the file once in this process must refuse it
    // and give an empty history, which adds one more refusal.
    ASSERT_TRUE (file.replaceWithText (header + xml.front().text));
    EXPECT_TRUE (zorbel::currentRollHistory().plugins.isEmpty());
    ++refusals;

    // The refusal lines share one prefix: "text: refused ", the source path and dash(). Their
    // count must equal refusals: one line for each refused text, with none missed and none extra.
    EXPECT_EQ (zorbel::test::logMessagesStartingWith ("text: refused " + source + zorbel::dash()).size(), refusals);
}
