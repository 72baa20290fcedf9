#include "catalogue/CatalogueState.h"

#include "base/Log.h"

namespace zorbel
{
QuarantineState& quarantineState()
{
    static QuarantineState state;
    return state;
}

namespace
{
juce::File quarantineFile()
{
    return catalogueFile ("scan-quarantine.txt");
}

juce::File strikesFile()
{
    return catalogueFile ("scan-strikes.txt");
}

/** A strike against the bundle the first time, a quarantine entry the second; true for the
    second. Runs under the quarantine lock and the files lock. */
bool strikeOrQuarantine (QuarantineState& state, const juce::String& bundle)
{
    auto strikes = readListFile (strikesFile());

    if (strikes.contains (bundle))
    {
        state.bundles.add (bundle);

        // Until the quarantine is on disk the strike is what protects the next process, so
        // it is only cleared once the quarantine file holds the bundle.
        if (writeListFile (quarantineFile(), state.bundles))
        {
            strikes.removeString (bundle);
            writeListFile (strikesFile(), strikes);
        }

        return true;
    }

    strikes.add (bundle);
    writeListFile (strikesFile(), strikes);
    return false;
}

/** One leftover marker: the process that wrote it died in the bundle's code. */
void strikeLeftover (QuarantineState& state, const juce::String& marker)
{
    if (strikeOrQuarantine (state, marker))
        zorbelLog ("scan: QUARANTINED " + quoted (marker)
                   + " - the second time cataloguing it did not return, so it takes this host down with it."
                     " It will not be enumerated again. " + quarantineRetryHint());
    else
        zorbelLog ("scan: " + quoted (marker)
                   + " was being catalogued when this host last died. Noted, not blocked - a force-quit looks the same"
                     " from here. If it happens again with the same bundle, that bundle is quarantined.");
}

/** Reads the quarantine list, then turns each marker line left by a process that is gone into a
    strike or a quarantine entry. Runs under the quarantine lock. */
void processLeftoverMarkers (QuarantineState& state)
{
    const CatalogueFilesLock files;

    state.bundles = readListFile (quarantineFile());
    state.bundles.trim();

    const auto markerFile = inFlightMarkerFile();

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
    rewriteInFlightMarkers (live);

    for (const auto& marker : leftovers)
        if (! state.bundles.contains (marker))
            strikeLeftover (state, marker);
}

/** The first quarantine question of the process reads the files and strikes leftovers. Runs
    under the quarantine lock. */
void processFirstUse (QuarantineState& state)
{
    if (! state.firstUseDone)
    {
        state.firstUseDone = true;
        processLeftoverMarkers (state);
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

juce::String quarantineRetryHint()
{
    return "Delete its line from " + quarantineFile().getFullPathName() + " to retry it.";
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
    const auto file = strikesFile();

    if (! file.existsAsFile())
        return;

    auto strikes = readListFile (file);
    const auto path = bundlePath.trim();

    if (strikes.contains (path))
    {
        strikes.removeString (path);
        writeListFile (file, strikes);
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
    processFirstUse (state);
    return state.bundles.contains (bundlePath.trim());
}

bool strikeBundleThatThrew (const juce::String& bundlePath)
{
    const auto bundle = bundlePath.trim();

    if (bundle.isEmpty() || ! fitsOnALine (bundle))
        return false;

    auto& state = quarantineState();
    const juce::ScopedLock sl (state.lock);
    processFirstUse (state);

    if (state.bundles.contains (bundle))
        return true;

    const CatalogueFilesLock files;

    if (strikeOrQuarantine (state, bundle))
    {
        zorbelLog ("load: QUARANTINED " + quoted (bundle)
                   + " - the second time loading it threw. It will not be loaded or enumerated again. "
                   + quarantineRetryHint());
        return true;
    }

    zorbelLog ("load: " + quoted (bundle)
               + " threw while it was loading. Noted, not blocked. If it happens again with the same bundle,"
                 " that bundle is quarantined.");
    return false;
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
