// The processor's side of the folder configuration: what the web page reads and changes.
#include "catalogue/CatalogueState.h"

#include "base/Log.h"
#include "processor/PluginProcessor.h"

ZorbelProcessor::ScanFolders ZorbelProcessor::getScanFolders() const
{
    const auto folders = zorbel::currentScanFolders();

    ScanFolders view;
    view.standard = zorbel::standardScanFolders();
    view.extra = folders.folders;
    view.useStandard = folders.useStandard;
    view.bundles = zorbel::lastBundleCount.load();
    view.missing = zorbel::currentMissingFolders();
    return view;
}

void ZorbelProcessor::setScanFolders (const juce::StringArray& folders, bool useStandard)
{
    rack::scan::Folders kept;
    kept.useStandard = useStandard;

    for (const auto& folder : folders)
        rack::scan::addFolderIfNew (kept, folder);

    zorbel::storeScanFolders (kept);

    {
        const juce::ScopedLock sl (prefetchLock);
        prefetchedPick.reset();
    }

    juce::String line;
    line << "scan: folders set - standard folders " << (useStandard ? "on" : "off") << ", "
         << kept.folders.size() << " added";

    if (! kept.folders.isEmpty())
        line << ": " << kept.folders.joinIntoString (" | ");

    zorbelLog (line);
    countBundlesInBackground();
}

void ZorbelProcessor::rescanFolders()
{
    zorbel::forgetCandidateBundles();

    {
        const juce::ScopedLock sl (prefetchLock);
        prefetchedPick.reset();
    }

    zorbelLog ("scan: re-walking the folders on request");
    countBundlesInBackground();
}

void ZorbelProcessor::countBundlesInBackground()
{
    juce::WeakReference<ZorbelProcessor> weakThis (this);

    scannerPool.addJob ([weakThis]
    {
        auto* processor = weakThis.get();

        if (processor == nullptr)
            return;

        auto* vst3 = dynamic_cast<juce::VST3PluginFormat*> (processor->formatManager.getFormat (0));

        if (vst3 == nullptr)
            return;

        zorbel::getCandidateBundles (*vst3);

        juce::MessageManager::callAsync ([weakThis]
        {
            if (auto* p = weakThis.get())
                p->sendChangeMessage();
        });
    });
}
