#pragma once

#include <juce_core/juce_core.h>

namespace rack::scan
{
/** The user's folder configuration: extra folders and the switch for the standard folders. */
struct Folders
{
    juce::StringArray folders;
    bool useStandard = true;
};

juce::String tidyFolder (juce::String path);

/** True when two folder paths name the same folder by the file system's rule (letter case
    matters where it matters there); a relative path names no folder. */
bool sameFolder (const juce::String& a, const juce::String& b);

/** Tidies a path and appends it when it is absolute and not listed yet (the reader's rule). */
void addFolderIfNew (Folders& folders, const juce::String& path);

Folders parseScanPaths (const juce::String& text);
juce::String formatScanPaths (const Folders&);
} // namespace rack::scan
