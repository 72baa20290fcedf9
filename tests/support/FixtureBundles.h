// Real VST3 bundles for the tests, built from the project's fixture module, and small helpers to
// list, load and run them through juce::VST3PluginFormat the way Zorbel does.
//
// A bundle's behaviour comes from its config text; tests/fixtures/FixtureConfig.h documents the
// keys. Each bundle holds its own copy of the module binary, so bundles never share state.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "presets/PluginState.h"

#include <memory>
#include <string>
#include <vector>

namespace zorbel::test
{
/** The built fixture module binary. */
juce::File fixtureModule();

/** Builds <folder>/<bundleName>.vst3 with a copy of the fixture module and `config` as its
    Contents/Resources/fixture.txt. With `withManifest`, also writes Contents/Resources/moduleinfo.json
    for the config's classes, so JUCE lists the bundle without loading its binary.
    Throws std::invalid_argument when the config has unknown keys or bad values. */
juce::File makeFixtureBundle (const juce::File& folder,
                              const juce::String& bundleName,
                              const juce::String& config,
                              bool withManifest = false);

/** The moduleinfo.json text that makeFixtureBundle writes for a config. */
juce::String fixtureManifest (const juce::String& bundleName, const juce::String& config);

/** A fixture class's ID as 32 upper-case hex digits: derived from its name unless the config
    sets "id=". This is the form of moduleinfo.json and of a ".vstpreset" header. */
juce::String fixtureClassId (const juce::String& className);

/** The instance's VST3 preset image and its loading, as the preset choice does them. */
using zorbel::vst3PresetOf;
using zorbel::applyVst3Preset;

/** The effect's own component state, out of the "VST3PluginState" that JUCE's host wraps it in. */
juce::MemoryBlock componentStateOf (juce::AudioPluginInstance&);

/** A ".vstpreset" file in Steinberg's published layout: the header with the class ID (32
    characters), the component state as the "Comp" chunk, the controller state as "Cont" when
    there is one, and the chunk list. */
juce::MemoryBlock vstPresetFile (const juce::String& classId, const juce::MemoryBlock& component,
                                 const juce::MemoryBlock& controller = {});

/** Builds a bundle and returns the first type it reports; throws std::runtime_error when it
    reports none. */
juce::PluginDescription fixtureEffect (const juce::File& folder, const juce::String& bundleName, const juce::String& config);

/** What juce::VST3PluginFormat::findAllTypesForFile reports for a bundle. With a manifest, JUCE
    reads it instead of loading the binary, and then reports 0 input and 0 output channels. */
std::vector<juce::PluginDescription> describeBundle (const juce::File& bundle);

/** Puts the bundle's types into the enumeration cache as a scan would have left them. The
    caller holds zorbel::enumerationCacheLock() and has loaded the cache. */
void cacheBundleTypes (const juce::File& bundle);

/** A host's saved project (a file in a fresh folder) whose effect is the bundle's first type,
    listed without running it. */
juce::File projectWith (const juce::File& bundle);

/** Instantiates a description synchronously through a juce::AudioPluginFormatManager holding
    the VST3 format. Call on the message thread (the test's own thread, with a
    juce::ScopedJuceInitialiser_GUI alive). Returns null and fills `error` on failure. */
std::unique_ptr<juce::AudioPluginInstance> instantiate (const juce::PluginDescription& description,
                                                        double sampleRate = 48000.0,
                                                        int blockSize = 512,
                                                        juce::String* error = nullptr);

/** Lists the bundle and instantiates its class number `classIndex` (null when there is none). */
std::unique_ptr<juce::AudioPluginInstance> instantiateBundle (const juce::File& bundle,
                                                              int classIndex = 0,
                                                              double sampleRate = 48000.0,
                                                              int blockSize = 512);

/** Runs `input` through a prepared instance in blocks whose sizes cycle through `blockSizes`
    and returns the output (the instance's output channel count, input's length). Input
    channels the instance lacks are dropped; channels it has beyond the input get silence. */
juce::AudioBuffer<float> processInBlocks (juce::AudioPluginInstance& instance,
                                          const juce::AudioBuffer<float>& input,
                                          const std::vector<int>& blockSizes);

/** How a child process ended. */
struct ChildOutcome
{
    bool exited = false;   // ended by itself with an exit code
    int exitCode = -1;
    bool signalled = false; // ended by a signal
    int signal = 0;
    bool killed = false;    // still running at the time-out, or after showing the marker: killed
    juce::String output;    // standard output and error

    bool endedCleanly() const { return exited && exitCode == 0; }
};

/** Starts zorbel_test_helper with the arguments (output to a file) and waits for it. Kills it
    after `timeoutMs`, or, when `killOnceOutputHas` is given, once its output has held that text
    for 300 ms while it kept running (the fixture prints "fixture: hanging" before it blocks). */
ChildOutcome runTestHelper (const juce::StringArray& arguments,
                            int timeoutMs = 30000,
                            const juce::String& killOnceOutputHas = {});

/** The same for any program of the build (zorbel_test_host, ...). */
ChildOutcome runChild (const juce::String& program,
                       const juce::StringArray& arguments,
                       int timeoutMs = 30000,
                       const juce::String& killOnceOutputHas = {});

/** Ready-made configs. Each maker name and family is distinct so that roll tests can tell them
    apart; all classes pass audio through unless said otherwise. */
namespace configs
{
    /** Stereo gain of exactly 2, maker "Maker A", family dynamics. */
    inline constexpr const char* gainTwo =
        "vendor=Maker A\nname=Gain Two\nsubcategories=Fx|Dynamics\ngain=2\n";

    /** Reports 256 samples of latency and delays the audio by exactly that. */
    inline constexpr const char* latency256 =
        "vendor=Maker B\nname=Latency 256\nsubcategories=Fx|Tools\nlatency=256\n";

    /** A parameter named "latency" (0..1024 samples, starts at 64) whose change is reported to
        the host as a latency change. */
    inline constexpr const char* latencyParam =
        "vendor=Maker B\nname=Lookahead\nsubcategories=Fx|Dynamics\nlatency=64\nlatencyMax=1024\n"
        "params=Threshold:0.5,latency\n";

    /** Delays the audio by 100 samples without reporting latency. */
    inline constexpr const char* delay100 =
        "vendor=Maker C\nname=Slap Delay\nsubcategories=Fx|Delay\ndelay=100\n";

    /** An instrument: no audio input, a MIDI input, silent stereo output. */
    inline constexpr const char* instrument =
        "vendor=Maker D\nname=Tone Synth\nsubcategories=Instrument|Synth\n";

    /** Two classes in one bundle, a reverb and a delay, maker "Maker E". */
    inline constexpr const char* twoClasses =
        "vendor=Maker E\n[class]\nname=Twin Reverb\nsubcategories=Fx|Reverb\ntail=48000\n"
        "[class]\nname=Twin Echo\nsubcategories=Fx|Delay\ngain=0.5\n";

    /** Parameters, three programs and an opaque blob that round-trip through its state. */
    inline constexpr const char* stateful =
        "vendor=Maker F\nname=State Keeper\nsubcategories=Fx|Modulation\nstateful=1\n"
        "params=Rate:0.25,Depth:0.5,Mix:1\nprograms=Init,Wide,Narrow\nprogramGains=1,0.5,0.25\n";

    /** Accepts only a mono main bus (1 in / 1 out). */
    inline constexpr const char* monoOnly =
        "vendor=Maker G\nname=Mono Crusher\nsubcategories=Fx|Distortion\nlayouts=mono\n";

    /** Reports edits of "Cutoff" through its component handler every 20 ms from its own thread. */
    inline constexpr const char* editsReporter =
        "vendor=Maker H\nname=Auto Filter\nsubcategories=Fx|Filter\nparams=Cutoff:0.5,Resonance:0.2\n"
        "editsEveryMs=20\n";

    /** Writes a NaN into channel 0 of every block. */
    inline constexpr const char* nanEveryBlock =
        "vendor=Maker I\nname=Broken Exciter\nsubcategories=Fx|Distortion\nnonfinite=nan\n";

    /** Listed normally, but creating an instance fails. */
    inline constexpr const char* failsToInstantiate =
        "vendor=Maker J\nname=Dongle Verb\nsubcategories=Fx|Reverb\ninstantiate=fail\n";

    /** The process dies (abort) when the bundle is enumerated. */
    inline constexpr const char* crashesOnEnumeration =
        "enumerate=crash\nvendor=Maker K\nname=Crashy Chorus\nsubcategories=Fx|Modulation\n";

    /** Listed normally (give it a manifest to list it without running its code), but the
        process dies (abort) when the bundle is instantiated. */
    inline constexpr const char* crashesOnInstantiation =
        "vendor=Maker K\nname=Crashy Chorus\nsubcategories=Fx|Modulation\ninstantiate=crash\n";

    /** Enumeration blocks forever. */
    inline constexpr const char* hangsOnEnumeration =
        "enumerate=hang\nvendor=Maker L\nname=Stuck Flanger\nsubcategories=Fx|Modulation\n";
} // namespace configs

/** One bundle per maker and family (reverb, delay, distortion, eq, analyzer, tools, modulation,
    dynamics), three makers sharing them: a small installed library for catalogue and roll tests.
    Returns the bundles in a fixed order. */
std::vector<juce::File> makeFixtureLibrary (const juce::File& folder, bool withManifests = false);
} // namespace zorbel::test
