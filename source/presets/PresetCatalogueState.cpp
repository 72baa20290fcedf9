/*
 * Each accessor returns one process-wide catalogue state, constructed on its first call as a
 * function-local static.
 */
#include "presets/PresetCatalogueState.h"

namespace zorbel
{
StandardPresetCatalogueState& standardPresetCatalogueState()
{
    static StandardPresetCatalogueState state;
    return state;
}

VendorPresetCacheState& vendorPresetCacheState()
{
    static VendorPresetCacheState state;
    return state;
}
} // namespace zorbel
