/*
 * Writes log lines to the debug output and a file, and writes a per-session summary. zorbelLog
 * checks a once-read switch, takes a process-wide lock, formats the line with time and thread tag,
 * and appends it with CR LF line ends, falling back to a file in the temp folder when the append
 * fails. writeStartSummary rewrites "last-session.txt" in the application-data folder, then logs
 * three start lines through zorbelLog.
 */
#include "base/Log.h"

#include <juce_events/juce_events.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>

namespace
{
// Only "0", after trimming, turns logging off; an unset variable defaults to "1", and any other
// value, "no" included, leaves it on.
bool loggingEnabled()
{
    // Read once per process: later changes of the environment do not switch logging.
    static const bool enabled = juce::SystemStats::getEnvironmentVariable ("ZORBEL_LOG", "1").trim() != "0";
    return enabled;
}

// A function-local static is built on first call, so the lock exists even when logging starts
// during static initialisation.
juce::CriticalSection& logLock()
{
    static juce::CriticalSection lock;
    return lock;
}
} // namespace

namespace zorbel
{
juce::File applicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("VELK Zorbel");
}

juce::String formatLogLine (const juce::Time& time, bool onMessageThread, const juce::String& text)
{
    // For example 9:05:03 and 7 ms on a worker thread gives "09:05:03.007 [work] text"; "msg "
    // carries a blank so both tags are four characters wide.
    return time.formatted ("%H:%M:%S") + "." + juce::String (time.getMilliseconds()).paddedLeft ('0', 3)
         + " [" + (onMessageThread ? "msg " : "work") + "] " + text;
}

bool appendWithCrLf (const juce::File& file, const juce::String& text)
{
    // JUCE's writer turns each lone LF into CR LF as it streams, in linear time; replacing in
    // the string first would copy the whole text once per line.
    return file.appendText (text, false, false, "\r\n");
}

bool replaceWithCrLf (const juce::File& file, const juce::String& text)
{
    return file.replaceWithText (text, false, false, "\r\n");
}

juce::String quoted (const juce::String& name)
{
    return "\"" + name + "\"";
}

void writeStartSummary (const juce::String& wrapperType)
{
    const auto logFile = zorbelLogFile();
    const juce::String host (juce::PluginHostType().getHostDescription());
    const auto exe = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();
    const auto logEnabled = juce::SystemStats::getEnvironmentVariable ("ZORBEL_LOG", "1").trim() != "0";

    const auto line = [] (const char* label, const juce::String& value)
    {
        // Labels are padded to 12 columns: "host:" gets seven blanks. "logWritable:" below is
        // exactly 12 characters, so it is written unpadded and still lines up.
        return juce::String (label).paddedRight (' ', 12) + value + "\n";
    };

    juce::String summary;
    summary << juce::Time::getCurrentTime().toString (true, true, true, false) << "\n"
            << line ("build:", juce::String (__DATE__) + " " + juce::String (__TIME__))
            << line ("wrapper:", wrapperType)
            << line ("host:", host)
            << line ("exe:", exe)
            << line ("logEnabled:", logEnabled ? "yes" : "no")
            << line ("logFile:", logFile.getFullPathName())
            << "logWritable:" << (logFile.getParentDirectory().hasWriteAccess() ? "yes" : "no") << "\n";

    const auto folder = applicationDataFolder();
    if (! folder.isDirectory())
        folder.createDirectory();

    // This file is replaced each session, while the log itself only grows.
    replaceWithCrLf (folder.getChildFile ("last-session.txt"), summary);

    zorbelLog ("==== session start: Zorbel v" + juce::String (JucePlugin_VersionString) + " (" + wrapperType + ") ====");
    zorbelLog ("host: " + host + " | exe: " + exe);
    zorbelLog ("log file: " + zorbelLogFile().getFullPathName());
}
} // namespace zorbel

juce::File zorbelLogFile()
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("ZORBEL_LOG_FILE", {}).trim();

    // A relative path is ignored and the default used; the variable is read on every call, so the
    // log file can move while the process runs.
    if (configured.isNotEmpty() && juce::File::isAbsolutePath (configured))
        return juce::File (configured);

    return zorbel::applicationDataFolder().getChildFile ("logs").getChildFile ("zorbel.log");
}

void zorbelLog (const juce::String& text)
{
    if (! loggingEnabled())
        return;

    // The lock keeps lines from the message and worker threads whole and in order in the file.
    const juce::ScopedLock sl (logLock());

    const auto now = juce::Time::getCurrentTime();
    const auto line = zorbel::formatLogLine (now, juce::MessageManager::existsAndIsCurrentThread(), text);

    // trimEnd affects only the debug output; the file gets the untrimmed line with its line feed
    // turned into CR LF.
    juce::Logger::outputDebugString ("[Zorbel] " + line.trimEnd());

    const auto file = zorbelLogFile();
    // The folder is created on every call because the configured file may change between calls.
    file.getParentDirectory().createDirectory();

    // When the append fails, the line goes to "zorbel-fallback.log" in the temp folder; a failure
    // there is not reported.
    if (! zorbel::appendWithCrLf (file, line + "\n"))
        zorbel::appendWithCrLf (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("zorbel-fallback.log"),
                                line + "\n");
}
