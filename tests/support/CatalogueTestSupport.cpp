/*
 * Test helpers that read back the log written so far, write catalogue files into the
 * application-data folder, and lay out folders that look like VST3 bundles. Each log line is cut
 * after its first "] ", so a message loses its time and thread prefix. configureOnlyFolders writes
 * scan-paths.txt through rack::scan::formatScanPaths. makeBundleFolder puts an empty binary at the
 * path that bundleBinary computes.
 */
#include "support/CatalogueTestSupport.h"

#include "base/Log.h"
#include "catalogue/ScanRules.h"

#include <sys/utsname.h>

namespace zorbel::test
{
juce::StringArray logMessages()
{
    juce::StringArray lines, messages;
    lines.addLines (zorbelLogFile().loadFileAsString());

    for (const auto& line : lines)
    {
        // A line with no "] " is dropped, not kept whole. For "12:00 [main] scan done" the message
        // is "scan done".
        const auto tag = line.indexOf ("] ");

        if (tag >= 0)
            messages.add (line.substring (tag + 2));
    }

    return messages;
}

juce::StringArray logMessagesStartingWith (const juce::String& prefix)
{
    juce::StringArray result;

    for (const auto& message : logMessages())
        if (message.startsWith (prefix))
            result.add (message);

    return result;
}

juce::File catalogueFileNamed (const juce::String& name)
{
    return applicationDataFolder().getChildFile (name);
}

void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // Creating the parent first lets a test write into a folder that does not exist yet.
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

void writeBytes (const juce::File& file, const juce::String& utf8Text)
{
    writeBytes (file, juce::MemoryBlock (utf8Text.toRawUTF8(), utf8Text.getNumBytesAsUTF8()));
}

void configureOnlyFolders (const juce::StringArray& folders)
{
    rack::scan::Folders config;
    // With the standard folders off, the walk sees only the listed folders.
    config.useStandard = false;
    config.folders = folders;
    writeBytes (catalogueFileNamed ("scan-paths.txt"), rack::scan::formatScanPaths (config));
}

juce::File bundleBinary (const juce::File& bundle)
{
    struct utsname data;
    uname (&data);
    // The folder is the machine name plus "-linux", so "Fuzz.vst3" gets
    // "Contents/x86_64-linux/Fuzz.so" on an x86_64 machine. This is the same layout that
    // makeFixtureBundle builds.
    return bundle.getChildFile ("Contents")
                 .getChildFile (juce::String (data.machine) + "-linux")
                 .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

juce::File makeBundleFolder (const juce::File& parent, const juce::String& bundleName)
{
    const auto bundle = parent.getChildFile (bundleName + ".vst3");
    const auto binary = bundleBinary (bundle);
    binary.getParentDirectory().createDirectory();
    // The binary is empty, so the walk finds the bundle, but enumerating it loads nothing.
    binary.create();
    return bundle;
}

void shiftModificationTime (const juce::File& file, int seconds)
{
    file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::seconds (seconds));
}
juce::MemoryBlock utf16WithByteOrderMark (const juce::String& text)
{
    juce::MemoryOutputStream out;
    // These two bytes are the little-endian byte-order mark. writeShort then writes each character
    // as a little-endian 16-bit unit.
    out.writeByte ((char) 0xff);
    out.writeByte ((char) 0xfe);
    for (auto c : text)
        out.writeShort ((short) c);
    return out.getMemoryBlock();
}
} // namespace zorbel::test
