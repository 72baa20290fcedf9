#pragma once

#include <juce_core/juce_core.h>

#include <iterator>
#include <utility>

namespace zorbel
{
/** Fisher-Yates over any array-like range (std::vector, juce::StringArray, juce::Array), drawing
    from the generator given: random.nextInt (i + 1) for i from the last index down to 1, one draw
    each and no other, so a seeded generator gives the same order, and the draws that follow it
    stay the same, wherever it is used. */
template <typename Items>
void shuffle (Items& items, juce::Random& random)
{
    const auto first = std::begin (items);

    for (auto i = (int) std::distance (first, std::end (items)) - 1; i >= 1; --i)
        std::swap (first[i], first[random.nextInt (i + 1)]);
}
} // namespace zorbel
