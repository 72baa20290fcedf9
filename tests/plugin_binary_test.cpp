// The built Zorbel.vst3 as a host sees it: enumerated and instantiated through JUCE's VST3
// hosting, its buses and programs read back, audio sent through it, and its parameters read
// through the bundle's own VST3 interfaces.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wunused-parameter")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cstring>
#include <dlfcn.h>

using namespace zorbel::test;

namespace
{
std::unique_ptr<juce::PluginDescription> describeZorbel (juce::VST3PluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, zorbelBundle().getFullPathName());
    EXPECT_EQ (types.size(), 1);
    return types.isEmpty() ? nullptr : std::make_unique<juce::PluginDescription> (*types[0]);
}
} // namespace

TEST (PluginBinary, HostListsTheBundleAsAnEffectFromVelk)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ASSERT_TRUE (zorbelBundle().isDirectory()) << zorbelBundle().getFullPathName();

    juce::VST3PluginFormat format;
    const auto description = describeZorbel (format);
    ASSERT_NE (description, nullptr);

    EXPECT_EQ (description->name, "Zorbel");
    EXPECT_EQ (description->manufacturerName, "VELK");
    EXPECT_EQ (description->version, "1.1.1");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_TRUE (description->category.contains ("Fx")) << description->category;
    EXPECT_TRUE (zorbelBundle().getChildFile ("Contents/Resources/moduleinfo.json").existsAsFile())
        << "hosts list the bundle from its manifest without loading the binary";
}

TEST (PluginBinary, HostInstantiatesItAndStereoPassesUnchanged)
{
    // No fade-in and no level match: with nothing rolled yet the audio must come out as it went in.
    ScopedEnv fade ("ZORBEL_MATCH_FADE_MS", "0");
    ScopedEnv match ("ZORBEL_MATCH", "0");
    juce::ScopedJuceInitialiser_GUI gui;

    juce::VST3PluginFormat format;
    const auto description = describeZorbel (format);
    ASSERT_NE (description, nullptr);

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, sampleRate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;

    EXPECT_EQ (instance->getName(), "Zorbel");
    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getPluginDescription().numInputChannels, 2);
    EXPECT_EQ (instance->getPluginDescription().numOutputChannels, 2);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);

    // One program: JUCE's VST3 wrapper publishes a program-change parameter only for more than
    // one, so a host sees no program list at all.
    EXPECT_EQ (instance->getNumPrograms(), 0);

    // (hasEditor() is left alone: asking it makes a VST3 host create the view, and an editor
    // starts the first roll.)

    instance->prepareToPlay (sampleRate, blockSize);

    juce::Random random (17);
    juce::MidiBuffer midi;
    constexpr int blocks = 12;

    for (int block = 0; block < blocks; ++block)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.5f);
        const juce::AudioBuffer<float> original (buffer);

        instance->processBlock (buffer, midi);

        // The very first block may carry the shortest possible fade-in.
        if (block == 0)
            continue;

        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                worst = std::max (worst, std::abs (buffer.getSample (c, i) - original.getSample (c, i)));
        EXPECT_LE (worst, 0.0f) << "block " << block;
    }

    instance->releaseResources();
    instance.reset();

    // The instance inside the host introduced itself as a VST3.
    const auto log = appData().getChildFile ("logs").getChildFile ("zorbel.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("] ==== session start: Zorbel v1.1.1 (VST3) ====\r\n")) << log;
    EXPECT_TRUE (appData().getChildFile ("last-session.txt").loadFileAsString().contains ("wrapper:    VST3\r\n"));
}

//==============================================================================
// What a host reads from the bundle's own VST3 interfaces, with no JUCE host in between: a
// component and its controller from the module's factory, connected as hosts connect them.
namespace
{
using namespace Steinberg;

struct Vst3Module
{
    void* handle = nullptr;
    IPluginFactory* factory = nullptr;

    Vst3Module()
    {
        const auto binary = zorbelBundle().getChildFile ("Contents/x86_64-linux/Zorbel.so");
        handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
            return;

        using Entry = bool (*) (void*);
        using GetFactory = IPluginFactory* (PLUGIN_API*) ();

        if (auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry")); entry == nullptr || ! entry (handle))
            return;

        if (auto get = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory")))
            factory = get();
    }

    ~Vst3Module()
    {
        if (factory != nullptr)
            factory->release();

        if (handle != nullptr)
        {
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exit();

            dlclose (handle);
        }
    }
};

template <typename Interface>
Interface* queryOrNull (FUnknown* object)
{
    void* result = nullptr;
    return object != nullptr && object->queryInterface (Interface::iid, &result) == kResultOk
               ? static_cast<Interface*> (result)
               : nullptr;
}
} // namespace

TEST (PluginBinary, HostSeesTheBypassParameterAloneAndNoControllerMapping)
{
    Vst3Module module;
    ASSERT_NE (module.factory, nullptr) << zorbelBundle().getFullPathName();

    PClassInfo info {};
    int32 effectClass = -1;
    for (int32 i = 0; i < module.factory->countClasses(); ++i)
        if (module.factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            effectClass = i;
    ASSERT_GE (effectClass, 0);
    module.factory->getClassInfo (effectClass, &info);

    auto* host = new Vst::HostApplication();
    Vst::IComponent* component = nullptr;
    ASSERT_EQ (module.factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component)), kResultOk);
    ASSERT_EQ (component->initialize (host), kResultOk);

    TUID controllerId {};
    ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
    Vst::IEditController* controller = nullptr;
    ASSERT_EQ (module.factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)), kResultOk);
    ASSERT_EQ (controller->initialize (host), kResultOk);

    auto* componentPoint = queryOrNull<Vst::IConnectionPoint> (component);
    auto* controllerPoint = queryOrNull<Vst::IConnectionPoint> (controller);
    ASSERT_NE (componentPoint, nullptr);
    ASSERT_NE (controllerPoint, nullptr);
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    // Zorbel has no parameters of its own: the host sees the bypass and nothing else.
    EXPECT_EQ (controller->getParameterCount(), 1);
    Vst::ParameterInfo parameter {};
    ASSERT_EQ (controller->getParameterInfo (0, parameter), kResultOk);
    EXPECT_NE (parameter.flags & Vst::ParameterInfo::kIsBypass, 0);

    // No MIDI controller is mapped to a parameter, in range or beyond it.
    if (auto* mapping = queryOrNull<Vst::IMidiMapping> (controller))
    {
        for (int16 channel = 0; channel < 16; ++channel)
            for (const Vst::CtrlNumber cc : { 0, 1, 7, 64, 127, 128, 129, (int) Vst::kCountCtrlNumber, 1000, 32767 })
            {
                Vst::ParamID id = 4242;
                EXPECT_NE (mapping->getMidiControllerAssignment (0, channel, cc, id), kResultTrue) << channel << " / " << cc;
                EXPECT_EQ (id, 4242u);
            }

        mapping->release();
    }

    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    controller->release();
    component->terminate();
    component->release();
    host->release();
}
