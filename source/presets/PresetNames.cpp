#include "presets/PresetNames.h"

#include "base/FolderWalk.h"
#include "base/UnicodeText.h"

namespace
{
const juce::StringArray& fillerWords()
{
    // Words that makers add to a product's name in one place and not in another.
    static const juce::StringArray words { "mono", "stereo", "lite", "live", "x64", "vst3",
                                           "plugin", "component", "setup", "setups", "library", "ghz" };
    return words;
}

struct ProductCode
{
    const char* key;
    const char* code;
};

// First match wins: "midsidematrix" must come before "midside".
constexpr ProductCode goodhertzCodes[] = {
    { "canopenerstudio", "CS3X" }, { "dc19", "DC3X" },          { "gooddither", "DT3X" },
    { "faradaylimiter", "FL3X" },  { "loudness", "LD3X" },      { "lohi", "LH3X" },
    { "lossy", "LS3X" },           { "midsidematrix", "MM3X" }, { "midside", "MS3X" },
    { "megaverb", "MV3X" },        { "panpot", "PP3X" },        { "tonecontrol", "TC3X" },
    { "tupe", "TP3X" },            { "tremcontrol", "TR3X" },   { "tiltshift", "TS3X" },
    { "vulfcompressor", "VC3X" },  { "wowcontrol", "WC3X" },
};
} // namespace

bool looksLikeDefaultPreset (const juce::String& name)
{
    // Unicode's own classes, not the locale's, here and below: white space that trims in one
    // locale trims in all, a name in any script has letters, and digits of any script number a
    // preset as ASCII ones do.
    const auto trimmed = zorbel::text::trimUnicodeWhitespace (name);

    bool anyLetterOrDigit = false, allDigits = true;

    for (auto p = trimmed.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const auto digit = zorbel::text::isUnicodeDecimalDigit (c);
        anyLetterOrDigit = anyLetterOrDigit || digit || zorbel::text::isUnicodeLetter (c);
        allDigits = allDigits && digit;
    }

    if (! anyLetterOrDigit || allDigits)
        return true;

    // The words are ASCII: only A to Z are lowered, so no locale's case mapping turns another
    // letter into one of theirs.
    const auto lower = zorbel::text::toLowerAscii (trimmed);
    static const juce::StringArray defaults { "default", "default state", "init", "initial", "initialize", "initialise" };

    return defaults.contains (lower) || lower.startsWith ("init ") || lower.startsWith ("default ");
}

juce::String canonicalName (const juce::String& text)
{
    const auto tokens = juce::StringArray::fromTokens (text.toLowerCase(), " -_/\\.()[]{}", {});
    juce::String result;

    for (const auto& token : tokens)
        if (token.isNotEmpty() && ! fillerWords().contains (token))
            result << token.retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");

    return result;
}

bool productNamesMatch (const juce::String& a, const juce::String& b)
{
    const auto ca = canonicalName (a), cb = canonicalName (b);

    if (ca.isEmpty() || cb.isEmpty())
        return false;

    if (ca == cb)
        return true;

    return ca.length() >= 6 && cb.length() >= 6 && (ca.contains (cb) || cb.contains (ca));
}

juce::Array<juce::File> matchingProductDirectories (const juce::File& folder, const juce::String& productName)
{
    juce::Array<juce::File> matching;

    if (! folder.isDirectory())
        return matching;

    for (const auto& child : folder.findChildFiles (juce::File::findDirectories, false))
        if (productNamesMatch (child.getFileName(), productName))
            matching.add (child);

    return matching;
}

juce::String goodhertzProductCode (const juce::String& productName)
{
    const auto name = canonicalName (productName);

    for (const auto& row : goodhertzCodes)
        if (name.contains (row.key))
            return row.code;

    return {};
}

namespace zorbel
{
juce::Array<juce::File> presetFilesBelow (const juce::File& folder, const juce::String& wildcard)
{
    juce::Array<juce::File> found;

    FolderWalk().walk (folder, [&] (const juce::File& entry, bool isFolder)
    {
        if (! isFolder && entry.getFileName().matchesWildcard (wildcard, ! juce::File::areFileNamesCaseSensitive()))
            found.add (entry);

        return isFolder;
    });

    return found;
}
} // namespace zorbel
