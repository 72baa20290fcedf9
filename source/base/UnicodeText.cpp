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
} // namespace zorbel::text
