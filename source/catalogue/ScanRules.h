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

/** Tidies a path and appends it when it is absolute and not listed yet (the reader's rule). */
void addFolderIfNew (Folders& folders, const juce::String& path);

Folders parseScanPaths (const juce::String& text);
juce::String formatScanPaths (const Folders&);
} // namespace rack::scan
