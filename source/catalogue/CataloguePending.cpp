// Temporary stand-ins for catalogue operations that land with other work; removed when it lands.
#include "catalogue/Catalogue.h"
#include "core/Log.h"

namespace zorbel
{
juce::File pluginCacheFile()
{
    return applicationDataFolder().getChildFile ("plugin-cache.xml");
}
} // namespace zorbel
