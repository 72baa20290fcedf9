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

    rolls.setPrefetchedPick (std::nullopt);

    juce::String line;
    line << "scan: folders set - standard folders " << (useStandard ? "on" : "off") << ", "
         << kept.folders.size() << " added";

    if (! kept.folders.isEmpty())
        line << ": " << kept.folders.joinIntoString (" | ");

    zorbelLog (line);
    rolls.countBundlesInBackground();
}

void ZorbelProcessor::rescanFolders()
{
    zorbel::forgetCandidateBundles();

    rolls.setPrefetchedPick (std::nullopt);

    zorbelLog ("scan: re-walking the folders on request");
    rolls.countBundlesInBackground();
}
