// The pure rules of the starting sound, as tables: default-looking names, product-name matching,
// parameter classification, the change test, the probe's verdict on random settings, and how
// vendor files' values and member names are read.
#include <gtest/gtest.h>

#include "base/UnicodeText.h"
#include "presets/ParameterRules.h"
#include "presets/PluginState.h"
#include "presets/PresetNames.h"
#include "presets/RandomisedControls.h"
#include "presets/VendorPresetApplication.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <limits>

// Each row pairs a name with whether looksLikeDefaultPreset must take it for a default. Blank,
// digit-only and punctuation-only names count. The words matter one by one: "init me" counts but
// "Initialize Me" does not. A suffix glued onto a word (Init2, Defaults) also stops the match.
TEST (PresetRules, NamesThatLookLikeADefault)
{
    const std::pair<const char*, bool> cases[] = {
        { "Init", true }, { "  default  ", true }, { "007", true }, { "--", true }, { "", true }, { "   ", true },
        { "Default Setting", true }, { "DEFAULT STATE", true }, { "initialise", true }, { "Initialize", true },
        { "init me", true }, { "Initial", true },
        { "Initialize Me", false }, { "Warm Hall", false }, { "Init2", false }, { "Defaults", false },
        { "7 Rooms", false }, { "Écho", false },
    };

    // Streaming the name after the check makes a failure say which row broke.
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (looksLikeDefaultPreset (juce::String::fromUTF8 (name)), expected) << name;
}

TEST (PresetRules, NamesInAnyScriptWhateverTheLocale)
{
    const std::pair<const char*, bool> cases[] = {
        // Letters of many scripts, alone or with digits.
        { "Эхо", false }, { "Ηχώ", false }, { "残響", false }, { "صدى", false }, { "הד", false },
        { "गूंज", false }, { "메아리", false }, { "เสียงสะท้อน", false }, { "ﾘﾊﾞｰﾌﾞ", false }, { "𝒜", false },
        { "٣ غرف", false }, { "Эхо 2", false }, { "々", false },
        // Digits of any script number a preset as ASCII digits do.
        { "٠٠٧", true }, { "०७", true }, { "７", true }, { "۱۲", true },
        // Neither letters nor digits.
        { "—", true }, { "★☆", true }, { "♪ ♫", true }, { "\u3000", true }, { "Ⅻ", true },
        // The word rules still hold around other scripts.
        { "init Эхо", true }, { "Default 残響", true },
        // White space is Unicode's, not the locale's (which trims U+3000 under UTF-8 only, and
        // no-break spaces never), and only A to Z are lowered (a UTF-8 locale lowers "İ" to "i").
        { "Init\u3000", true }, { "\u2028Default\u2003", true }, { "\u1680init\u205f", true }, { "Init\u00a0", true },
        { "İnit", false }, { "DEFAULT\u3000STATE", false },
    };

    // The "C" locale is what a host that never sets one leaves; a UTF-8 locale must not matter
    // either way.
    const auto* previous = std::setlocale (LC_ALL, nullptr);
    // setlocale may return null. Its string may also be overwritten by the next call, so it is
    // copied now, falling back to "C".
    const std::string restore = previous != nullptr ? previous : "C";

    for (const auto* locale : { "C", "C.UTF-8" })
    {
        // A locale the C library cannot set is skipped rather than failed, so only locales that
        // exist are checked.
        if (std::setlocale (LC_ALL, locale) == nullptr)
            continue;

        // Tags every failure inside this pass with the locale in force.
        SCOPED_TRACE (locale);

        for (const auto& [name, expected] : cases)
            EXPECT_EQ (looksLikeDefaultPreset (juce::String::fromUTF8 (name)), expected) << name;
    }

    // Puts back the caller's locale so later tests in the process start where they began.
    std::setlocale (LC_ALL, restore.c_str());
}

TEST (PresetRules, UnicodeWhiteSpaceHoldsEveryLocalesWhiteSpace)
{
    using namespace zorbel::text;

    // Whatever a UTF-8 locale of the C library calls white space, and "C" too.
    for (const auto* locale : { "C", "C.UTF-8" })
    {
        const auto* previous = std::setlocale (LC_ALL, nullptr);
        const std::string restore = previous != nullptr ? previous : "C";
        // Unlike the earlier test, a locale that cannot be set fails here.
        ASSERT_NE (std::setlocale (LC_ALL, locale), nullptr) << locale;

        // Walks all 0x110000 code points. Every one the C library calls white space must also be
        // white space to isUnicodeWhitespace. The reverse is not required, which is how U+00A0 can
        // count here although no locale calls it space.
        for (juce::juce_wchar c = 0; c < 0x110000; ++c)
        {
            if (std::iswspace ((wint_t) c) != 0)
            {
                EXPECT_TRUE (isUnicodeWhitespace (c)) << locale << std::hex << " " << (int) c;
            }
        }

        std::setlocale (LC_ALL, restore.c_str());
    }

    EXPECT_FALSE (isUnicodeWhitespace (0x200B)); // a zero-width space is no white space
    EXPECT_FALSE (isUnicodeWhitespace ('x'));
    // Only the ends are trimmed: the U+2028 between a and b stays, while the ideographic, no-break
    // and tab characters around them go.
    EXPECT_EQ (trimUnicodeWhitespace (juce::String::fromUTF8 ("\u3000\u00a0 a\u2028b \t\u205f")), juce::String::fromUTF8 ("a\u2028b"));
    // Only A to Z are lowered: B and Z become b and z, while À and İ keep their case.
    EXPECT_EQ (toLowerAscii (juce::String::fromUTF8 ("ÀBİc-Z")), juce::String::fromUTF8 ("Àbİc-z"));
}

TEST (PresetRules, UnicodeLettersAndDigits)
{
    using namespace zorbel::text;

    // The edges of the ranges, where a look-up in a range table goes wrong first.
    const std::tuple<juce::juce_wchar, bool, bool> cases[] = {
        { 0, false, false },        { '/', false, false },      { '0', false, true },      { '9', false, true },
        { ':', false, false },      { '@', false, false },      { 'A', true, false },      { 'Z', true, false },
        { '[', false, false },      { 'z', true, false },       { 0xAA, true, false },     { 0xAB, false, false },
        { 0x660, false, true },     { 0x669, false, true },     { 0x66A, false, false },   { 0x3000, false, false },
        { 0x3005, true, false },    { 0x4E00, true, false },    { 0xE000, false, false },  { 0xFF10, false, true },
        { 0x1D49C, true, false },   { 0x1D49D, false, false },  { 0x20000, true, false },  { 0x10FFFF, false, false },
        { (juce::juce_wchar) 0x110000, false, false },
    };

    // Each row gives a code point and whether it is a letter and a decimal digit. The third check
    // demands that isUnicodeLetterOrDigit be exactly the OR of the two. 0x110000 lies past the
    // last code point and must be neither.
    for (const auto& [c, letter, digit] : cases)
    {
        EXPECT_EQ (isUnicodeLetter (c), letter) << std::hex << (int) c;
        EXPECT_EQ (isUnicodeDecimalDigit (c), digit) << std::hex << (int) c;
        EXPECT_EQ (isUnicodeLetterOrDigit (c), letter || digit) << std::hex << (int) c;
    }
}

TEST (PresetRules, CanonicalNamesAndProductMatches)
{
    // Going by these rows, canonicalName keeps lowered ASCII letters and digits and drops accented
    // letters, so "Crème" becomes "crme". It also removes bracketed text and whole filler words
    // such as VST3, Plugin and Ghz. "VST3 Plugin" is nothing but fillers, so it comes out empty.
    const std::pair<const char*, const char*> canonical[] = {
        { "FabFilter Pro-Q 3 (Stereo)", "fabfilterproq3" },
        { "", "" },
        { "VST3 Plugin", "" },
        { "Ghz Mid/Side Matrix 3", "midsidematrix3" },
        { "Plug-in", "plugin" },              // a filler word split by a separator survives
        { "Room [x64] {Live}", "room" },
        { "Crème_Brûlée.v2", "crmebrlev2" },
    };

    for (const auto& [text, expected] : canonical)
        EXPECT_EQ (canonicalName (juce::String::fromUTF8 (text)), expected) << text;

    // Names are compared in canonical form. At six or more characters one name may hold the other,
    // in either order ("vintage" and "vintageverb"). Below six only equal forms match, as "proq"
    // does. "Stereo" canonicalises to nothing, and two empty forms never match.
    const std::tuple<const char*, const char*, bool> matches[] = {
        { "Valhalla VintageVerb", "ValhallaVintageVerb", true },
        { "Pro-Q", "ProQ", true },
        { "Comp", "Compressor", false },      // shorter than 6: only equal names match
        { "Vintage", "VintageVerb", true },
        { "VintageVerb", "Vintage", true },
        { "Stereo", "Stereo", false },        // nothing left to compare
        { "Delay Stereo", "delay", true },
    };

    for (const auto& [a, b, expected] : matches)
        EXPECT_EQ (productNamesMatch (a, b), expected) << a << " / " << b;

    // The product-code rows are tried in order, so a name that fits two rows gets the first row's
    // code. A name fitting none gets an empty code.
    EXPECT_EQ (goodhertzProductCode ("Ghz Mid/Side Matrix 3"), "MM3X"); // before the "midside" row
    EXPECT_EQ (goodhertzProductCode ("Goodhertz Mid Side 3"), "MS3X");
    EXPECT_EQ (goodhertzProductCode ("Something Else"), "");
}

TEST (PresetRules, ParameterClassification)
{
    using namespace rack::roll;

    // Three classes come back: leaveAlone for level, bypass, quality, preset and view controls,
    // shaping for controls that change the sound, and generic for the rest. Matching is on words,
    // not substrings: "View" is left alone while "Viewport" is generic. "Gain" alone is left, but
    // "Input Gain" shapes.
    const std::tuple<const char*, const char*, int> cases[] = {
        { "Drive", "", shaping },
        { "Output Gain", "", leaveAlone }, { "Auto Gain", "", leaveAlone }, { "Master", "", leaveAlone },
        { "Master Volume", "", leaveAlone }, { "Gain", "", leaveAlone }, { "Ceiling", "", leaveAlone },
        { "Makeup", "", leaveAlone }, { "Bypass", "", leaveAlone }, { "Oversampling", "", leaveAlone },
        { "Preset", "", leaveAlone }, { "View", "", leaveAlone }, { "Out", "", leaveAlone },
        { "GUI Size", "", leaveAlone }, { "Main Level", "", leaveAlone },
        { "Input Gain", "", shaping }, { "Q", "", shaping }, { "Freq", "", shaping }, { "Bits", "", shaping },
        { "Dry/Wet", "", shaping }, { "Width", "", shaping }, { "Scale Mode", "", shaping }, { "Mix", "", shaping },
        { "Viewport", "", generic }, { "Param 1", "1", generic }, { "", "", generic },
        { "Drive", "bypass_drive", leaveAlone },  // either text can veto
        { "Param 7", "filter.cutoff", shaping },  // either can make it a shaping control
        { "Volume", "cutoff", leaveAlone },       // a veto wins
    };

    for (const auto& [name, id, expected] : cases)
        EXPECT_EQ (classifyParameter (name, id), expected) << name << " / " << id;
}

TEST (PresetRules, TheChangeTest)
{
    // Builds the block from the text without its terminating zero, so "s" is one byte and "st" is
    // two.
    const auto block = [] (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); };

    struct Case
    {
        const char* what;
        // Each snapshot is built from a state block, a preset image and a list of parameter
        // values, in that order.
        PluginStateSnapshot before, after;
        bool changed;
    };

    // Read from the rows: two blocks are compared only when both are non-empty, and either one
    // differing is enough. Parameter lists differ when their counts differ or a value moves by
    // more than 0.0001. A move of exactly 0.0001, from 0 to 0.0001, does not count.
    const Case cases[] = {
        { "everything equal", { block ("s"), block ("p"), { 0.5f } }, { block ("s"), block ("p"), { 0.5f } }, false },
        { "state differs", { block ("s"), {}, { 0.5f } }, { block ("t"), {}, { 0.5f } }, true },
        { "state grows", { block ("s"), {}, {} }, { block ("st"), {}, {} }, true },
        { "equal states, preset images differ", { block ("s"), block ("p"), {} }, { block ("s"), block ("q"), {} }, true },
        { "state empty on one side", { {}, {}, { 0.5f } }, { block ("t"), {}, { 0.5f } }, false },
        { "preset empty on one side", { block ("s"), block ("p"), {} }, { block ("s"), {}, {} }, false },
        { "parameter count differs", { {}, {}, { 0.5f } }, { {}, {}, { 0.5f, 0.5f } }, true },
        { "a parameter moved", { {}, {}, { 0.5f, 0.2f } }, { {}, {}, { 0.5f, 0.3f } }, true },
        { "a parameter moved by exactly 0.0001", { {}, {}, { 0.0f } }, { {}, {}, { 0.0001f } }, false },
        { "a parameter moved by less", { {}, {}, { 0.25f } }, { {}, {}, { 0.25005f } }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (zorbel::snapshotsDiffer (c.before, c.after), c.changed) << c.what;
}

TEST (PresetRules, TheProbesVerdictOnRandomSettings)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* what;
        AudioProbe probe;
        int latency, blockSize;
        bool accepted;
    };

    // A probe that did not run is accepted unless the effect threw; so is one whose first level is
    // zero, leaving nothing to compare. Otherwise the second value must be finite, at most 16
    // times the first (0.1 × 16 = 1.6 passes, 1.6001 fails) and above a thousandth of it (0.0001
    // fails). Silence is excused when the latency reaches 16 blocks, with blocks counted as at
    // least 64 samples: 16 × 512 = 8192 passes, 8191 fails, and a 32-sample block counts as 64, so
    // 1024 passes.
    const Case cases[] = {
        { "could not run: no channels", { false, 0, 0, 0, false }, 0, 512, true },
        { "the effect threw", { false, 0, 0, 0, true }, 0, 512, false },
        { "no input to compare with", { true, 0, 0, 0, false }, 0, 512, true },
        { "sounding", { true, 0.1, 0.12, 0.05, false }, 0, 512, true },
        { "16 times louder", { true, 0.1, 1.6, 1.5, false }, 0, 512, true },
        { "more than 16 times louder", { true, 0.1, 1.6001, 1.5, false }, 0, 512, false },
        { "not a number", { true, 0.1, nan, nan, false }, 0, 512, false },
        { "infinite", { true, 0.1, inf, inf, false }, 0, 512, false },
        { "nearly silent", { true, 0.1, 0.00005, 0.1, false }, 0, 512, false },
        { "exactly a thousandth", { true, 0.1, 0.0001, 0.1, false }, 0, 512, false },
        { "nearly silent with a long latency", { true, 0.1, 0.00005, 0.1, false }, 8192, 512, true },
        { "latency one short", { true, 0.1, 0.00005, 0.1, false }, 8191, 512, false },
        { "small blocks count as 64", { true, 0.1, 0.00005, 0.1, false }, 1024, 32, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (zorbel::probeAcceptsRandomSettings (c.probe, c.latency, c.blockSize), c.accepted) << c.what;
}

TEST (PresetRules, VendorValuesAndMemberNames)
{
    // A ".vpreset" value is normalised only when its whole text is a number from 0 to 1.
    const std::pair<const char*, std::optional<float>> values[] = {
        { "0.25", 0.25f }, { " 1 ", 1.0f }, { "0", 0.0f }, { "1e-1", 0.1f }, { "-0", 0.0f }, { ".5", 0.5f },
        { "1.5", {} }, { "-0.1", {} }, { "Hall", {} }, { "-3 dB", {} }, { "0.5x", {} }, { "", {} },
        { "nan", {} }, { "inf", {} }, { "0x1", {} }, { "25%", {} }, { "1e39", {} }, { "-1e39", {} },
        { "1.00000001", 1.0f },                  // narrowed to single precision first
    };

    for (const auto& [text, expected] : values)
    {
        const auto value = zorbel::normalisedValueText (text);
        // Presence is checked apart from the value, so a missing or unexpected value reads plainly
        // in the failure.
        EXPECT_EQ (value.has_value(), expected.has_value()) << text;
        if (value && expected)
        {
            // EXPECT_FLOAT_EQ allows a few units in the last place, so "1e-1" may equal 0.1f
            // without bit-for-bit agreement.
            EXPECT_FLOAT_EQ (*value, *expected) << text;
        }
    }

    // Unicode's white space around the number, whatever the locale.
    for (const auto* locale : { "C", "C.UTF-8" })
    {
        // Fails outright if the locale cannot be set, unlike the skipping loop earlier.
        ASSERT_NE (std::setlocale (LC_ALL, locale), nullptr) << locale;
        EXPECT_EQ (zorbel::normalisedValueText (juce::String::fromUTF8 ("\u30000.25\u2028")), 0.25f) << locale;
        EXPECT_EQ (zorbel::normalisedValueText (juce::String::fromUTF8 ("\u00a01")), 1.0f) << locale;
    }
    std::setlocale (LC_ALL, "C");

    // A Goodhertz member that matches no parameter ID names a position only as a whole number.
    const std::tuple<const char*, int, std::optional<int>> members[] = {
        { "3", 5, 3 }, { "0", 1, 0 }, { "4", 4, {} }, { "-1", 5, {} }, { "999", 5, {} },
        { "Drive", 5, {} }, { "", 5, {} }, { "2x", 5, {} }, { " 2", 5, {} }, { "1.0", 5, {} },
    };

    for (const auto& [name, count, expected] : members)
        EXPECT_EQ (zorbel::parameterPositionOf (name, count), expected) << name;
}

TEST (PresetRules, ParameterListTokens)
{
    // Each space, tab, CR or LF ends a token. Runs of them, a CR LF pair and a separator at either
    // end therefore leave empty tokens, and empty text gives no tokens at all.
    const std::pair<const char*, juce::StringArray> cases[] = {
        { "0.5 0.25", { "0.5", "0.25" } },
        { "0.5  0.25", { "0.5", "", "0.25" } },     // two separators leave an empty token
        { "a\tb\rc\nd", { "a", "b", "c", "d" } },
        { "a\r\nb", { "a", "", "b" } },
        { " a", { "", "a" } },
        { "a ", { "a", "" } },
        { "", {} },
        { "* Hall", { "*", "Hall" } },
        { "a\u00a0b", { juce::String::fromUTF8 ("a\u00a0b") } }, // only the four separators split
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (zorbel::parameterListTokens (juce::String::fromUTF8 (text)), expected) << text;
}

TEST (PresetRules, ClassIdFromAPresetHeader)
{
    const juce::String id = "0123456789ABCDEF0123456789ABCDEF";
    // The header is four magic bytes, a 32-bit integer and a 32-character class ID, 40 bytes in
    // all.
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (id.toRawUTF8(), 32);
    const auto header = out.getMemoryBlock();

    EXPECT_EQ (zorbel::vst3PresetClassId (header.getData(), header.getSize()), id);
    // With 39 bytes the ID is one byte short, and no ID is returned.
    EXPECT_EQ (zorbel::vst3PresetClassId (header.getData(), 39), "");

    auto vst2 = header;
    // Changes the last magic byte, so the header reads "VST2" and is refused.
    vst2[3] = '2';
    EXPECT_EQ (zorbel::vst3PresetClassId (vst2.getData(), vst2.getSize()), "");
}
