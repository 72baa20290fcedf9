/*
 * Implements a scriptable fake plugin whose buses, parameters, latency, programs, gain and failure
 * points come from a TestEffectSpec. Parameter writes, text lookups, blocks, program changes and
 * state calls each append a line to `calls`, which tests count by prefix through callsOf. One
 * template gives hosted parameters, which carry an ID, and plain ones the same behaviour. State is
 * the program index followed by one float per parameter in parameter order, and
 * setStateInformation reads it back in that same order.
 */
#include "support/TestEffect.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace zorbel::test
{
namespace
{
/** The parameter behaviour both kinds share: a value, text forms, flags and faults. */
template <typename Base>
class TestParameterBase : public Base
{
public:
    // Keeps its owner so it can log into owner.calls; the starting value and the default both come
    // from spec.value.
    TestParameterBase (TestEffect& ownerIn, TestParameterSpec s) : owner (ownerIn), spec (std::move (s)), value (spec.value) {}

    float getValue() const override             { return value; }
    void setValue (float v) override
    {
        // A throwing write neither changes the value nor leaves a log line. With ignoresWrites the
        // write is still logged, but the old value stays.
        if (spec.throwOnSet)
            throw std::runtime_error ("test effect: parameter write failed on purpose");
        if (! spec.ignoresWrites)
            value = v;
        owner.calls.push_back ("set " + spec.name + "=" + juce::String (v));
    }
    float getDefaultValue() const override      { return spec.value; }
    juce::String getName (int maximumLength) const override { return spec.name.substring (0, maximumLength); }
    juce::String getLabel() const override      { return {}; }
    // Steps above 1 make the parameter discrete with that many steps; 0 or 1 fall back to JUCE's
    // default.
    int getNumSteps() const override            { return spec.steps > 1 ? spec.steps : juce::AudioProcessor::getDefaultNumParameterSteps(); }
    bool isDiscrete() const override            { return spec.steps > 1; }
    bool isBoolean() const override             { return spec.boolean; }
    bool isAutomatable() const override         { return spec.automatable; }
    bool isMetaParameter() const override       { return spec.meta; }
    juce::String getText (float v, int) const override { return juce::String (v); }

    float getValueForText (const juce::String& text) const override
    {
        owner.calls.push_back ("text " + spec.name + ":" + text);
        const auto found = spec.texts.find (text);
        // A text found in the spec's map wins; any other text is parsed as a float, so "0.25"
        // gives 0.25.
        return found != spec.texts.end() ? found->second : text.getFloatValue();
    }

    TestEffect& owner;
    const TestParameterSpec spec;
    // Reachable from setStateInformation, which loads it without going through setValue.
    float value;
};

class HostedTestParameter final : public TestParameterBase<juce::HostedAudioProcessorParameter>
{
public:
    using TestParameterBase::TestParameterBase;
    juce::String getParameterID() const override { return spec.id; }
};

using PlainTestParameter = TestParameterBase<juce::AudioProcessorParameter>;
} // namespace

juce::AudioProcessor::BusesProperties TestEffect::busesFor (const TestEffectSpec& spec)
{
    // Static because it runs in the base-class initialiser, before `spec` is set. A count of 0
    // leaves that bus out, and 2 gives stereo.
    juce::AudioProcessor::BusesProperties buses;

    if (spec.inputs > 0)
        buses = buses.withInput ("Input", juce::AudioChannelSet::canonicalChannelSet (spec.inputs), true);
    if (spec.outputs > 0)
        buses = buses.withOutput ("Output", juce::AudioChannelSet::canonicalChannelSet (spec.outputs), true);

    return buses;
}

TestEffect::TestEffect (TestEffectSpec s)
    : juce::AudioPluginInstance (busesFor (s)), spec (std::move (s))
{
    // Parameters are added in spec order, which fixes their indexes and the order of the floats in
    // the state.
    for (const auto& p : spec.parameters)
    {
        if (p.hosted)
            addHostedParameter (std::make_unique<HostedTestParameter> (*this, p));
        else
            juce::AudioProcessor::addParameter (new PlainTestParameter (*this, p)); // a parameter without an ID
    }

    setLatencySamples (spec.latency);
}

juce::AudioProcessorParameter* TestEffect::parameter (const juce::String& name) const
{
    // Returns the first parameter whose name, cut to 128 characters, matches, or nullptr when none
    // does.
    for (auto* p : getParameters())
        if (p->getName (128) == name)
            return p;
    return nullptr;
}

int TestEffect::callsOf (const juce::String& prefix) const
{
    // "set " counts every parameter write, and "process" counts every block.
    return (int) std::count_if (calls.begin(), calls.end(), [&prefix] (const juce::String& c) { return c.startsWith (prefix); });
}

void TestEffect::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = spec.name;
    d.pluginFormatName = "Test";
    d.manufacturerName = "Test Maker";
    d.fileOrIdentifier = "test:" + spec.name;
    d.numInputChannels = spec.inputs;
    d.numOutputChannels = spec.outputs;
}

void TestEffect::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Logged before the throw check, so the failing block also shows in `calls`.
    calls.push_back ("process " + juce::String (buffer.getNumSamples()));

    // The counter only advances when throwInBlock is set: with 3, the third block and every later
    // one throws.
    if (spec.throwInBlock > 0 && ++blocks >= spec.throwInBlock)
        throw std::runtime_error ("test effect: processBlock failed on purpose");

    // Channels from spec.inputs up are cleared: with one input and a stereo buffer, channel 1
    // becomes silence.
    for (int c = spec.inputs; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());

    // Only its own outputs: channels beyond them keep what the host put there.
    for (int c = 0; c < std::min (spec.outputs, buffer.getNumChannels()); ++c)
        buffer.applyGain (c, 0, buffer.getNumSamples(), spec.gain);

    // The NaN goes in after the gain, at channel 0, sample 0.
    if (spec.nanOutput && buffer.getNumChannels() > 0)
        buffer.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
}

void TestEffect::setNonRealtime (bool isNonRealtime) noexcept
{
    calls.push_back ("nonRealtime");
    juce::AudioPluginInstance::setNonRealtime (isNonRealtime);
}

void TestEffect::setCurrentProgram (int index)
{
    calls.push_back ("program " + juce::String (index));
    // Logged with the requested index, then clamped to the programs: with three programs 7 becomes
    // 2, and with none any index becomes 0.
    program = juce::jlimit (0, juce::jmax (0, spec.programs.size() - 1), index);
}

void TestEffect::getStateInformation (juce::MemoryBlock& block)
{
    calls.push_back ("getState");

    if (spec.throwOnGetState)
        throw std::runtime_error ("test effect: state failed on purpose");

    if (spec.stateless)
        return;

    // Because it does not append, the stream writes from the start of the block.
    juce::MemoryOutputStream out (block, false);
    out.writeInt (program);
    for (auto* p : getParameters())
        out.writeFloat (p->getValue());
}

void TestEffect::setStateInformation (const void* data, int size)
{
    calls.push_back ("setState");

    if (spec.stateless)
        return;

    juce::MemoryInputStream in (data, (size_t) size, false);
    program = in.readInt();
    // Values go straight into the field, so loading neither logs, throws nor honours
    // ignoresWrites; a parameter of neither type reads no float.
    for (auto* p : getParameters())
        if (auto* own = dynamic_cast<TestParameterBase<juce::HostedAudioProcessorParameter>*> (p))
            own->value = in.readFloat();
        else if (auto* plain = dynamic_cast<PlainTestParameter*> (p))
            plain->value = in.readFloat();
}

juce::AudioProcessorParameter* TestEffect::getBypassParameter() const
{
    // Looked up by name, so a name that matches no parameter also gives no bypass.
    return spec.bypass.isEmpty() ? nullptr : parameter (spec.bypass);
}
} // namespace zorbel::test
