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
/** One leftover: a strike the first time, a quarantine entry the second. Runs under the
    quarantine lock and the files lock. */
void strikeOrQuarantine (QuarantineState& state, const juce::String& marker)
{
    const auto quarantineFile = catalogueFile ("scan-quarantine.txt");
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
                     " It will not be enumerated again. " + quarantineRetryHint());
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

/** Reads the quarantine list, then turns each marker line left by a process that is gone into a
    strike or a quarantine entry. Runs under the quarantine lock. */
void processLeftoverMarkers (QuarantineState& state)
{
    const CatalogueFilesLock files;

    state.bundles = readListFile (catalogueFile ("scan-quarantine.txt"));
    state.bundles.trim();

    const auto markerFile = catalogueFile ("scan-inflight.txt");

    if (! markerFile.existsAsFile())
        return;

    juce::StringArray live, leftovers;

    for (const auto& line : readListFile (markerFile))
    {
        const auto marker = parseMarkerLine (line);

        // Another Zorbel process is loading that bundle right now: not ours to judge.
        if (marker.writer.has_value() && isRunning (*marker.writer))
            live.add (line);
        else if (marker.bundle.isNotEmpty() && ! state.bundles.contains (marker.bundle))
            leftovers.add (marker.bundle);
    }

    // The leftovers leave the file before they are acted on.
    if (live.isEmpty())
        markerFile.deleteFile();
    else
        writeListFile (markerFile, live);

    for (const auto& marker : leftovers)
        if (! state.bundles.contains (marker))
            strikeOrQuarantine (state, marker);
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

juce::String quarantineRetryHint()
{
    return "Delete its line from " + catalogueFile ("scan-quarantine.txt").getFullPathName() + " to retry it.";
}

void strikeLeftoverMarkers()
{
    auto& state = quarantineState();
    const juce::ScopedLock sl (state.lock);
    state.firstUseDone = true;
    processLeftoverMarkers (state);
}

bool bundleHasManifest (const juce::String& bundlePath)
{
    const auto contents = juce::File::createFileWithoutCheckingPath (bundlePath).getChildFile ("Contents");
    return contents.getChildFile ("Resources/moduleinfo.json").existsAsFile()
        || contents.getChildFile ("moduleinfo.json").existsAsFile();
}

void clearStrikeFor (const juce::String& bundlePath)
{
    const CatalogueFilesLock files;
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
        processLeftoverMarkers (state);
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

    if (isZorbelBundlePath (file) || ! fitsOnALine (file) || isBlacklistedBundle (file))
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
