#include "catalogue/CatalogueState.h"

#include "core/Log.h"

namespace zorbel
{
juce::File pluginCacheFile()
{
    return applicationDataFolder().getChildFile ("plugin-cache.xml");
}

juce::File catalogueFile (const char* name)
{
    return pluginCacheFile().getSiblingFile (name);
}

bool writeCatalogueFile (const juce::File& file, const juce::String& text)
{
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
        folder.createDirectory();

    return replaceWithCrLf (file, text);
}

juce::StringArray readListFile (const juce::File& file)
{
    juce::StringArray lines;

    if (file.existsAsFile())
        lines.addLines (file.loadFileAsString());

    for (int i = lines.size(); --i >= 0;)
        if (lines[i].trim().isEmpty())
            lines.remove (i);

    return lines;
}

bool writeListFile (const juce::File& file, const juce::StringArray& lines)
{
    const auto ok = writeCatalogueFile (file, lines.joinIntoString ("\n"));

    if (! ok)
        zorbelLog ("scan: FAILED to write " + file.getFullPathName());

    return ok;
}
} // namespace zorbel
