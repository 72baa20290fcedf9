// Helper commands that run the catalogue's own code in a process of their own, so that a
// bundle that kills or blocks its host takes only this process with it.
#include "helper/HelperCommands.h"

#include "catalogue/Catalogue.h"

#include <iostream>
#include <thread>

namespace
{
void printFolders()
{
    const auto folders = zorbel::currentScanFolders();
    std::cout << "useStandard=" << (folders.useStandard ? "on" : "off") << "\n";

    for (const auto& folder : folders.folders)
        std::cout << folder << "\n";
}

/** Enumerates each bundle from a worker thread while this thread runs the message loop, the
    way a roll does, then saves the cache. */
void enumerateCached (const juce::StringArray& bundles)
{
    for (const auto& bundle : bundles)
    {
        bool fromCache = false;
        juce::Array<juce::PluginDescription> types;
        std::atomic<bool> finished { false };

        std::thread worker ([&]
        {
            types = zorbel::enumerateBundleCached (bundle, fromCache, {});
            finished = true;
        });

        while (! finished)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        worker.join();

        std::cout << "bundle " << bundle << " fromCache=" << (fromCache ? 1 : 0) << " types=" << types.size() << "\n";

        for (const auto& type : types)
            std::cout << "type " << type.name << "|" << type.category << "|" << type.manufacturerName << "\n";

        std::cout.flush();
    }

    const juce::ScopedLock sl (zorbel::enumerationCacheLock());
    zorbel::saveEnumerationCache();
}
} // namespace

bool runCatalogueCommand (const juce::String& command, const juce::StringArray& arguments, int& exitCode)
{
    if (command == "folders")
    {
        printFolders();
        exitCode = 0;
        return true;
    }

    if (command == "quarantine-check" && ! arguments.isEmpty())
    {
        for (const auto& bundle : arguments)
            std::cout << (zorbel::isQuarantinedBundle (bundle) ? "quarantined " : "free ") << bundle << "\n";

        exitCode = 0;
        return true;
    }

    if (command == "enumerate-cached" && ! arguments.isEmpty())
    {
        enumerateCached (arguments);
        exitCode = 0;
        return true;
    }

    return false;
}
