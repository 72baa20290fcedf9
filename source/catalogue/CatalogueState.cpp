#include "catalogue/CatalogueState.h"

namespace zorbel
{
void constructCatalogueState()
{
    candidateBundlesState();
    enumerationCacheState();
    quarantineState();
    rollHistoryLock();
    rollHistory();
    currentFoldersState();
    missingFoldersState();
    rackContents();
}
} // namespace zorbel
