/*
 * Builds real VST3 bundle folders around a copy of the fixture module, optionally with a
 * moduleinfo.json built from the same config. It then drives the bundles through
 * juce::VST3PluginFormat to list types, instantiate, process audio in uneven blocks, and take
 * apart or assemble preset bytes. Every config passes through parseOrThrow before any file is
 * touched. describeBundle is the single listing path behind fixtureEffect, cacheBundleTypes,
 * projectWith and instantiateBundle. runChild spawns a program with its output in a temporary
 * file, polls it, and kills its process group on a time-out or after a marker appears.
 */
#include "support/FixtureBundles.h"

#include "catalogue/Catalogue.h"
#include "fixtures/FixtureConfig.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zorbel::test
{
namespace
{
// Falls back to "x86_64" when uname fails. The result names the binary's folder, as in
// "aarch64-linux".
juce::String machineName()
{
    struct utsname name {};
    return uname (&name) == 0 ? juce::String (name.machine) : juce::String ("x86_64");
}

// A config that yields no class counts as an error too. All errors are joined into one
// std::invalid_argument message, each on its own indented line.
fixture::ModuleSpec parseOrThrow (const juce::String& config)
{
    auto spec = fixture::parseFixtureConfig (config.toStdString());

    if (spec.classes.empty())
        spec.errors.push_back ("no class");

    if (! spec.errors.empty())
    {
        std::string message = "bad fixture config:";
        for (auto& e : spec.errors)
            message += "\n  " + e;
        throw std::invalid_argument (message);
    }

    return spec;
}
} // namespace

juce::File fixtureModule()
{
    return juce::File (ZORBEL_FIXTURE_MODULE);
}

juce::String fixtureManifest (const juce::String& bundleName, const juce::String& config)
{
    // Parsing comes first, so a bad config throws before any JSON object is built.
    const auto spec = parseOrThrow (config);

    // Each new DynamicObject is owned by the reference-counted juce::var that wraps it, so nothing
    // here is deleted by hand.
    auto* flags = new juce::DynamicObject();
    flags->setProperty ("Classes Discardable", false);
    flags->setProperty ("Component Non Discardable", false);
    flags->setProperty ("Unicode", true);

    auto* factory = new juce::DynamicObject();
    factory->setProperty ("Vendor", juce::String (spec.vendor));
    factory->setProperty ("URL", juce::String (spec.url));
    factory->setProperty ("E-Mail", juce::String (spec.email));
    factory->setProperty ("Flags", juce::var (flags));

    juce::Array<juce::var> classes;

    for (const auto& c : spec.classes)
    {
        juce::Array<juce::var> subCategories;
        // "Fx|Reverb" becomes the array ["Fx", "Reverb"].
        for (auto& s : fixture::splitList (c.subcategories, '|'))
            subCategories.add (juce::String (s));

        auto* cls = new juce::DynamicObject();
        cls->setProperty ("CID", juce::String (fixture::toHex (c.cid)));
        cls->setProperty ("Category", "Audio Module Class");
        cls->setProperty ("Name", juce::String (c.name));
        cls->setProperty ("Vendor", juce::String (c.vendor));
        cls->setProperty ("Version", juce::String (c.version));
        cls->setProperty ("SDKVersion", "VST 3.7.12");
        cls->setProperty ("Sub Categories", subCategories);
        cls->setProperty ("Class Flags", 0);
        cls->setProperty ("Cardinality", 0x7fffffff);
        cls->setProperty ("Snapshots", juce::Array<juce::var>());
        classes.add (juce::var (cls));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("Name", bundleName);
    // The bundle's version comes from the first class. parseOrThrow guarantees at least one class,
    // so front() is valid.
    root->setProperty ("Version", spec.classes.front().version.c_str());
    root->setProperty ("Factory Info", juce::var (factory));
    root->setProperty ("Compatibility", juce::Array<juce::var>());
    root->setProperty ("Classes", classes);

    return juce::JSON::toString (juce::var (root));
}

juce::File makeFixtureBundle (const juce::File& folder,
                              const juce::String& bundleName,
                              const juce::String& config,
                              bool withManifest)
{
    // Validating before deleteRecursively means a bad config leaves an existing bundle of that
    // name untouched.
    parseOrThrow (config);

    const auto bundle = folder.getChildFile (bundleName + ".vst3");
    const auto contents = bundle.getChildFile ("Contents");
    const auto resources = contents.getChildFile ("Resources");
    // JUCE derives the binary's name from the bundle's and its folder from the machine.
    const auto binary = contents.getChildFile (machineName() + "-linux").getChildFile (bundleName + ".so");

    // Removes any earlier bundle of the same name, so a manifest from an earlier call with a
    // manifest does not survive a rebuild without one.
    bundle.deleteRecursively();

    // A copy, never a link: the loader would treat a link to one file as the module it already
    // holds, and two bundles would share one config.
    if (! binary.getParentDirectory().createDirectory() || ! resources.createDirectory()
        || ! fixtureModule().copyFileTo (binary)
        || ! resources.getChildFile ("fixture.txt").replaceWithText (config))
        throw std::runtime_error ("could not build fixture bundle " + bundle.getFullPathName().toStdString());

    if (withManifest
        && ! resources.getChildFile ("moduleinfo.json").replaceWithText (fixtureManifest (bundleName, config)))
        throw std::runtime_error ("could not write the manifest of " + bundle.getFullPathName().toStdString());

    return bundle;
}

juce::String fixtureClassId (const juce::String& className)
{
    // The ID is derived from the name alone through fixture::classIdFor, then formatted as hex.
    return fixture::toHex (fixture::classIdFor (className.toStdString()));
}

juce::MemoryBlock componentStateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state, component;
    instance.getStateInformation (state);

    // If the state is not JUCE's XML wrapper, or has no IComponent child, an empty block is
    // returned.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}

juce::MemoryBlock vstPresetFile (const juce::String& classId, const juce::MemoryBlock& component, const juce::MemoryBlock& controller)
{
    // The header is "VST3" (4 bytes), a version (4), the class ID (32) and the list offset (8),
    // which comes to 48 bytes.
    constexpr juce::int64 headerSize = 48;
    juce::MemoryOutputStream out;

    out.write ("VST3", 4);
    out.writeInt (1);
    char id[32] = {};
    // At most 32 bytes are copied. A shorter ID stays zero-padded and a longer one is truncated.
    std::memcpy (id, classId.toRawUTF8(), std::min<size_t> (sizeof (id), classId.getNumBytesAsUTF8()));
    out.write (id, sizeof (id));
    // The chunks sit right after the header, so the list begins after both of them. A 100-byte
    // component with no controller puts the list at 148.
    const auto listOffset = headerSize + (juce::int64) component.getSize() + (juce::int64) controller.getSize();
    out.writeInt64 (listOffset);

    out << component << controller;

    // The chunk count is 1 or 2, and it must match the entries written below.
    const auto chunks = controller.isEmpty() ? 1 : 2;
    out.write ("List", 4);
    out.writeInt (chunks);
    out.write ("Comp", 4);
    // Each list entry is an ID, an offset and a size. The component always starts right after the
    // 48-byte header.
    out.writeInt64 (headerSize);
    out.writeInt64 ((juce::int64) component.getSize());

    if (! controller.isEmpty())
    {
        out.write ("Cont", 4);
        // The controller follows the component, for example at 148 after a 100-byte component.
        out.writeInt64 (headerSize + (juce::int64) component.getSize());
        out.writeInt64 ((juce::int64) controller.getSize());
    }

    return out.getMemoryBlock();
}

std::vector<juce::PluginDescription> describeBundle (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // Without a manifest this loads the bundle's binary, so the config's enumerate behaviour runs
    // in this process.
    format.findAllTypesForFile (types, bundle.getFullPathName());

    std::vector<juce::PluginDescription> result;
    for (auto* t : types)
        result.push_back (*t);
    return result;
}

void cacheBundleTypes (const juce::File& bundle)
{
    juce::Array<juce::PluginDescription> types;

    for (const auto& d : describeBundle (bundle))
        types.add (d);

    // The entry is keyed by full path and stamped with zorbel::bundleModificationTime of the
    // bundle as it is now. Any existing entry for that path is replaced.
    zorbel::enumerationCache()[bundle.getFullPathName().toStdString()]
        = CachedBundle { zorbel::bundleModificationTime (bundle.getFullPathName()), types };
}

juce::File projectWith (const juce::File& bundle)
{
    juce::XmlElement state ("ZORBEL_STATE");
    state.setAttribute ("version", 1);
    // at(0) throws std::out_of_range when the bundle reports no types.
    state.addChildElement (describeBundle (bundle).at (0).createXml().release());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    // The file takes the bundle's name, so "PlateReverb.vst3" gives "PlateReverb.state".
    const auto file = freshFolder ("projects").getChildFile (bundle.getFileNameWithoutExtension() + ".state");
    file.replaceWithData (block.getData(), block.getSize());
    return file;
}

std::unique_ptr<juce::AudioPluginInstance> instantiate (const juce::PluginDescription& description,
                                                        double sampleRate,
                                                        int blockSize,
                                                        juce::String* error)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    juce::String message;
    auto instance = formats.createPluginInstance (description, sampleRate, blockSize, message);

    // error is optional. When it is given, it receives the format manager's message even on
    // success.
    if (error != nullptr)
        *error = message;

    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> instantiateBundle (const juce::File& bundle,
                                                              int classIndex,
                                                              double sampleRate,
                                                              int blockSize)
{
    const auto types = describeBundle (bundle);

    // A negative or too-large index returns null without trying to create anything.
    if (! juce::isPositiveAndBelow (classIndex, (int) types.size()))
        return nullptr;

    return instantiate (types[(size_t) classIndex], sampleRate, blockSize);
}

juce::AudioBuffer<float> processInBlocks (juce::AudioPluginInstance& instance,
                                          const juce::AudioBuffer<float>& input,
                                          const std::vector<int>& blockSizes)
{
    const auto ins = instance.getTotalNumInputChannels();
    const auto outs = instance.getTotalNumOutputChannels();
    const auto length = input.getNumSamples();
    // The block buffer is sized once for the largest block. Sizes {64, 512, 1} give 512, and later
    // blocks shrink it without reallocating.
    const auto largest = blockSizes.empty() ? length : *std::max_element (blockSizes.begin(), blockSizes.end());

    juce::AudioBuffer<float> output (outs, length);
    // processBlock reads and writes the same buffer, so it needs channels for both directions and
    // at least one channel and one sample.
    juce::AudioBuffer<float> block (juce::jmax (1, ins, outs), juce::jmax (1, largest));
    juce::MidiBuffer midi;
    output.clear();

    size_t next = 0;

    for (int start = 0; start < length;)
    {
        // The sizes cycle and the last block is clipped. Sizes {3, 5} on 10 samples give 3, 5, 2.
        // A zero or negative size becomes 1, so the loop always advances.
        const auto n = juce::jmin (length - start,
                                   juce::jmax (1, blockSizes.empty() ? length : blockSizes[next++ % blockSizes.size()]));
        block.setSize (block.getNumChannels(), n, false, false, true);
        // Clearing means the instance's extra input channels get silence, and nothing is left over
        // from the previous block.
        block.clear();

        for (int ch = 0; ch < juce::jmin (ins, input.getNumChannels()); ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);

        // Each block gets an empty MIDI buffer, and anything the instance wrote into it is
        // discarded.
        midi.clear();
        instance.processBlock (block, midi);

        for (int ch = 0; ch < outs; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);

        start += n;
    }

    return output;
}

ChildOutcome runTestHelper (const juce::StringArray& arguments, int timeoutMs, const juce::String& killOnceOutputHas)
{
    // ZORBEL_TEST_HELPER is the helper program's path, as the build defines it.
    return runChild (ZORBEL_TEST_HELPER, arguments, timeoutMs, killOnceOutputHas);
}

ChildOutcome runChild (const juce::String& program, const juce::StringArray& arguments, int timeoutMs,
                       const juce::String& killOnceOutputHas)
{
    ChildOutcome outcome;

    const auto log = juce::File::createTempFile (".helper.log");
    std::vector<std::string> args { program.toStdString() };
    for (auto& a : arguments)
        args.push_back (a.toStdString());

    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Standard output goes to the temporary file, and the dup2 that follows it sends standard
    // error to the same file. The open must be registered first.
    posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    // In a process group of its own, so that whatever it leaves running can be ended with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    // Process group 0 makes the child's own pid its group ID, which is what kill(-pid) later
    // relies on.
    posix_spawnattr_setpgroup (&attributes, 0);

    pid_t pid = 0;
    const auto spawned = posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);

    // When the spawn fails, the outcome reports neither exit nor signal, and output holds the
    // reason.
    if (spawned != 0)
    {
        outcome.output = "could not start " + juce::String (argv[0]);
        return outcome;
    }

    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    double markerSeenAt = 0;
    int status = 0;

    for (;;)
    {
        // WNOHANG makes this a poll. The loop checks again about every 10 ms until the child ends,
        // is lost, or is killed.
        const auto done = waitpid (pid, &status, WNOHANG);

        if (done == pid)
            break;

        if (done < 0)
        {
            outcome.output = "lost the helper process";
            return outcome;
        }

        const auto now = juce::Time::getMillisecondCounterHiRes();

        // Once the marker shows, the child gets a short grace period to prove it is stuck.
        if (markerSeenAt <= 0 && killOnceOutputHas.isNotEmpty() && log.loadFileAsString().contains (killOnceOutputHas))
            markerSeenAt = now;

        // With the marker seen at time t and the child still running after t + 300 ms, it is
        // killed, as it is once the deadline passes.
        if (now > end || (markerSeenAt > 0 && now > markerSeenAt + 300))
        {
            outcome.killed = true;
            kill (pid, SIGKILL);
            // The blocking waitpid reaps the killed child before the loop stops.
            waitpid (pid, &status, 0);
            break;
        }

        juce::Thread::sleep (10);
    }

    // A process it started and left behind (a fork that never reached exec, say) goes too.
    kill (-pid, SIGKILL);

    // A killed child keeps the default status fields, such as exitCode -1, because killed already
    // tells the story.
    if (! outcome.killed)
    {
        outcome.exited = WIFEXITED (status);
        outcome.exitCode = outcome.exited ? WEXITSTATUS (status) : -1;
        outcome.signalled = WIFSIGNALED (status);
        outcome.signal = outcome.signalled ? WTERMSIG (status) : 0;
    }

    // The output is read only after the child has ended, and then the temporary file is removed.
    outcome.output = log.loadFileAsString();
    log.deleteFile();
    return outcome;
}

std::vector<juce::File> makeFixtureLibrary (const juce::File& folder, bool withManifests)
{
    struct Entry
    {
        const char* bundle;
        const char* vendor;
        const char* name;
        const char* subcategories;
    };

    // Three makers rotate across eight families, and each bundle name is distinct.
    static const Entry entries[] = {
        { "PlateReverb", "Maker A", "Plate Reverb", "Fx|Reverb" },
        { "TapeDelay",   "Maker B", "Tape Delay",   "Fx|Delay" },
        { "FuzzBox",     "Maker C", "Fuzz Box",     "Fx|Distortion" },
        { "ParaEQ",      "Maker A", "Para EQ",      "Fx|EQ" },
        { "Spectrum",    "Maker B", "Spectrum",     "Fx|Analyzer" },
        { "UtilityGain", "Maker C", "Utility Gain", "Fx|Tools" },
        { "ChorusLine",  "Maker A", "Chorus Line",  "Fx|Modulation" },
        { "GlueComp",    "Maker B", "Glue Comp",    "Fx|Dynamics" },
    };

    std::vector<juce::File> bundles;

    for (const auto& e : entries)
    {
        // Every entry gets the same two parameters. The first one yields "vendor=Maker
        // A\nname=Plate Reverb\nsubcategories=Fx|Reverb\nparams=Mix:1,Drive:0.3\n".
        const auto config = juce::String ("vendor=") + e.vendor + "\nname=" + e.name
                            + "\nsubcategories=" + e.subcategories + "\nparams=Mix:1,Drive:0.3\n";
        // Bundles are returned in the order of the entries.
        bundles.push_back (makeFixtureBundle (folder, e.bundle, config, withManifests));
    }

    return bundles;
}
} // namespace zorbel::test

namespace zorbel::test
{
juce::PluginDescription fixtureEffect (const juce::File& folder, const juce::String& bundleName, const juce::String& config)
{
    // The bundle is built without a manifest, so listing it loads and runs its binary.
    const auto types = describeBundle (makeFixtureBundle (folder, bundleName, config));

    if (types.empty())
        throw std::runtime_error ("no types in fixture bundle " + bundleName.toStdString());

    return types.front();
}
} // namespace zorbel::test
