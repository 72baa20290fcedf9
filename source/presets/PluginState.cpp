/*
 * Captures an effect's state, VST3 preset image and parameter values into a snapshot, puts an
 * instance back to that snapshot, and compares two snapshots. The VST3 helpers all go through
 * withVst3Client, which reaches the client only inside a getExtensions visit, so each lambda
 * copies what it needs out before the visit ends. Capture, reset and comparison share one rule:
 * parameterValues is indexed like getParameters().
 */
#include "presets/PluginState.h"

#include <cstring>

namespace zorbel
{
namespace
{
// Runs fn on the instance's VST3 client, if it has one, and reports whether the visit reached it;
// for any other format no callback fires and the result is false.
template <typename Fn>
bool withVst3Client (juce::AudioPluginInstance& instance, Fn&& fn)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        explicit Visitor (Fn& f) : callback (f) {}

        void visitVST3Client (const VST3Client& client) override
        {
            visited = true;
            callback (client);
        }

        Fn& callback;
        bool visited = false;
    };

    Visitor visitor (fn);
    instance.getExtensions (visitor);
    return visitor.visited;
}

// An empty block on either side counts as no difference: a capture whose state came back empty,
// next to one that has a state, is not a change.
bool differ (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return ! a.isEmpty() && ! b.isEmpty() && a != b;
}

/** Further apart than the change test tolerates. */
bool moved (float before, float after)
{
    // For example 0.5 against 0.50005 differs by 0.00005 and does not count as moved.
    return std::abs (after - before) > 0.0001f;
}
} // namespace

bool hasVst3Client (juce::AudioPluginInstance& instance)
{
    return withVst3Client (instance, [] (const auto&) {});
}

juce::MemoryBlock vst3PresetOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock preset;
    withVst3Client (instance, [&preset] (const auto& client) { preset = client.getPreset(); });
    return preset;
}

bool applyVst3Preset (juce::AudioPluginInstance& instance, const juce::MemoryBlock& preset)
{
    bool applied = false;
    withVst3Client (instance, [&] (const auto& client) { applied = client.setPreset (preset); });
    return applied;
}

juce::String vst3PresetClassId (const void* data, size_t size)
{
    // Fewer than the header's bytes, or no "VST3" at the start, gives an empty ID, which callers
    // read as no class to match.
    if (data == nullptr || size < (size_t) vst3PresetHeaderBytes || std::memcmp (data, "VST3", 4) != 0)
        return {};

    return juce::String::fromUTF8 (static_cast<const char*> (data) + 8, 32);
}

void resetToSnapshot (juce::AudioPluginInstance& instance, const PluginStateSnapshot& snapshot)
{
    try
    {
        // Program 0 comes first, so a program a previous trial selected does not stay behind the
        // restored state.
        instance.setCurrentProgram (0);

        if (! snapshot.state.isEmpty())
            instance.setStateInformation (snapshot.state.getData(), (int) snapshot.state.getSize());
        else if (! snapshot.vst3Preset.isEmpty())
            applyVst3Preset (instance, snapshot.vst3Preset);

        // Not every effect keeps its controls in its state (nor has a state to give back): a
        // control a rejected trial moved would otherwise keep that value, and the effect would
        // start from random settings the probe turned down while it reports its factory default.
        const auto& parameters = instance.getParameters();

        // Bounded by both sizes in case the parameter list changed since the capture; only
        // controls off by more than the tolerance are written, so untouched ones get no gesture.
        for (size_t i = 0; i < snapshot.parameterValues.size() && i < (size_t) parameters.size(); ++i)
            if (auto* parameter = parameters[(int) i]; parameter != nullptr && parameter->isAutomatable()
                                                       && moved (snapshot.parameterValues[i], parameter->getValue()))
                writeParameter (*parameter, snapshot.parameterValues[i]);
    }
    catch (...)
    {
        // The next trial is made all the same; its change test judges what it finds.
    }
}

bool snapshotsDiffer (const PluginStateSnapshot& before, const PluginStateSnapshot& after)
{
    if (differ (before.state, after.state) || differ (before.vst3Preset, after.vst3Preset))
        return true;

    if (before.parameterValues.size() != after.parameterValues.size())
        return true;

    for (size_t i = 0; i < before.parameterValues.size(); ++i)
        if (moved (before.parameterValues[i], after.parameterValues[i]))
            return true;

    return false;
}

bool changedSince (juce::AudioPluginInstance& instance, const PluginStateSnapshot& snapshot)
{
    // Takes a whole new capture on each call, state and preset image included.
    return snapshotsDiffer (snapshot, capturePluginState (instance));
}

juce::String parameterIdOf (const juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();

    return {};
}

void writeParameter (juce::AudioProcessorParameter& parameter, float value)
{
    parameter.beginChangeGesture();
    // The value is clamped first: 1.3 is written as 1.0.
    parameter.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
    parameter.endChangeGesture();
}
} // namespace zorbel

PluginStateSnapshot capturePluginState (juce::AudioPluginInstance& instance)
{
    PluginStateSnapshot snapshot;

    try
    {
        instance.getStateInformation (snapshot.state);
        snapshot.vst3Preset = zorbel::vst3PresetOf (instance);
    }
    catch (...)
    {
        // Whatever was filled before the effect threw is kept.
    }

    // Outside the guard, so a throw from a parameter reaches the caller; a null slot still records
    // 0 to keep the indices aligned with getParameters().
    for (auto* parameter : instance.getParameters())
        snapshot.parameterValues.push_back (parameter != nullptr ? parameter->getValue() : 0.0f);

    return snapshot;
}
