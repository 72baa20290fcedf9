/*
 * Touches each process-wide catalogue accessor once, so that every function-local static is built
 * in one fixed order.
 */
#include "catalogue/CatalogueState.h"

#include "presets/PresetCatalogueState.h"

namespace zorbel
{
void constructCatalogueState()
{
    // Statics are destroyed in reverse order of construction, so reordering these calls changes
    // which structure outlives which at exit.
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
