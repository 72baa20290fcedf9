// What a roll loads, decided on the scanner thread.
#pragma once

#include "processor/ScannerJobs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace zorbel
{
/** The effect a roll found, or why it found none. */
struct RollSearchResult
{
    std::optional<juce::PluginDescription> pick;
    juce::String errorTitle, errorDetail;
};

/** Decides which effect the roll of `generation` loads. A cheap pick from the enumeration cache
    comes first; otherwise the shuffled candidate bundles are enumerated one at a time, and a
    weighted draw whose weight clears a threshold that falls from bundle to bundle is accepted,
    the best draw kept as a fallback. Nothing when the roll was overtaken or the processor went
    meanwhile: an overtaken search leaves no trace (no line, no cache save). Scanner thread;
    it holds nothing but the jobs' shared state. */
std::optional<RollSearchResult> searchForRoll (const ScannerJobState& jobs, int generation);

/** Catalogues bundles into the enumeration cache, stores a pick for the next roll in the jobs'
    state, and goes on cataloguing, pacing itself, until every bundle is known; it steps aside
    as soon as the host plays, the roll is overtaken or the processor goes. Scanner thread. */
void prefetchNextRoll (ScannerJobState& jobs, int generation);
} // namespace zorbel
