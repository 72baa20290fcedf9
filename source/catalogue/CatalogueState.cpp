#include "catalogue/CatalogueState.h"

namespace zorbel
{
void constructCatalogueState()
{
    candidateBundlesState();
    enumerationCacheState();
    quarantineState();
    currentFoldersState();
    missingFoldersState();
}
} // namespace zorbel
