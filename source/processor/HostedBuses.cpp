/*
 * Gives a hosted effect main buses of one width: the preferred one, then the other of mono and
 * stereo, then whatever its main buses take once every bus is enabled and the non-main ones
 * disabled. Each attempt counts only when the effect ends with at least one output channel.
 */
#include "processor/HostedBuses.h"

namespace zorbel
{
namespace
{
bool tryMainBuses (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& set)
{
    auto layout = instance.getBusesLayout();

    for (int i = 1; i < layout.inputBuses.size(); ++i)
        layout.inputBuses.getReference (i) = juce::AudioChannelSet::disabled();

    for (int i = 1; i < layout.outputBuses.size(); ++i)
        layout.outputBuses.getReference (i) = juce::AudioChannelSet::disabled();

    // An effect with no input bus (a generator) keeps none; only a missing output bus rules the
    // attempt out.
    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = set;

    if (layout.outputBuses.isEmpty())
        return false;

    layout.outputBuses.getReference (0) = set;

    return instance.setBusesLayout (layout) && instance.getTotalNumOutputChannels() > 0;
}
} // namespace

bool configureHostedAudioBuses (juce::AudioPluginInstance& instance, juce::AudioChannelSet preferred)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    // Any other width the host asks for, such as 5.1, is tried as stereo first, then as mono.
    if (preferred != mono && preferred != stereo)
        preferred = stereo;

    if (tryMainBuses (instance, preferred))
        return true;

    if (tryMainBuses (instance, preferred == mono ? stereo : mono))
        return true;

    instance.enableAllBuses();
    instance.disableNonMainBuses();
    return instance.getTotalNumOutputChannels() > 0;
}
} // namespace zorbel
