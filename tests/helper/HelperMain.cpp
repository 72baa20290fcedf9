// A child process for tests: does one piece of work that may crash or hang, so that the
// test that started it survives and can look at what was left on disk.
//
//   zorbel_test_helper enumerate <bundle path>   enumerates one bundle as the catalogue does
//   zorbel_test_helper instantiate <bundle path> lists the bundle and instantiates each of its
//                                                types, printing "loaded <name>" or "failed <name>"
//   zorbel_test_helper log <text>...             logs each text through zorbelLog (a fresh
//                                                process, so ZORBEL_LOG is read anew)
//   zorbel_test_helper folders                   prints the folder configuration read from disk
//   zorbel_test_helper quarantine-check <bundle>...  asks the quarantine about each bundle
//   zorbel_test_helper enumerate-cached <bundle>...  enumerates through the enumeration cache
//   zorbel_test_helper roll | restore <state file> | history | hold-marker <bundle> <release file>
//                     | strike-many <prefix> <count> | mark-and-clear <prefix> <count>
//                     | post-space   (see HelperCommands.h)
#include <juce_audio_processors/juce_audio_processors.h>

#include "base/Log.h"
#include "helper/HelperCommands.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: zorbel_test_helper <command> ...\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String command (argv[1]);

    if (command == "enumerate" && argc >= 3)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, argv[2]);
        for (auto* t : types)
            std::cout << t->name << "\n";
        return 0;
    }

    if (command == "instantiate" && argc >= 3)
    {
        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> types;
        formats.getFormat (0)->findAllTypesForFile (types, argv[2]);

        for (auto* t : types)
        {
            juce::String error;
            const auto instance = formats.createPluginInstance (*t, 48000.0, 512, error);
            std::cout << (instance != nullptr ? "loaded " : "failed ") << t->name << std::endl;
        }
        return 0;
    }

    if (command == "log")
    {
        for (int i = 2; i < argc; ++i)
            zorbelLog (juce::String::fromUTF8 (argv[i]));
        return 0;
    }

    int exitCode = 0;
    juce::StringArray arguments;
    for (int i = 2; i < argc; ++i)
        arguments.add (juce::CharPointer_UTF8 (argv[i]));

    if (runCatalogueCommand (command, arguments, exitCode) || runProcessorCommand (command, arguments, exitCode)
        || runSpaceCommand (command, arguments, exitCode))
        return exitCode;

    std::cerr << "unknown command\n";
    return 2;
}
