#include "base/UnicodeText.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace zorbel::text
{
namespace
{
struct CodePointRange
{
    std::uint32_t first, last;
};

#include "base/UnicodeTables.inc"

template <size_t N>
bool within (const CodePointRange (&ranges)[N], juce::juce_wchar c) noexcept
{
    const auto code = (std::uint32_t) c;

    // The first range that ends at or after the code point is the only one that can hold it.
    const auto* range = std::lower_bound (std::begin (ranges), std::end (ranges), code,
                                          [] (const CodePointRange& r, std::uint32_t value) { return r.last < value; });
    return range != std::end (ranges) && range->first <= code;
}
} // namespace

bool isUnicodeLetter (juce::juce_wchar c) noexcept
{
    return within (letterRanges, c);
}

bool isUnicodeDecimalDigit (juce::juce_wchar c) noexcept
{
    return within (decimalDigitRanges, c);
}

namespace
{
constexpr juce::juce_wchar whitespace[] = { 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680,
                                            0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
                                            0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F,
                                            0x205F, 0x3000 };

const juce::String& whitespaceText()
{
    static const juce::String text = []
    {
        juce::String s;
        for (const auto c : whitespace)
            s += juce::String::charToString (c);
        return s;
    }();
    return text;
}
} // namespace

bool isUnicodeWhitespace (juce::juce_wchar c) noexcept
{
    return std::find (std::begin (whitespace), std::end (whitespace), c) != std::end (whitespace);
}

juce::String trimUnicodeWhitespace (const juce::String& text)
{
    // JUCE's trimming by a list of characters compares code points and never asks the locale.
    return text.trimCharactersAtStart (whitespaceText()).trimCharactersAtEnd (whitespaceText());
}

juce::String toLowerAscii (const juce::String& text)
{
    // In UTF-8 a byte below 0x80 is always a character of its own: lowering bytes is safe.
    auto utf8 = text.toStdString();

    for (auto& c : utf8)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');

    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}
} // namespace zorbel::text
