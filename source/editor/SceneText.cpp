/*
 * Builds the scene's typefaces from the embedded font data and hands painters fonts whose design
 * sizes are first passed through legibleSize at the current zoom. Width measuring and drawing are
 * passed on to the shared TextLines.
 */
#include "editor/SceneText.h"

#include "editor/SceneLayout.h"
#include "editor/ZorbelAssets.h"

namespace zorbel::scene
{
namespace
{
juce::Typeface::Ptr builtInFace (const char* data, int size)
{
    // The face is made from the font bytes held in memory, not from an installed system font.
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

/** A font of height h on a face, its letters spread by tracking times the height. */
juce::Font trackedFont (juce::Typeface::Ptr face, float h, float tracking)
{
    juce::Font font (juce::FontOptions (face).withHeight (h));

    if (! juce::exactlyEqual (tracking, 0.0f))
        font.setExtraKerningFactor (h * tracking / std::max (font.getHeight(), 1.0f));

    return font;
}
} // namespace

Typefaces Typefaces::builtIn()
{
    // The braces fill the fields in declaration order: display, regular, medium, bold.
    return { builtInFace (ZorbelAssets::BricolageGrotesqueExtraBold_ttf, ZorbelAssets::BricolageGrotesqueExtraBold_ttfSize),
             builtInFace (ZorbelAssets::SpaceGroteskRegular_ttf, ZorbelAssets::SpaceGroteskRegular_ttfSize),
             builtInFace (ZorbelAssets::SpaceGroteskMedium_ttf, ZorbelAssets::SpaceGroteskMedium_ttfSize),
             builtInFace (ZorbelAssets::SpaceGroteskBold_ttf, ZorbelAssets::SpaceGroteskBold_ttfSize) };
}

SceneText::SceneText (const Typefaces& facesToUse, float zoomToUse, paint::TextLines& linesToUse)
    : faces (facesToUse), zoom (zoomToUse), lines (linesToUse)
{
}

juce::Font SceneText::displayFont (float size, float tracking) const
{
    return trackedFont (faces.display, legibleSize (size, zoom), tracking);
}

juce::Font SceneText::bodyFont (float size, int weight, float tracking) const
{
    // Weight picks the face by threshold: 700 or more is bold, 500 to 699 medium (600 gives
    // medium), anything lower regular.
    const auto& face = weight >= 700 ? faces.bold : weight >= 500 ? faces.medium : faces.regular;
    return trackedFont (face, legibleSize (size, zoom), tracking);
}

float SceneText::width (const juce::Font& font, const juce::String& text) const
{
    return lines.width (font, text);
}

void SceneText::drawInLineBox (juce::Graphics& g, const juce::String& text, const juce::Font& font, float x, float top, float h) const
{
    lines.drawInLineBox (g, text, font, x, top, h);
}
} // namespace zorbel::scene
