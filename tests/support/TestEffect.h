// A small juce::AudioPluginInstance of the tests' own, for what JUCE's VST3 host cannot present:
// boolean and meta parameters, parameters with text IDs or no ID at all, parameters that cannot
// be automated, exact call orders, and effects without inputs. Everything a real bundle can show
// is tested through the fixture bundles instead.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <vector>

namespace zorbel::test
{
struct TestParameterSpec
{
    juce::String name;
    juce::String id;             // with `hosted` false the parameter has no ID at all
    float value = 0.0f;
    bool hosted = true;
    bool automatable = true;
    bool meta = false;
    bool boolean = false;
    int steps = 0;               // above 1: a discrete parameter with that many steps
    bool throwOnSet = false;
    bool ignoresWrites = false;  // a write is taken and forgotten: the value stays as it was
    std::map<juce::String, float> texts; // text forms getValueForText knows; others read as numbers
};

struct TestEffectSpec
{
    juce::String name = "Test Effect";
    int inputs = 2, outputs = 2;
    std::vector<TestParameterSpec> parameters;
    juce::String bypass;         // name of the parameter that is the bypass
    juce::StringArray programs;
    bool programReadsZero = false;
    bool stateless = false;      // getStateInformation writes nothing, setStateInformation ignores
    bool throwOnGetState = false;
    float gain = 1.0f;           // on the output channels; 0 gives silence
    bool nanOutput = false;
    int throwInBlock = 0;        // from that processBlock on (1-based), processBlock throws
    int latency = 0;
};

/** A hosted parameter with that name and ID and every other setting at its default. */
inline TestParameterSpec testParameter (const juce::String& name, const juce::String& id = {})
{
    TestParameterSpec p;
    p.name = name;
    p.id = id;
    return p;
}

/** Stereo, passing audio through, with those parameters and every other setting at its default. */
inline TestEffectSpec testEffect (std::vector<TestParameterSpec> parameters)
{
    TestEffectSpec spec;
    spec.parameters = std::move (parameters);
    return spec;
}

class TestEffect final : public juce::AudioPluginInstance
{
public:
    explicit TestEffect (TestEffectSpec);

    /** Every call of interest in order: "prepare N", "process N", "release", "nonRealtime",
        "getState", "setState", "program N", "set <name>=<value>", "text <name>:<text>". */
    std::vector<juce::String> calls;

    juce::AudioProcessorParameter* parameter (const juce::String& name) const;
    int callsOf (const juce::String& prefix) const;

    //==============================================================================
    void fillInPluginDescription (juce::PluginDescription&) const override;
    const juce::String getName() const override                  { return spec.name; }
    void prepareToPlay (double, int samples) override            { calls.push_back ("prepare " + juce::String (samples)); blocks = 0; }
    void releaseResources() override                             { calls.push_back ("release"); }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioPluginInstance::processBlock;
    void setNonRealtime (bool isNonRealtime) noexcept override;
    double getTailLengthSeconds() const override                 { return 0.0; }
    bool acceptsMidi() const override                            { return false; }
    bool producesMidi() const override                           { return false; }
    juce::AudioProcessorEditor* createEditor() override          { return nullptr; }
    bool hasEditor() const override                              { return false; }
    int getNumPrograms() override                                { return spec.programs.size(); }
    int getCurrentProgram() override                             { return spec.programReadsZero ? 0 : program; }
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int index) override       { return spec.programs[index]; }
    void changeProgramName (int, const juce::String&) override   {}
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

private:
    static BusesProperties busesFor (const TestEffectSpec&);

    TestEffectSpec spec;
    int program = 0;
    int blocks = 0;
};
} // namespace zorbel::test
