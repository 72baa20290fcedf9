/*
 * Maps data names to the embedded asset arrays and to their file names. getNamedResource picks an
 * asset by the hash of its name; the file-name look-up compares names directly.
 */
#include "editor/ZorbelAssets.h"

#include <cstring>

namespace ZorbelAssets
{
// Index for index, this array and originalFilenames name the same asset.
const char* const namedResourceList[namedResourceListSize] = {
    "rack_jpg",
    "BricolageGrotesqueExtraBold_ttf",
    "SpaceGroteskRegular_ttf",
    "SpaceGroteskMedium_ttf",
    "SpaceGroteskBold_ttf",
};

const char* const originalFilenames[namedResourceListSize] = {
    "rack.jpg",
    "BricolageGrotesqueExtraBold.ttf",
    "SpaceGroteskRegular.ttf",
    "SpaceGroteskMedium.ttf",
    "SpaceGroteskBold.ttf",
};

unsigned int hashName (const char* name)
{
    unsigned int hash = 0;

    // A null name hashes to 0; each byte goes through signed char, so bytes above 127 add negative
    // values and the sum wraps at 32 bits.
    if (name != nullptr)
        for (auto* c = name; *c != 0; ++c)
            hash = 31u * hash + (unsigned int) (signed char) *c;

    return hash;
}

const char* getNamedResource (const char* name, int& dataSizeInBytes)
{
    // Zeroed first, so every path that returns null also leaves the size at 0.
    dataSizeInBytes = 0;

    if (name == nullptr || *name == 0)
        return nullptr;

    switch (hashName (name))
    {
        case 0xfc82d279: dataSizeInBytes = rack_jpgSize;                        return rack_jpg;
        case 0x0327ddb1: dataSizeInBytes = BricolageGrotesqueExtraBold_ttfSize; return BricolageGrotesqueExtraBold_ttf;
        case 0x0583e09c: dataSizeInBytes = SpaceGroteskRegular_ttfSize;         return SpaceGroteskRegular_ttf;
        case 0xf3232123: dataSizeInBytes = SpaceGroteskMedium_ttfSize;          return SpaceGroteskMedium_ttf;
        case 0x1121d9f3: dataSizeInBytes = SpaceGroteskBold_ttfSize;            return SpaceGroteskBold_ttf;
        default: break;
    }

    return nullptr;
}

const char* getNamedResourceOriginalFilename (const char* name)
{
    if (name == nullptr)
        return nullptr;

    // A linear search by exact data name; a file name passed here matches nothing and gives null.
    for (int i = 0; i < namedResourceListSize; ++i)
        if (std::strcmp (namedResourceList[i], name) == 0)
            return originalFilenames[i];

    return nullptr;
}
} // namespace ZorbelAssets
