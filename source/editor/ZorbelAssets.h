// The native window's built-in assets: the rack photograph and the four fonts, byte for byte,
// with their data names, their file names and two look-ups by data name. The arrays and their
// sizes are generated from assets/ at build time (ZorbelAssetsData.h).
#pragma once

#include "ZorbelAssetsData.h"

namespace ZorbelAssets
{
constexpr int namedResourceListSize = 5;

/** The data names, in asset order. */
extern const char* const namedResourceList[namedResourceListSize];

/** The file names, in the same order. */
extern const char* const originalFilenames[namedResourceListSize];

/** The array of the asset with that data name, its size stored in dataSizeInBytes; null and 0
    when there is none (file names are not data names). */
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);

/** The file name of the asset with that data name, or null. */
const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);

/** The hash by which getNamedResource selects an asset: h = 31 h + c over the name's bytes, each
    taken as a signed 8-bit value, wrapping at 32 bits. */
unsigned int hashName (const char* resourceNameUTF8);
} // namespace ZorbelAssets
