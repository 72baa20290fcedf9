#include "presets/RandomisedControls.h"

#include "presets/ParameterRules.h"

namespace zorbel
{
namespace
{
constexpr size_t maxShapingControls = 12;
constexpr size_t minControls = 4;
constexpr int attempts = 3;

/** The draw order is fixed, since one generator serves the whole choice: isDiscrete first,
    isBoolean only when that is false. Continuous controls keep to 0.3..0.8 three times in four. */
float drawValue (juce::AudioProcessorParameter& parameter, juce::Random& random)
{
    if (parameter.isDiscrete() || parameter.isBoolean())
        return random.nextFloat();

    if (random.nextDouble() < 0.75)
        return (float) (0.3 + 0.5 * random.nextDouble());

    return random.nextFloat();
}
} // namespace

std::vector<juce::AudioProcessorParameter*> controlsToRandomise (juce::AudioProcessor& processor)
{
    auto* bypass = processor.getBypassParameter();
    std::vector<juce::AudioProcessorParameter*> chosen, generic;

    for (auto* parameter : processor.getParameters())
    {
        if (parameter == nullptr || parameter == bypass || ! parameter->isAutomatable() || parameter->isMetaParameter())
            continue;

        const auto kind = rack::roll::classifyParameter (parameter->getName (128), parameterIdOf (*parameter));

        if (kind == rack::roll::shaping && chosen.size() < maxShapingControls)
            chosen.push_back (parameter);
        else if (kind == rack::roll::generic)
            generic.push_back (parameter);
    }

    for (size_t i = 0; chosen.size() < minControls && i < generic.size(); ++i)
        chosen.push_back (generic[i]);

    return chosen;
}

int quietLatencyAllowance (int blockSize)
{
    return 16 * std::max (64, blockSize);
}

bool probeAcceptsRandomSettings (const AudioProbe& probe, int latencySamples, int blockSize)
{
    // Settings under which the effect threw are no settings to play it with: in the audio path
    // a throw stops the effect for good, where another attempt or the factory sound costs a
    // probe at most.
    if (probe.threw)
        return false;

    if (! probe.processed || probe.inputRms <= 0.0)
        return true;

    return std::isfinite (probe.outputRms)
        && probe.outputRms <= 16.0 * probe.inputRms
        && (latencySamples >= quietLatencyAllowance (blockSize) || probe.outputRms > 0.001 * probe.inputRms);
}

std::optional<PresetChoice> tryRandomisedControls (juce::AudioPluginInstance& instance,
                                                   double sampleRate,
                                                   int blockSize,
                                                   const PluginStateSnapshot& snapshot,
                                                   juce::Random& random)
{
    const auto controls = controlsToRandomise (instance);

    if (controls.empty())
        return {};

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        resetToSnapshot (instance, snapshot);

        try
        {
            for (auto* control : controls)
                writeParameter (*control, drawValue (*control, random));
        }
        catch (...)
        {
            break; // an effect that throws on a write is given no further attempts
        }

        if (! changedSince (instance, snapshot))
            break;

        const auto probe = probeHostedAudio (instance, sampleRate, blockSize);

        if (probeAcceptsRandomSettings (probe, instance.getLatencySamples(), blockSize))
            return PresetChoice { true, "Randomised", 0, 1, "randomised controls" };
    }

    resetToSnapshot (instance, snapshot);
    return {};
}
} // namespace zorbel
