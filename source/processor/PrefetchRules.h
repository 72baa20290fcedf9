#pragma once

#include <juce_core/juce_core.h>

namespace zorbel::prefetch
{
/** The wait after an installation before the prefetch starts, from the text of
    ZORBEL_PREFETCH_DELAY_MS: a whole number, at most 120000, and 250 when it is 250 or less
    (text that is no number reads as 0). */
inline int delayMsFrom (const juce::String& setting)
{
    const auto ms = std::min (120000, setting.getIntValue());
    return ms <= 250 ? 250 : ms;
}

/** How many bundles one cataloguing pass takes on, from the text of ZORBEL_PREFETCH_BATCH:
    a whole number from 1 to 64. */
inline int batchFrom (const juce::String& setting)
{
    return juce::jlimit (1, 64, setting.getIntValue());
}

/** The pause after a cataloguing pass that took the given time: as long as the pass, at most
    4000 ms and at least 250 ms. */
inline int pauseAfterPassMs (double passMs)
{
    const auto ms = (int) std::min (4000.0, passMs);
    return ms <= 250 ? 250 : ms;
}
} // namespace zorbel::prefetch
