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
    // The job holds the jobs' shared state, never the processor; the weak reference is read
    // on the message thread only.
    scannerPool->addJob ([jobs = jobState, weakThis = juce::WeakReference<ZorbelProcessor> (this)]
    {
        if (jobs->processorGone.load())
            return;

        // A VST3 format object keeps no state for listing folders: a private one does the same
        // as the processor's.
        juce::VST3PluginFormat format;
        zorbel::getCandidateBundles (format);

        if (jobs->processorGone.load())
            return;

        juce::MessageManager::callAsync ([weakThis]
        {
            if (auto* p = weakThis.get())
                p->sendChangeMessage();
        });
    });
}
