#pragma once

// Name rules shared by the preset choice and both preset catalogues: which preset names look
// like a default, and how an effect's product name is matched against folder names.

#include <juce_core/juce_core.h>

/** True for names that only restate the default: empty or without letters and digits, all
    digits, "Default", "Init" and their like. Letters and digits of every script count, whatever
    the process locale. */
bool looksLikeDefaultPreset (const juce::String& name);

/** Lower-cased, split at " -_/\.()[]{}", filler words ("stereo", "vst3", "ghz" ...) dropped,
    only a-z and 0-9 kept, the rest joined: "FabFilter Pro-Q 3 (Stereo)" gives "fabfilterproq3". */
juce::String canonicalName (const juce::String& text);

/** Equal canonical names, or, when both have at least 6 characters, one containing the other. */
bool productNamesMatch (const juce::String& a, const juce::String& b);

/** The immediate subfolders of a folder whose names match the product name, in listing order. */
juce::Array<juce::File> matchingProductDirectories (const juce::File& folder, const juce::String& productName);

/** The folder and JSON key of a Goodhertz product ("MM3X" ...), or empty. */
juce::String goodhertzProductCode (const juce::String& productName);

namespace zorbel
{
/** Every file below the folder (all subfolders, hidden files included) whose name matches the
    wildcard, in the order of a FolderWalk: links are followed, but never round in a circle or
    up into the whole file system. */
juce::Array<juce::File> presetFilesBelow (const juce::File& folder, const juce::String& wildcard);
} // namespace zorbel
