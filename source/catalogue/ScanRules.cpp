/*
 * Reads and writes the text of the scan-paths file. parseScanPaths skips blank and '#' lines and
 * takes defaults=on or defaults=off, in any letter case or spacing, as the switch for the standard
 * folders. It passes every other line to addFolderIfNew, which tidies it and keeps it only when it
 * is absolute and not already listed by sameFolder. formatScanPaths writes a comment header, then
 * the switch only when it is off, then one folder per line.
 */
#include "catalogue/ScanRules.h"

namespace rack::scan
{
namespace
{
bool holdsFolder (const juce::StringArray& folders, const juce::String& path)
{
    for (const auto& existing : folders)
        if (sameFolder (existing, path))
            return true;

    return false;
}

juce::String withoutBlanks (const juce::String& line)
{
    // Lets spaced forms such as "defaults = off" still count as the switch.
    return line.removeCharacters (" \t");
}
} // namespace

bool sameFolder (const juce::String& a, const juce::String& b)
{
    // Folder identity follows the file system: letter case matters where it matters there.
    return juce::File::isAbsolutePath (a) && juce::File::isAbsolutePath (b) && juce::File (a) == juce::File (b);
}

juce::String tidyFolder (juce::String path)
{
    // Trims, removes surrounding quotes and trims again; a result shorter than two characters is
    // returned as it is.
    path = path.trim().unquoted().trim();

    if (path.length() < 2)
        return path;

    while (path.length() > 1)
    {
        const auto last = path.getLastCharacter();

        if (last != '/' && last != '\\')
            break;

        // A drive root keeps its separator (C:/).
        if (path[path.length() - 2] == ':')
            break;

        path = path.dropLastCharacters (1);
    }

    return path;
}

void addFolderIfNew (Folders& folders, const juce::String& path)
{
    const auto tidied = tidyFolder (path);

    if (tidied.isNotEmpty() && juce::File::isAbsolutePath (tidied) && ! holdsFolder (folders.folders, tidied))
        folders.folders.add (tidied);
}

Folders parseScanPaths (const juce::String& text)
{
    Folders result;

    juce::StringArray lines;
    lines.addLines (text);

    for (const auto& rawLine : lines)
    {
        const auto line = rawLine.trim();

        if (line.isEmpty() || line.startsWith ("#"))
            continue;

        const auto compact = withoutBlanks (line);

        // Switch lines may repeat, and the last one read decides.
        if (compact.equalsIgnoreCase ("defaults=off"))
            result.useStandard = false;
        else if (compact.equalsIgnoreCase ("defaults=on"))
            result.useStandard = true;
        else
            addFolderIfNew (result, line);
    }

    return result;
}

juce::String formatScanPaths (const Folders& folders)
{
    juce::String text;
    text << "# Zorbel - where to look for plug-ins.\n"
         << "#\n"
         << "# One absolute folder path per line. Lines starting with '#' are ignored.\n"
         << "# 'defaults=off' stops the standard VST3 folders being walked as well.\n"
         << "#\n"
         << "# Edited by the gear in the plug-in's own window; safe to edit by hand.\n"
         << "\n";

    if (! folders.useStandard)
        text << "defaults=off\n"
             << "\n";

    for (const auto& folder : folders.folders)
        text << folder << "\n";

    return text;
}
} // namespace rack::scan
