#include "catalogue/CatalogueState.h"

#include "core/Log.h"

namespace zorbel
{
QuarantineState& quarantineState()
{
    static QuarantineState state;
    return state;
}

namespace
{
/** Turns a marker left by a process that died while enumerating into a strike, or into a
    quarantine entry when the bundle already had one. Runs under the quarantine lock. */
void processLeftoverMarker (QuarantineState& state)
{
    const auto quarantineFile = catalogueFile ("scan-quarantine.txt");
    state.bundles = readListFile (quarantineFile);
    state.bundles.trim();

    const auto markerFile = catalogueFile ("scan-inflight.txt");

    if (! markerFile.existsAsFile())
        return;

    const auto marker = markerFile.loadFileAsString().trim();
    markerFile.deleteFile();

    if (marker.isEmpty() || state.bundles.contains (marker))
        return;

    const auto strikesFile = catalogueFile ("scan-strikes.txt");
    auto strikes = readListFile (strikesFile);

    if (strikes.contains (marker))
    {
        state.bundles.add (marker);

        // Until the quarantine is on disk the strike is what protects the next process, so
        // it is only cleared once the quarantine file holds the bundle.
        if (writeListFile (quarantineFile, state.bundles))
        {
            strikes.removeString (marker);
            writeListFile (strikesFile, strikes);
        }

        zorbelLog ("scan: QUARANTINED " + quoted (marker)
                   + " - the second time cataloguing it did not return, so it takes this host down with it."
                     " It will not be enumerated again. Delete its line from "
                   + quarantineFile.getFullPathName() + " to retry it.");
    }
    else
    {
        strikes.add (marker);
        writeListFile (strikesFile, strikes);

        zorbelLog ("scan: " + quoted (marker)
                   + " was being catalogued when this host last died. Noted, not blocked - a force-quit looks the same"
                     " from here. If it happens again with the same bundle, that bundle is quarantined.");
    }
}

juce::File fileForName (const juce::String& path)
{
    // Cached descriptions may carry anything as their file; a relative text must not be
    // resolved against the working folder.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File::createFileWithoutCheckingPath (path);
}

const juce::StringArray& blacklistedNamePrefixes()
{
    static const juce::StringArray prefixes { "WaveShell", "Groove Agent", "HALion", "Retrologue", "Padshop", "Backbone" };
    return prefixes;
}

const juce::StringArray& instrumentWords()
{
    static const juce::StringArray words { "instrument", "synth", "generator", "sampler",
                                           "drum machine", "piano", "organ", "sound module" };
    return words;
}

bool isInstrumentCategory (const juce::String& category)
{
    const auto lower = category.toLowerCase();
    const auto tokens = juce::StringArray::fromTokens (lower, "|", "");

    if (tokens.contains ("fx"))
        return false;

    for (const auto& word : instrumentWords())
        if (lower.contains (word))
            return true;

    return false;
}
} // namespace

void clearStrikeFor (const juce::String& bundlePath)
{
    const auto strikesFile = catalogueFile ("scan-strikes.txt");

    if (! strikesFile.existsAsFile())
        return;

    auto strikes = readListFile (strikesFile);
    const auto path = bundlePath.trim();

    if (strikes.contains (path))
    {
        strikes.removeString (path);
        writeListFile (strikesFile, strikes);
    }
}

bool isZorbelBundlePath (const juce::String& path)
{
    const auto forward = path.replaceCharacter ('\\', '/');
    return forward.containsIgnoreCase ("/Zorbel.vst3") || forward.endsWithIgnoreCase ("Zorbel.vst3");
}

bool isQuarantinedBundle (const juce::String& bundlePath)
{
    auto& state = quarantineState();
    const juce::ScopedLock sl (state.lock);

    if (! state.firstUseDone)
    {
        state.firstUseDone = true;
        processLeftoverMarker (state);
    }

    return state.bundles.contains (bundlePath.trim());
}

bool isBlacklistedBundle (const juce::String& bundlePath)
{
    if (isQuarantinedBundle (bundlePath))
        return true;

    const auto name = fileForName (bundlePath).getFileName();

    for (const auto& prefix : blacklistedNamePrefixes())
        if (name.startsWithIgnoreCase (prefix))
            return true;

    return false;
}

bool isRollableDescription (const juce::PluginDescription& description, const juce::String& nameFilter)
{
    const auto& file = description.fileOrIdentifier;

    if (isZorbelBundlePath (file) || isBlacklistedBundle (file))
        return false;

    if (description.name.equalsIgnoreCase ("Zorbel"))
        return false;

    if (nameFilter.isNotEmpty() && ! description.name.containsIgnoreCase (nameFilter))
        return false;

    if (description.isInstrument || isInstrumentCategory (description.category))
        return false;

    if (description.name.equalsIgnoreCase ("Kick 3")
        || fileForName (file).getFileNameWithoutExtension().equalsIgnoreCase ("Kick 3"))
        return false;

    const auto name = description.name.trim().toLowerCase();

    if (name == "nx" || name.startsWith ("nx ") || name.contains ("virtual mix room"))
    {
        const auto maker = description.manufacturerName.trim().toLowerCase();
        return maker.isNotEmpty() && ! maker.contains ("waves");
    }

    return true;
}
} // namespace zorbel
