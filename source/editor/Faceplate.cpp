#include "editor/Faceplate.h"

#include "editor/Palette.h"
#include "editor/SceneLayout.h"

namespace zorbel::scene
{
using namespace palette;

namespace
{
void fillScrew (juce::Graphics& g, float x, float y)
{
    juce::ColourGradient gradient (juce::Colour (0xffb9ad96), x + 5.25f, y + 4.5f,
                                   juce::Colour (0xff3a352c), x + 5.25f + 11.0f, y + 4.5f, true);
    g.setGradientFill (gradient);
    g.fillEllipse (x, y, 15.0f, 15.0f);
}

/** An ear of the faceplate with its two screws, clipped to the plate. */
void paintEar (juce::Graphics& g, const juce::Path& plate, juce::Rectangle<float> ear)
{
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (plate);
    g.setGradientFill (paint::angledGradient (ear, juce::MathConstants<float>::pi,
                                              juce::Colour (0xff1c1915), juce::Colour (0xff0f0d0a)));
    g.fillRect (ear);

    const auto x = ear.getCentreX() - 7.5f;
    fillScrew (g, x, 352.0f);
    fillScrew (g, x, 393.0f);
}

/** The badge with the effect's initial, at the left of the readout's area. */
void paintBadge (juce::Graphics& g, juce::Rectangle<float> area, const FaceplateReadout& readout, const SceneText& text,
                 paint::PathShadow& shadow)
{
    const auto cy = area.getCentreY();
    const juce::Rectangle<float> badgeArea (area.getX(), cy - 27.0f, 54.0f, 54.0f);
    juce::Path badge;
    badge.addRoundedRectangle (badgeArea, 15.0f);

    // Its shadow is blurred once per place, as the plate's are.
    shadow.update (badge, 7, { 0, 6 });
    shadow.draw (g, juce::Colours::black.withAlpha (0.5f));
    g.setColour (readout.accent);
    g.fillPath (badge);
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (badge);
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.fillRect (badgeArea.withHeight (2.0f));
    }

    const auto& name = readout.pluginName;
    const auto letter = name.isEmpty() ? juce::String ("?") : name.substring (0, 1).toUpperCase();
    const auto letterFont = text.displayFont (30.0f, 0.0f);
    g.setColour (juce::Colours::white);
    text.drawInLineBox (g, letter, letterFont, area.getX() + 27.0f - text.width (letterFont, letter) / 2.0f, cy - 15.0f, 30.0f);
}

/** The brand beside the badge and the divider after it; gives where the effect's name starts. */
float paintBrand (juce::Graphics& g, juce::Rectangle<float> area, const SceneText& text)
{
    const auto cy = area.getCentreY();
    const auto brandX = area.getX() + 67.0f;
    const auto brandFont = text.displayFont (23.0f, 0.17f), productFont = text.bodyFont (10.0f, 700, 0.36f);
    g.setColour (plateCream);
    text.drawInLineBox (g, "VELK", brandFont, brandX, cy - 19.5f, 23.0f);
    g.setColour (plateGrey);
    text.drawInLineBox (g, "ZORBEL", productFont, brandX, cy + 9.5f, 10.0f);

    const auto dividerX = brandX + std::max (text.width (brandFont, "VELK"), text.width (productFont, "ZORBEL")) + 26.0f;
    g.setColour (plateLine);
    g.fillRect (juce::Rectangle<float> (dividerX, area.getY() + 4.0f, 1.0f, area.getHeight() - 8.0f));
    return dividerX + 26.0f;
}

/** The preset in a pill at the right of the readout's area; gives the pill's left edge. */
float paintPresetPill (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& presetName, const SceneText& text)
{
    const auto cy = area.getCentreY();
    const auto preset = presetName.isNotEmpty() ? presetName : juce::String ("Default");
    const auto presetFont = text.bodyFont (11.0f, 500, 0.03f);

    const auto pillW = text.width (presetFont, preset) + 24.0f;
    const auto pillX = area.getRight() - pillW;
    g.setColour (plateLine);
    g.drawRoundedRectangle (pillX + 0.5f, cy - 10.5f, std::max (pillW - 1.0f, 0.0f), 21.0f, 11.0f, 1.0f);
    g.setColour (plateGrey);
    text.drawInLineBox (g, preset, presetFont, pillX + 12.0f, cy - 5.5f, 11.0f);
    return pillX;
}

/** The category, upper case: the effect's own, else its maker, else "EFFECT". */
juce::String categoryTag (const FaceplateReadout& readout)
{
    auto tag = readout.detail.trim().toUpperCase();
    if (tag.isEmpty())
        tag = readout.manufacturer.toUpperCase();
    if (tag.isEmpty())
        tag = "EFFECT";
    return tag;
}

/** The effect's name as it fits a width: shrunk down to 14 units, then cut with an ellipsis. */
struct FittedName
{
    juce::String text;
    float size;
    juce::Font font;
};

FittedName fitName (const juce::String& pluginName, float room, const SceneText& text)
{
    auto name = pluginName.isNotEmpty() ? pluginName : juce::String ("No plug-in");
    auto size = 28.0f;
    auto nameFont = text.displayFont (size, 0.0f);
    while (text.width (nameFont, name) > room && size > 14.0f)
    {
        size -= 1.0f;
        nameFont = text.displayFont (size, 0.0f);
    }

    if (text.width (nameFont, name) > room)
    {
        const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
        while (name.isNotEmpty() && text.width (nameFont, name + ellipsis) > room)
            name = name.dropLastCharacters (1);
        name = name.trimEnd() + ellipsis;
    }

    return { name, size, nameFont };
}
} // namespace

bool FaceplateReadout::operator== (const FaceplateReadout& other) const
{
    return pluginName == other.pluginName && manufacturer == other.manufacturer && presetName == other.presetName
           && detail == other.detail && accent == other.accent;
}

void Faceplate::paint (juce::Graphics& g, juce::Rectangle<float> bounds, float pop, const FaceplateReadout& readout,
                       const SceneText& text, const juce::AffineTransform& toScreen, float surfaceScale)
{
    // Nothing to do when the repaint leaves the plate and its shadows alone, as most animation
    // ticks' do.
    const auto popped = juce::approximatelyEqual (pop, 1.0f) ? juce::AffineTransform()
                                                              : juce::AffineTransform::scale (pop, pop, bounds.getCentreX(), bounds.getCentreY());
    const auto area = bounds.expanded (faceplateShadowReach);
    if (! g.clipRegionIntersects (area.transformedBy (popped).getSmallestIntegerContainer()))
        return;

    // The plate with its shadows and readout is painted once per layout and effect into a layer
    // at the surface's pixels: at rest it is copied from there, and while it pops it is drawn
    // scaled from there rather than painted again at every frame.
    if (readout != painted)
    {
        painted = readout;
        layer.reset();
    }

    layer.update (area, toScreen, surfaceScale, { bounds.getWidth() }, juce::Image::ARGB,
                  [&] (juce::Graphics& plate) { draw (plate, bounds, readout, text); });

    if (popped.isIdentity())
        layer.draw (g, toScreen);
    else
        layer.drawTransformed (g, toScreen, popped);
}

void Faceplate::draw (juce::Graphics& g, juce::Rectangle<float> plateArea, const FaceplateReadout& readout, const SceneText& text)
{
    const auto f = plateArea.getWidth();

    juce::Path plate;
    plate.addRoundedRectangle (plateArea, 9.0f);

    // The plate's two shadows are blurred once per plate size, not at every frame of a reveal.
    outerShadow.update (plate, 17, { 0, 20 });
    innerShadow.update (plate, 6, { 0, 6 });
    outerShadow.draw (g, juce::Colours::black.withAlpha (0.72f));
    innerShadow.draw (g, juce::Colours::black.withAlpha (0.5f));

    auto body = paint::angledGradient (plateArea, juce::degreesToRadians (160.0f), juce::Colour (0xff28241e), juce::Colour (0xff0c0a08));
    body.addColour (0.6, juce::Colour (0xff171410));
    g.setGradientFill (body);
    g.fillPath (plate);

    {
        juce::Graphics::ScopedSaveState brushed (g);
        g.reduceClipRegion (plate);
        g.setColour (juce::Colours::white.withAlpha (0.03f));
        for (auto x = plateArea.getX(); x < plateArea.getRight(); x += 3.0f)
            g.fillRect (juce::Rectangle<float> (x, plateArea.getY(), 1.0f, plateArea.getHeight()));
    }

    paintEar (g, plate, plateArea.withWidth (44.0f));
    paintEar (g, plate, plateArea.withTrimmedLeft (f - 44.0f));

    {
        juce::Graphics::ScopedSaveState rim (g);
        g.reduceClipRegion (plate);
        paint::fillInsetBottomShadow (g, plateArea, 34.0f, juce::Colours::black.withAlpha (0.5f));
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.strokePath (plate, juce::PathStrokeType (4.0f));
        g.setColour (juce::Colour (0xffffe6be).withAlpha (0.14f));
        g.fillRect (plateArea.withHeight (2.0f));
    }

    drawReadout (g, { 212.0f, 352.0f, std::max (f - 128.0f, 0.0f), 56.0f }, readout, text);
}

void Faceplate::drawReadout (juce::Graphics& g, juce::Rectangle<float> area, const FaceplateReadout& readout, const SceneText& text)
{
    const auto cy = area.getCentreY();

    paintBadge (g, area, readout, text, badgeShadow);
    const auto nameX = paintBrand (g, area, text);

    // Category tag and preset pill, from the right; the tag gives its place up to a long name.
    const auto pillX = paintPresetPill (g, area, readout.presetName, text);
    const auto tag = categoryTag (readout);
    const auto tagFont = text.bodyFont (11.0f, 700, 0.24f);
    const auto tagX = pillX - 14.0f - text.width (tagFont, tag);
    auto room = tagX - 20.0f - nameX;
    if (room >= 150.0f)
    {
        g.setColour (readout.accent);
        text.drawInLineBox (g, tag, tagFont, tagX, cy - 5.5f, 11.0f);
    }
    else
    {
        room = std::max (pillX - 20.0f - nameX, 0.0f);
    }

    const auto name = fitName (readout.pluginName, room, text);
    g.setColour (plateCream);
    text.drawInLineBox (g, name.text, name.font, nameX, cy - name.size / 2.0f, name.size);
}
} // namespace zorbel::scene
