// Operations whose full behaviour lands with later work: kept minimal so the processor
// builds meanwhile.
#include "core/PluginProcessor.h"

ZorbelProcessor::ScanFolders ZorbelProcessor::getScanFolders() const { return {}; }
void ZorbelProcessor::setScanFolders (const juce::StringArray&, bool) {}
void ZorbelProcessor::rescanFolders() {}
void ZorbelProcessor::beginRandomScan (int) {}
void ZorbelProcessor::countBundlesInBackground() {}
