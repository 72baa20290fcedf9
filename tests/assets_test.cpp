// The built-in assets: look-ups by data name, the hash that selects them, the name tables, and
// that what is compiled in is the files of assets/ and decodes.
#include <gtest/gtest.h>

#include "editor/ZorbelAssets.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// The expected bytes are read from the source tree's assets folder at test time, so the build must
// define ZORBEL_SOURCE_DIR, and every compiled-in asset is compared against the file it came from.
const juce::File assetFolder { juce::String (ZORBEL_SOURCE_DIR) + "/assets" };

// One row per compiled-in asset; rows are matched against the generated name tables by position,
// so their order must follow those tables.
struct Asset
{
    const char* dataName;
    const char* fileName;
    // What hashName must return for dataName; each row's hash is checked against the function
    // directly.
    unsigned int hash;
};

const Asset assets[] = {
    { "rack_jpg", "rack.jpg", 0xfc82d279 },
    { "BricolageGrotesqueExtraBold_ttf", "BricolageGrotesqueExtraBold.ttf", 0x0327ddb1 },
    { "SpaceGroteskRegular_ttf", "SpaceGroteskRegular.ttf", 0x0583e09c },
    { "SpaceGroteskMedium_ttf", "SpaceGroteskMedium.ttf", 0xf3232123 },
    { "SpaceGroteskBold_ttf", "SpaceGroteskBold.ttf", 0x1121d9f3 },
};
} // namespace

TEST (Assets, EachDataNameGivesItsFileByteForByte)
{
    // The same index i picks the row and the entries of namedResourceList and originalFilenames,
    // which checks that the tables' order matches.
    for (size_t i = 0; i < std::size (assets); ++i)
    {
        const auto& a = assets[i];
        EXPECT_EQ (ZorbelAssets::hashName (a.dataName), a.hash) << a.dataName;
        EXPECT_STREQ (ZorbelAssets::namedResourceList[i], a.dataName);
        EXPECT_STREQ (ZorbelAssets::originalFilenames[i], a.fileName);
        EXPECT_STREQ (ZorbelAssets::getNamedResourceOriginalFilename (a.dataName), a.fileName);

        int size = -1;
        const auto* data = ZorbelAssets::getNamedResource (a.dataName, size);
        ASSERT_NE (data, nullptr) << a.dataName;

        juce::MemoryBlock file;
        ASSERT_TRUE (assetFolder.getChildFile (a.fileName).loadFileAsData (file)) << a.fileName;
        // The size reported by the look-up must equal the file's length before the byte-for-byte
        // comparison is meaningful.
        EXPECT_EQ ((size_t) size, file.getSize()) << a.dataName;
        EXPECT_TRUE (file.matches (data, (size_t) size)) << a.dataName;
    }

    // A look-up by name must return the very same pointer and size as the generated constants for
    // that asset.
    int size = 0;
    EXPECT_EQ (ZorbelAssets::getNamedResource ("SpaceGroteskBold_ttf", size), ZorbelAssets::SpaceGroteskBold_ttf);
    EXPECT_EQ (size, ZorbelAssets::SpaceGroteskBold_ttfSize);
}

TEST (Assets, AnythingButADataNameGivesNothing)
{
    // Near misses: wrong case, a file name instead of a data name, a trailing space, empty, and
    // null; each must find nothing.
    const char* const others[] = { "spacegroteskbold_ttf", "rack.jpg", "SpaceGroteskBold.ttf", "rack_jpg ", "", nullptr };

    for (const auto* name : others)
    {
        // The size starts non-zero so the test shows that a miss resets it to 0.
        int size = 123;
        EXPECT_EQ (ZorbelAssets::getNamedResource (name, size), nullptr) << (name ? name : "(null)");
        EXPECT_EQ (size, 0) << (name ? name : "(null)");
        EXPECT_EQ (ZorbelAssets::getNamedResourceOriginalFilename (name), nullptr) << (name ? name : "(null)");
    }

    // Bytes above 127 count as negative: the hash of "\xff" is -1 as a 32-bit value.
    EXPECT_EQ (ZorbelAssets::hashName ("\xff"), 0xffffffffu);
    // The hash starts at 0 and folds each byte as h = 31 * h + c, so "ab" gives 31 * 97 + 98 =
    // 3105.
    EXPECT_EQ (ZorbelAssets::hashName ("ab"), 31u * 'a' + 'b');
}

TEST (Assets, ThePhotographAndTheFontsDecode)
{
    // Decoding images and creating typefaces both need JUCE's GUI side initialised.
    juce::ScopedJuceInitialiser_GUI gui;

    const auto rack = juce::ImageFileFormat::loadFrom (ZorbelAssets::rack_jpg, (size_t) ZorbelAssets::rack_jpgSize);
    ASSERT_TRUE (rack.isValid());
    EXPECT_EQ (rack.getWidth(), 1536);
    EXPECT_EQ (rack.getHeight(), 1024);

    // Its ground meets the window's ink at the top and bottom edges.
    const juce::Colour ink (0xff091418);
    // Points near the top and bottom edges; each colour channel may differ from the ink by at most
    // 6.
    for (const auto& p : { juce::Point<int> (10, 10), { 768, 5 }, { 1500, 1000 }, { 768, 1015 } })
    {
        const auto c = rack.getPixelAt (p.x, p.y);
        EXPECT_NEAR (c.getRed(), ink.getRed(), 6);
        EXPECT_NEAR (c.getGreen(), ink.getGreen(), 6);
        EXPECT_NEAR (c.getBlue(), ink.getBlue(), 6);
    }

    const std::tuple<const char*, int, const char*, const char*> fonts[] = {
        { ZorbelAssets::BricolageGrotesqueExtraBold_ttf, ZorbelAssets::BricolageGrotesqueExtraBold_ttfSize, "Bricolage Grotesque", "ExtraBold" },
        { ZorbelAssets::SpaceGroteskRegular_ttf, ZorbelAssets::SpaceGroteskRegular_ttfSize, "Space Grotesk", "Regular" },
        { ZorbelAssets::SpaceGroteskMedium_ttf, ZorbelAssets::SpaceGroteskMedium_ttfSize, "Space Grotesk", "Medium" },
        { ZorbelAssets::SpaceGroteskBold_ttf, ZorbelAssets::SpaceGroteskBold_ttfSize, "Space Grotesk", "Bold" },
    };

    for (const auto& [data, size, family, style] : fonts)
    {
        // The family and style checked below come from the font data itself, not from the asset's
        // file name.
        const auto face = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        ASSERT_NE (face, nullptr) << family << " " << style;
        EXPECT_EQ (face->getName(), family);
        EXPECT_EQ (face->getStyle(), style);
    }
}
