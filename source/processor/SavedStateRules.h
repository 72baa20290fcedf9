#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

#include "base/TextNesting.h"

namespace zorbel::state
{
/** Band mask from a saved value: its three lowest bits, and every band when none is set. */
inline int maskFrom (int saved) noexcept
{
    const auto mask = saved & 7;
    return mask == 0 ? 7 : mask;
}

/** Slope index (0 = 6, 1 = 12, 2 = 24 dB per octave) from a saved slope in dB per octave. */
inline int slopeIndexFrom (int slopeDb) noexcept
{
    return slopeDb < 7 ? 0 : (slopeDb <= 12 ? 1 : 2);
}

/** A crossover frequency from a saved value, as the float the processor keeps. A damaged or
    hand-edited project can hold any number: one beyond the float range is limited to it (the
    narrowing itself would be undefined), and a value that is not a number gives the default.
    The splitter keeps every crossover within its own range at the rate it runs at. */
inline float crossoverFrom (double savedHz, float defaultHz) noexcept
{
    if (std::isnan (savedHz))
        return defaultHz;

    const auto largest = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-largest, largest, savedHz);
}

/** True for a file or identifier inside Zorbel's own bundle, which is never restored. */
inline bool isZorbelBundle (const juce::String& fileOrIdentifier)
{
    const auto path = fileOrIdentifier.replaceCharacter ('\\', '/').toLowerCase();
    return path.contains ("/zorbel.vst3") || path.endsWith ("zorbel.vst3");
}

/** Decodes a saved HOSTED_STATE text (JUCE's memory-block text encoding: "<size>.<chars>").

    The size in front sizes the allocation, so a damaged or hostile project could ask for
    gigabytes or have its bytes padded with zeros: the size must be exactly what the encoded
    characters carry. Anything that is not a well-formed encoding gives an empty state. */
inline juce::MemoryBlock decodeHostedState (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');

    if (dot <= 0 || dot > 10)
        return {};

    const auto sizeText = text.substring (0, dot);

    if (! sizeText.containsOnly ("0123456789"))
        return {};

    const auto declared = sizeText.getLargeIntValue();
    const auto characters = (juce::int64) text.length() - dot - 1;

    if (declared <= 0 || ((declared * 8) + 5) / 6 != characters)
        return {};

    // The decoder skips characters outside its alphabet, which would leave zeros behind.
    if (! text.substring (dot + 1).containsOnly (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"))
        return {};

    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (text) || (juce::int64) block.getSize() != declared)
        return {};

    return block;
}
/** Why a hosted effect's saved state is not handed to JUCE's VST3 host, or Refusal::none: a
    state that the host would parse as XML (it begins the way juce::AudioProcessor::copyXmlToBinary
    writes) and that the nesting check refuses, which handed over could overflow the stack. Such
    a state is damaged, and like any state the host cannot read it restores nothing. Every other
    state is the effect's own. */
inline text::Refusal hostStateRefusal (const juce::MemoryBlock& savedState)
{
    const auto text = text::binaryXmlText (savedState.getData(), savedState.getSize());
    return text.has_value() ? text::xmlRefusal (text->data(), text->size()) : text::Refusal::none;
}
} // namespace zorbel::state
