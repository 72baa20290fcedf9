#pragma once

// Letters and digits as Unicode defines them, for names in any script. The C library's character
// classes (and JUCE's, which use them) follow the process locale, and a host that never sets one
// leaves the "C" locale, where only ASCII has letters: there a name written in Cyrillic, Greek,
// Arabic or CJK would seem to hold none.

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
} // namespace zorbel::text
