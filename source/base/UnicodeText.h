#pragma once

// Letters, digits and white space as Unicode defines them, for names in any script. The C
// library's character classes (and JUCE's, which use them: String::trim, isLetterOrDigit,
// toLowerCase) follow the process locale, and a host that never sets one leaves the "C" locale,
// where only ASCII has letters and white space: there a name written in Cyrillic, Greek, Arabic
// or CJK would seem to hold none, and "Init" followed by an ideographic space would not trim.

#include <juce_core/juce_core.h>

namespace zorbel::text
{
/** A letter of any script (Unicode's general categories Lu, Ll, Lt, Lm and Lo). */
bool isUnicodeLetter (juce::juce_wchar) noexcept;

/** A decimal digit of any script (general category Nd): "7", "٧", "७", "７" ... */
bool isUnicodeDecimalDigit (juce::juce_wchar) noexcept;

inline bool isUnicodeLetterOrDigit (juce::juce_wchar c) noexcept
{
    return isUnicodeLetter (c) || isUnicodeDecimalDigit (c);
}

/** White space (Unicode's White_Space property): the ASCII white space, the no-break spaces,
    U+0085, U+1680, U+2000 to U+200A, U+2028, U+2029, U+205F and U+3000. Every character that a
    UTF-8 locale of the C library counts as white space is among them. */
bool isUnicodeWhitespace (juce::juce_wchar) noexcept;

/** The text without Unicode white space at either end. */
juce::String trimUnicodeWhitespace (const juce::String&);

/** The text with A to Z lowered and every other character as it is: for comparing with words
    of ASCII, where juce::String::toLowerCase would follow the locale. */
juce::String toLowerAscii (const juce::String&);
} // namespace zorbel::text
