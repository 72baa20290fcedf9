#pragma once

#include <juce_core/juce_core.h>

/** Writes one line to the log file and the debug output. Never call it on the audio thread. */
void zorbelLog (const juce::String& text);

/** The log file: ZORBEL_LOG_FILE when it is an absolute path, else "logs/zorbel.log" in the
    application-data folder. */
juce::File zorbelLogFile();

namespace zorbel
{
/** "VELK Zorbel" in the user's application-data folder; every catalogue file lives here. */
juce::File applicationDataFolder();

/** The line written for one log call, without the line feed: time, thread tag and text. */
juce::String formatLogLine (const juce::Time& time, bool onMessageThread, const juce::String& text);

/** Rewrites "last-session.txt" and writes the three start lines of the log. */
void writeStartSummary (const juce::String& wrapperType);

/** Appends text to a file as UTF-8 with CR LF line ends; false when that fails. */
bool appendWithCrLf (const juce::File& file, const juce::String& text);

/** Replaces a file's content with text as UTF-8 with CR LF line ends; false when that fails. */
bool replaceWithCrLf (const juce::File& file, const juce::String& text);

/** " — " (an em dash between blanks), the separator of log lines and error titles. */
inline juce::String dash()
{
    return juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 "));
}

/** A name in the form log lines quote it: "name". */
juce::String quoted (const juce::String& name);
} // namespace zorbel
