// Operations whose full behaviour lands with later work: kept minimal so the processor
// builds meanwhile.
#include "core/PluginProcessor.h"

void ZorbelProcessor::beginRandomScan (int) {}
