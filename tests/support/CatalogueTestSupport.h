// Helpers for the catalogue tests: the log as a list of messages, catalogue files in the test's
// application-data folder, and bundle folders that look like VST3 bundles to the walk.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zorbel::test
{
/** The texts of the log lines written so far (time and thread tag removed). */
juce::StringArray logMessages();

/** The log messages that start with the prefix. */
juce::StringArray logMessagesStartingWith (const juce::String& prefix);

/** A catalogue file ("scan-paths.txt", "plugin-cache.xml" ...) in the application-data folder. */
juce::File catalogueFileNamed (const juce::String& name);

/** Writes raw bytes to a file, creating its folder. */
void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes);
void writeBytes (const juce::File& file, const juce::String& utf8Text);

/** Text as UTF-16 little-endian with a byte-order mark: a file saved by a foreign editor. */
juce::MemoryBlock utf16WithByteOrderMark (const juce::String& text);

/** Writes "scan-paths.txt" with the standard folders off and the given folders. */
void configureOnlyFolders (const juce::StringArray& folders);

/** A folder Name.vst3 with an empty binary where the platform expects it: the walk finds it,
    enumerating it loads nothing and reports no types. */
juce::File makeBundleFolder (const juce::File& parent, const juce::String& bundleName);

/** The binary inside a bundle folder. */
juce::File bundleBinary (const juce::File& bundle);

/** Moves a file's modification time by the given number of seconds. */
void shiftModificationTime (const juce::File& file, int seconds);
} // namespace zorbel::test
