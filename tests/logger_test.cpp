// The logger and the start summary, checked against the files they leave on disk. Every test
// runs in a process of its own, so the once-per-process read of ZORBEL_LOG starts fresh.
#include <gtest/gtest.h>

#include "base/Log.h"
#include "processor/PluginProcessor.h"
#include "support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace zorbel::test;

namespace
{
// A log line is hh:mm:ss.mmm, then a thread tag in brackets padded to four characters ("msg " or
// "work"), then the text. Groups 1 to 4 capture the time, group 5 the tag and group 6 the text.
const std::regex logLinePattern (R"(^(\d\d):(\d\d):(\d\d)\.(\d{3}) \[(msg |work)\] (.*)$)");

// Returns the file's bytes with no decoding. A missing, unreadable or empty file all give an empty
// string.
std::string rawBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() == 0)
        return {};
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}

/** The file's lines, split at CR LF; fails the test on a line feed without its CR. */
std::vector<std::string> crLfLines (const juce::File& file)
{
    const auto bytes = rawBytes (file);
    std::vector<std::string> lines;
    size_t start = 0;

    // Splits at every CR LF. For example "a\r\nb" gives "a" and "b" and records a failure for the
    // last line, which is kept anyway.
    while (start < bytes.size())
    {
        const auto end = bytes.find ("\r\n", start);
        if (end == std::string::npos)
        {
            ADD_FAILURE() << file.getFullPathName() << " does not end with CR LF";
            lines.push_back (bytes.substr (start));
            break;
        }
        lines.push_back (bytes.substr (start, end - start));
        // Skips the two bytes of the CR LF.
        start = end + 2;
    }

    // Any CR or LF left inside a line is a bare one: "a\nb\r\n" yields the single line "a\nb",
    // which fails here.
    for (const auto& line : lines)
        EXPECT_EQ (line.find_first_of ("\r\n"), std::string::npos) << "bare CR or LF in " << line;

    return lines;
}

// msOfDay is the stamp counted in milliseconds since midnight.
struct LogLine
{
    int msOfDay = 0;
    std::string tag, text;
};

// On a line that does not match, a failure is recorded and an empty LogLine is returned, so the
// caller keeps going and can report the rest.
LogLine parse (const std::string& line)
{
    std::smatch m;
    if (! std::regex_match (line, m, logLinePattern))
    {
        ADD_FAILURE() << "not a log line: " << line;
        return {};
    }

    // For example 14:03:07.045 gives ((14·60 + 3)·60 + 7)·1000 + 45 = 50587045.
    return { ((std::stoi (m[1]) * 60 + std::stoi (m[2])) * 60 + std::stoi (m[3])) * 1000 + std::stoi (m[4]),
             m[5], m[6] };
}

std::vector<LogLine> parsedLines (const juce::File& file)
{
    std::vector<LogLine> result;
    for (const auto& line : crLfLines (file))
        result.push_back (parse (line));
    return result;
}

// Uses the same arithmetic on a juce::Time's local fields, so the result can be compared with
// parsed stamps.
int msOfDay (const juce::Time& t)
{
    return ((t.getHours() * 60 + t.getMinutes()) * 60 + t.getSeconds()) * 1000 + t.getMilliseconds();
}

juce::File defaultLogFile()       { return appData().getChildFile ("logs").getChildFile ("zorbel.log"); }
juce::File fallbackLogFile()      { return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zorbel-fallback.log"); }
juce::File lastSessionFile()      { return appData().getChildFile ("last-session.txt"); }

// Takes ownership of the processor that createPluginFilter returns.
std::unique_ptr<juce::AudioProcessor> makeProcessor()
{
    return std::unique_ptr<juce::AudioProcessor> (createPluginFilter());
}

/** Runs the helper's log command in a child process with the current environment. */
struct ChildRun
{
    // finished stays false if the child could not be started or did not end within 30 s.
    bool finished = false;
    juce::uint32 exitCode = 0;
    juce::String output;
};

// The helper gets "log" followed by each text as its own argument. The child inherits the current
// environment, so it reads ZORBEL_LOG afresh.
ChildRun runLogHelper (const juce::StringArray& texts)
{
    juce::StringArray args { ZORBEL_TEST_HELPER, "log" };
    args.addArray (texts);

    juce::ChildProcess child;
    ChildRun run;
    if (! child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;

    // All output is read until the child closes it, and only then does the test wait for the exit.
    run.output = child.readAllProcessOutput();
    run.finished = child.waitForProcessToFinish (30000);
    run.exitCode = child.getExitCode();
    return run;
}
} // namespace

//==============================================================================
TEST (Logger, LineFormatPadsMillisecondsAndTagsTheThread)
{
    struct Case
    {
        int hours, minutes, seconds, millis;
        bool onMessageThread;
        const char* expected;
    };

    // Hours and minutes are padded to two digits and milliseconds to three (7 becomes "007"). The
    // message-thread tag "msg " has the same width as "work".
    const Case cases[] = {
        { 14, 3, 7, 45, true, "14:03:07.045 [msg ] scan: text" },
        { 14, 3, 7, 7, false, "14:03:07.007 [work] scan: text" },
        { 9, 0, 0, 120, true, "09:00:00.120 [msg ] scan: text" },
        { 0, 0, 0, 0, false, "00:00:00.000 [work] scan: text" },
        { 23, 59, 59, 999, true, "23:59:59.999 [msg ] scan: text" },
    };

    for (const auto& c : cases)
    {
        // The final true makes the time local, so the fields printed are the numbers given.
        const juce::Time time (2026, 7, 21, c.hours, c.minutes, c.seconds, c.millis, true);
        EXPECT_EQ (zorbel::formatLogLine (time, c.onMessageThread, "scan: text"), c.expected);
    }
}

TEST (Logger, WritesStampedLinesWithTheThreadTagToTheLogFile)
{
    const auto before = juce::Time::getCurrentTime();
    // No message manager exists yet, so this line is expected to carry the work tag.
    zorbelLog ("cache: before any message manager");

    {
        juce::ScopedJuceInitialiser_GUI gui;
        zorbelLog ("cache: on the message thread");
        // Another thread is tagged work even while a message manager exists.
        std::thread ([] { zorbelLog ("cache: on another thread"); }).join();
    }
    const auto after = juce::Time::getCurrentTime();

    const auto lines = parsedLines (defaultLogFile());
    ASSERT_EQ (lines.size(), 3u);

    EXPECT_EQ (lines[0].tag, "work");
    EXPECT_EQ (lines[0].text, "cache: before any message manager");
    EXPECT_EQ (lines[1].tag, "msg ");
    EXPECT_EQ (lines[1].text, "cache: on the message thread");
    EXPECT_EQ (lines[2].tag, "work");
    EXPECT_EQ (lines[2].text, "cache: on another thread");

    // Local time of the call (unless the test straddles midnight).
    if (msOfDay (after) >= msOfDay (before))
        for (const auto& line : lines)
        {
            // Every stamp must lie between the two clock readings. This is only checked when the
            // clock did not pass midnight during the test.
            EXPECT_GE (line.msOfDay, msOfDay (before));
            EXPECT_LE (line.msOfDay, msOfDay (after));
        }
}

TEST (Logger, AppendsUtf8WithCrLfForEveryLineFeed)
{
    auto file = defaultLogFile();
    file.getParentDirectory().createDirectory();
    // Content that is already in the file must survive, which shows that the log appends.
    file.replaceWithText ("kept from before\r\n");

    // The bare LF and the CR LF both end up as one CR LF each: "first\r\nsecond\r\nthird\r\n",
    // with no doubled CR.
    zorbelLog ("scan: first\nsecond\r\nthird");
    zorbelLog (juce::String::fromUTF8 ("install: \"Caf\xc3\xa9 \xe2\x80\x94 \xc3\xbc\""));

    const auto bytes = rawBytes (file);
    // rfind with a start position of 0 matches only at the very beginning, so this is a
    // starts-with check.
    EXPECT_EQ (bytes.rfind ("kept from before\r\n", 0), 0u) << "earlier content must stay: the log is only appended to";
    EXPECT_NE (bytes.find ("] scan: first\r\nsecond\r\nthird\r\n"), std::string::npos) << bytes;
    EXPECT_NE (bytes.find ("] install: \"Caf\xc3\xa9 \xe2\x80\x94 \xc3\xbc\"\r\n"), std::string::npos) << bytes;
    EXPECT_EQ (bytes.find ("\xef\xbb\xbf"), std::string::npos) << "no byte-order mark";

    // Called only for the CR LF checks it makes.
    crLfLines (file);
}

TEST (Logger, ConcurrentLinesStayWholeAndInStampOrder)
{
    // 6 threads × 40 lines give 240 lines. Each carries 200 x's, so a torn or mixed write would
    // show.
    constexpr int threads = 6, linesPerThread = 40;

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([t]
        {
            for (int i = 0; i < linesPerThread; ++i)
                zorbelLog ("scan: thread " + juce::String (t) + " line " + juce::String (i) + " "
                           + juce::String::repeatedString ("x", 200));
        });

    for (auto& w : workers)
        w.join();

    const auto lines = parsedLines (defaultLogFile());
    ASSERT_EQ ((int) lines.size(), threads * linesPerThread);

    std::vector<int> nextLine (threads, 0);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        // A stamp earlier than the one before it fails, unless it is an hour or more earlier,
        // which is read as the clock passing midnight (23:59:59.999 followed by 00:00:00.001).
        if (i > 0 && lines[i].msOfDay < lines[i - 1].msOfDay && lines[i - 1].msOfDay - lines[i].msOfDay < 3600000)
            ADD_FAILURE() << "stamps out of order at line " << i;

        int t = -1, n = -1;
        ASSERT_EQ (std::sscanf (lines[i].text.c_str(), "scan: thread %d line %d", &t, &n), 2);
        ASSERT_TRUE (t >= 0 && t < threads);
        // nextLine counts how many lines of each thread have been seen, so each thread's lines
        // must arrive numbered 0, 1, 2 and so on.
        EXPECT_EQ (n, nextLine[(size_t) t]++) << "lines of one thread keep their order";
        // The 200 x's must end the text, so a line that was cut short or joined to another fails.
        EXPECT_EQ (lines[i].text.size(), lines[i].text.find ('x') + 200);
    }
}

TEST (Logger, DeletedLogFolderIsRecreatedByTheNextLine)
{
    zorbelLog ("scan: one");
    ASSERT_TRUE (defaultLogFile().existsAsFile());

    // Once the whole logs folder is gone, the next line recreates the folder and the file and
    // holds only itself, without using the fallback.
    ASSERT_TRUE (defaultLogFile().getParentDirectory().deleteRecursively());
    zorbelLog ("scan: two");

    const auto lines = parsedLines (defaultLogFile());
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0].text, "scan: two");
    EXPECT_FALSE (fallbackLogFile().exists());
}

//==============================================================================
TEST (Logger, LogFileSettingUsesOnlyAbsolutePaths)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto absolute = freshFolder ("custom").getChildFile ("nested").getChildFile ("my.log");

    struct Case
    {
        std::optional<juce::String> value;
        juce::File expected;
    };

    // Unset, empty, blank and relative values all give the default file. An absolute path is used
    // after trimming white space around it, and "~/" is taken from the home folder.
    const Case cases[] = {
        { std::nullopt, defaultLogFile() },
        { juce::String(), defaultLogFile() },
        { juce::String ("   "), defaultLogFile() },
        { juce::String ("logs/custom.log"), defaultLogFile() },
        { juce::String ("./custom.log"), defaultLogFile() },
        { juce::String ("custom.log"), defaultLogFile() },
        { absolute.getFullPathName(), absolute },
        { "  " + absolute.getFullPathName() + "\t\n", absolute },
        { juce::String ("~/elsewhere.log"), home.getChildFile ("elsewhere.log") },
    };

    for (const auto& c : cases)
    {
        // The variable is cleared before each case, and ScopedEnv sets it only when the case has a
        // value.
        unsetenv ("ZORBEL_LOG_FILE");
        std::optional<ScopedEnv> env;
        if (c.value)
            env.emplace ("ZORBEL_LOG_FILE", *c.value);

        EXPECT_EQ (zorbelLogFile(), c.expected) << (c.value ? *c.value : juce::String ("(unset)"));
    }

    // The absolute file is used for real, its missing folders created on the way.
    ScopedEnv env ("ZORBEL_LOG_FILE", absolute.getFullPathName());
    zorbelLog ("scan: to the chosen file");

    const auto lines = parsedLines (absolute);
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0].text, "scan: to the chosen file");
    // Writing to the chosen file does not create the default logs folder.
    EXPECT_FALSE (appData().getChildFile ("logs").exists());
}

TEST (Logger, UnwritableLogGoesToTheFallbackAndBackAgain)
{
    // A folder where the log file should be: no user, root included, can append to it.
    const auto folder = freshFolder ("blocked");
    const auto logFile = folder.getChildFile ("zorbel.log");
    // A folder at the log file's path makes appending to it fail.
    ASSERT_TRUE (logFile.createDirectory());
    ScopedEnv env ("ZORBEL_LOG_FILE", logFile.getFullPathName());

    zorbelLog ("scan: while blocked");

    {
        const auto lines = parsedLines (fallbackLogFile());
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_EQ (lines[0].text, "scan: while blocked");
    }

    // Once that folder is removed, the next line goes back to the configured file, and the
    // fallback still holds only its one line.
    ASSERT_TRUE (logFile.deleteRecursively());
    zorbelLog ("scan: writable again");

    const auto lines = parsedLines (logFile);
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0].text, "scan: writable again");
    EXPECT_EQ (parsedLines (fallbackLogFile()).size(), 1u) << "the fallback only takes lines the log refused";
}

TEST (Logger, LogFolderThatCannotBeCreatedGoesToTheFallback)
{
    const auto blocker = freshFolder ("blocker").getChildFile ("not-a-folder");
    // A plain file stands where the log's folder should be, so the folder cannot be created. The
    // file itself is left as it was.
    ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));
    ScopedEnv env ("ZORBEL_LOG_FILE", blocker.getChildFile ("zorbel.log").getFullPathName());

    zorbelLog ("scan: no folder for me");

    const auto lines = parsedLines (fallbackLogFile());
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_EQ (lines[0].text, "scan: no folder for me");
    EXPECT_TRUE (blocker.existsAsFile());
}

TEST (Logger, LineIsDroppedQuietlyWhenTheFallbackFailsToo)
{
    const auto logFile = freshFolder ("blocked").getChildFile ("zorbel.log");
    ASSERT_TRUE (logFile.createDirectory());
    // Both the log path and the fallback path are folders, so the line has nowhere to go.
    ASSERT_TRUE (fallbackLogFile().createDirectory());
    ScopedEnv env ("ZORBEL_LOG_FILE", logFile.getFullPathName());

    zorbelLog ("scan: nowhere to go");

    EXPECT_TRUE (logFile.isDirectory());
    EXPECT_TRUE (fallbackLogFile().isDirectory());
    // Nothing was created inside the folder at the log's path.
    EXPECT_EQ (logFile.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // ... and the next line lands once the log is writable again.
    ASSERT_TRUE (logFile.deleteRecursively());
    zorbelLog ("scan: back");
    EXPECT_EQ (parsedLines (logFile).size(), 1u);
}

//==============================================================================
TEST (Logger, EnableSwitchIsReadFromTheEnvironmentOfEachProcess)
{
    struct Case
    {
        std::optional<juce::String> value;
        bool logs;
    };

    // Only "0", once white space around it is trimmed, turns logging off. "00", "yes", an empty
    // value and an unset variable all keep it on.
    const Case cases[] = {
        { std::nullopt, true },
        { juce::String(), true },
        { juce::String ("1"), true },
        { juce::String ("yes"), true },
        { juce::String ("00"), true },
        { juce::String ("0"), false },
        { juce::String (" 0 "), false },
        { juce::String ("\t0\n"), false },
    };

    for (const auto& c : cases)
    {
        const auto label = c.value ? "\"" + *c.value + "\"" : juce::String ("(unset)");
        // App data and the fallback file are removed so each case starts from nothing.
        appData().deleteRecursively();
        fallbackLogFile().deleteFile();

        unsetenv ("ZORBEL_LOG");
        std::optional<ScopedEnv> env;
        if (c.value)
            env.emplace ("ZORBEL_LOG", *c.value);

        const auto run = runLogHelper ({ "scan: from the child" });
        ASSERT_TRUE (run.finished) << label;
        EXPECT_EQ (run.exitCode, 0u) << label << run.output;

        EXPECT_EQ (defaultLogFile().existsAsFile(), c.logs) << label;
        EXPECT_EQ (appData().getChildFile ("logs").exists(), c.logs) << label;
        // The "[Zorbel] " debug output follows the same switch as the file.
        EXPECT_EQ (run.output.contains ("[Zorbel] "), c.logs) << label << run.output;
        EXPECT_FALSE (fallbackLogFile().exists()) << label;

        if (c.logs)
        {
            const auto lines = parsedLines (defaultLogFile());
            ASSERT_EQ (lines.size(), 1u) << label;
            EXPECT_EQ (lines[0].text, "scan: from the child");
        }
    }
}

TEST (Logger, DebugOutputKeepsLineFeedsAndDropsTrailingWhiteSpace)
{
    const auto run = runLogHelper ({ "scan: first\nsecond  \n\t" });
    ASSERT_TRUE (run.finished);

    const std::string out = run.output.toStdString();
    // In the debug output the inner line feed is kept, while the spaces after "second" and the
    // final "\n\t" are dropped.
    const std::regex pattern (R"(\[Zorbel\] \d\d:\d\d:\d\d\.\d{3} \[msg \] scan: first\nsecond\n)");
    EXPECT_TRUE (std::regex_search (out, pattern)) << out;

    // The file keeps the text as given, every line feed as CR LF.
    EXPECT_NE (rawBytes (defaultLogFile()).find ("] scan: first\r\nsecond  \r\n\t\r\n"), std::string::npos);
}

TEST (Logger, SwitchedOffWritesNothingButTheSummary)
{
    // The process reads " 0 " for ZORBEL_LOG, which turns logging off.
    ScopedEnv off ("ZORBEL_LOG", " 0 ");
    juce::ScopedJuceInitialiser_GUI gui;

    zorbelLog ("scan: never written");
    auto processor = makeProcessor();

    EXPECT_FALSE (appData().getChildFile ("logs").exists());
    EXPECT_FALSE (fallbackLogFile().exists());

    // The summary is still written: eight CR LF lines, with index 5 holding logEnabled.
    const auto summary = crLfLines (lastSessionFile());
    ASSERT_EQ (summary.size(), 8u);
    EXPECT_EQ (summary[5], "logEnabled: no");

    // Switching it on later changes the summary of the next processor, not the logger.
    ScopedEnv on ("ZORBEL_LOG", "1");
    // The new processor reads ZORBEL_LOG again for its summary, while the logger keeps the value
    // it read at first.
    auto second = makeProcessor();
    zorbelLog ("scan: still never written");

    EXPECT_EQ (crLfLines (lastSessionFile())[5], "logEnabled: yes");
    EXPECT_FALSE (appData().getChildFile ("logs").exists());
    EXPECT_FALSE (fallbackLogFile().exists());
}

TEST (Logger, SwitchedOffLaterKeepsLoggingButTheSummarySaysNo)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // This first line is logged while logging is on. Setting ZORBEL_LOG to 0 afterwards changes
    // only the next summary.
    zorbelLog ("scan: first");

    ScopedEnv off ("ZORBEL_LOG", "0");
    auto processor = makeProcessor();
    zorbelLog ("scan: last");

    EXPECT_EQ (crLfLines (lastSessionFile())[5], "logEnabled: no");

    const auto lines = parsedLines (defaultLogFile());
    // Five lines: "scan: first", the processor's three start lines, and "scan: last".
    ASSERT_EQ (lines.size(), 5u);
    EXPECT_EQ (lines[0].text, "scan: first");
    EXPECT_EQ (juce::String (lines[1].text).startsWith ("==== session start: "), true);
    EXPECT_EQ (lines[4].text, "scan: last");
}

//==============================================================================
TEST (StartSummary, FirstStartWritesEightLinesAndThreeStartLines)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // App data must not exist yet, so this really is a first start.
    ASSERT_FALSE (appData().exists());

    const auto before = juce::Time::getCurrentTime();
    auto processor = makeProcessor();
    const auto after = juce::Time::getCurrentTime();

    const auto summary = crLfLines (lastSessionFile());
    ASSERT_EQ (summary.size(), 8u);

    juce::StringArray possibleTimes;
    // Every whole second between the two clock readings is accepted, so the check does not depend
    // on where in a second the processor was made.
    for (auto t = before.toMilliseconds() / 1000; t <= after.toMilliseconds() / 1000; ++t)
        possibleTimes.add (juce::Time (t * 1000).toString (true, true, true, false));
    EXPECT_TRUE (possibleTimes.contains (summary[0])) << summary[0] << " vs " << possibleTimes.joinIntoString (" / ");

    // The label and its padding fill 12 characters, as in every summary line. That is why
    // "logWritable:" has no space after it.
    EXPECT_TRUE (std::regex_match (summary[1], std::regex (R"(build:      [A-Z][a-z]{2} [ 1-3]\d \d{4} \d\d:\d\d:\d\d)")))
        << summary[1];

    const juce::String host (juce::PluginHostType().getHostDescription());
    const auto exe = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();
    EXPECT_EQ (exe, "zorbel_tests");

    EXPECT_EQ (summary[2], "wrapper:    Undefined");
    EXPECT_EQ (juce::String (summary[3]), "host:       " + host);
    EXPECT_EQ (juce::String (summary[4]), "exe:        " + exe);
    EXPECT_EQ (summary[5], "logEnabled: yes");
    EXPECT_EQ (juce::String (summary[6]), "logFile:    " + defaultLogFile().getFullPathName());
    EXPECT_EQ (summary[7], "logWritable:yes");

    // The start lines create the log folder on a first start.
    const auto lines = parsedLines (defaultLogFile());
    ASSERT_EQ (lines.size(), 3u);
    EXPECT_EQ (lines[0].text, "==== session start: Zorbel v1.1.1 (Undefined) ====");
    EXPECT_EQ (juce::String (lines[1].text), "host: " + host + " | exe: " + exe);
    EXPECT_EQ (juce::String (lines[2].text), "log file: " + defaultLogFile().getFullPathName());
    // All three start lines are written on the message thread.
    for (const auto& line : lines)
        EXPECT_EQ (line.tag, "msg ");
}

TEST (StartSummary, EveryProcessorReplacesTheSummaryWhole)
{
    juce::ScopedJuceInitialiser_GUI gui;
    appData().createDirectory();
    // Forty stale lines must be replaced by eight, not added to.
    lastSessionFile().replaceWithText (juce::String::repeatedString ("stale line\n", 40));

    auto first = makeProcessor();
    EXPECT_EQ (crLfLines (lastSessionFile()).size(), 8u);

    const auto custom = freshFolder ("elsewhere").getChildFile ("z.log");
    ScopedEnv env ("ZORBEL_LOG_FILE", custom.getFullPathName());
    // The second processor picks up the ZORBEL_LOG_FILE that is now set, for both its summary and
    // its start lines.
    auto second = makeProcessor();

    const auto summary = crLfLines (lastSessionFile());
    ASSERT_EQ (summary.size(), 8u);
    EXPECT_EQ (juce::String (summary[6]), "logFile:    " + custom.getFullPathName());

    // Both processors logged their start; the second one into the file now configured.
    EXPECT_EQ (parsedLines (defaultLogFile()).size(), 3u);
    const auto lines = parsedLines (custom);
    ASSERT_EQ (lines.size(), 3u);
    EXPECT_EQ (juce::String (lines[2].text), "log file: " + custom.getFullPathName());
}

TEST (StartSummary, ReportsALogFolderWithoutWriteAccess)
{
    // Skipped for root, since the folder's read-only flag would not stop it from writing.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes everywhere: no folder lacks write access";

    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = freshFolder ("read-only");
    ASSERT_TRUE (folder.setReadOnly (true));
    ScopedEnv env ("ZORBEL_LOG_FILE", folder.getChildFile ("zorbel.log").getFullPathName());

    auto processor = makeProcessor();
    // The folder is made writable again once the processor exists, so it can be cleaned up.
    folder.setReadOnly (false);

    EXPECT_EQ (crLfLines (lastSessionFile())[7], "logWritable:no");
    // The start lines were refused by the read-only folder and so went to the fallback.
    EXPECT_EQ (parsedLines (fallbackLogFile()).size(), 3u) << "the start lines went to the fallback";
}
