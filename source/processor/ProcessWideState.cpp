/*
 * Calling each accessor once builds its structure, so the order of these calls fixes the order of
 * construction and, reversed, of destruction at exit.
 */
#include "processor/ProcessWideState.h"

#include "catalogue/CatalogueState.h"

#include "presets/PresetCatalogueState.h"

namespace zorbel
{
void constructProcessWideState()
{
    candidateBundlesState();
    enumerationCacheState();
    quarantineState();
    rollHistoryLock();
    rollHistory();
    standardPresetCatalogueState();
    vendorPresetCacheState();
    currentFoldersState();
    missingFoldersState();
    rackContents();
}
} // namespace zorbel
