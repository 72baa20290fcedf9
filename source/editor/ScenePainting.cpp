// The scene's layers, the rack backdrop and the faceplate with its readout.
#include "editor/PluginEditor.h"

#include "editor/PaintHelpers.h"
#include "editor/Palette.h"

using namespace zorbel::palette;

namespace
{
/** Top of the photograph on the canvas; the ink bands above and below it. */
constexpr float rackTop = 146.0f;
constexpr float topBand = 164.4f, topFade = 148.0f;
constexpr float bottomBand = 59.2f, bottomFade = 133.2f;
constexpr float cornerShare = 0.625f;
} // namespace

// Each paint refreshes the cached layers, fills the ink around them, then draws back to front:
// rack rows, faceplate, slot words, then the cube box, caption and confetti on top.
void ZorbelEditor::paint (juce::Graphics& g)
{
    // Read before any layer update, because the layers render at the surface's own pixels and use
    // this scale.
    surfaceScale = zorbel::paint::LayerCache::surfaceScale (g);

    // During loading the rack layer is left as it is and only the glow layer is refreshed.
    if (mode != PresentationMode::loading)
        updateRackLayer();
    updateGlowLayer();

    // What the cube's faces will cover is painted by them alone.
    const auto toScreen = designToScreen();
    const auto placement = cubePlacement();
    // The cube cover rectangles are in design units: the lambda below is only called after the
    // design-to-screen transform has been added.
    const auto hidden = cubeCover (placement);
    const auto excludeHidden = [&]
    {
        for (const auto& area : hidden)
            g.excludeClipRegion (area);
    };

    {
        // The rack's rows are drawn over every pixel of theirs, and so is the loading glow with
        // the ink under it: the ink goes only around them.
        juce::Graphics::ScopedSaveState around (g);
        // This exclusion comes before the transform is added, so coveredArea is taken in screen
        // coordinates, unlike the cube cover excluded just after.
        g.excludeClipRegion (mode != PresentationMode::loading ? rackLayer.coveredArea() : glowLayer.coveredArea());
        g.addTransform (toScreen);
        excludeHidden();
        g.fillAll (ink);
    }

    // This outer state holds the design transform for everything painted from here to the end of
    // the method.
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (toScreen);
    // Kept for use outside this method: design units straight to surface pixels.
    drawingToSurface = toScreen.scaled (surfaceScale);

    if (mode != PresentationMode::loading)
    {
        // Scoped so that the cube-cover exclusion only applies to the rack, faceplate and slot
        // words; the later painters draw without it.
        juce::Graphics::ScopedSaveState behind (g);
        excludeHidden();
        rackLayer.draw (g, toScreen);

        // While revealing, the plate is scaled by popScale of the elapsed seconds; once shown it
        // is drawn at rest with scale 1.
        if (mode == PresentationMode::revealing)
            paintFaceplate (g, zorbel::scene::popScale (secondsSinceReveal()));
        else if (mode == PresentationMode::shown)
            paintFaceplate (g, 1.0f);

        // The slot text only appears when no effect editor is hosted there and there is something
        // to say.
        if (mode == PresentationMode::shown && hostedEditor == nullptr && slotWords.isNotEmpty())
            paintSlotWords (g);
    }

    // The cube box gets the same cover rectangles it was excluded for, and these three painters
    // draw last, over the rack and faceplate.
    paintMysteryBox (g, placement, hidden);
    paintCaptionBlock (g);
    paintConfetti (g);
}

void ZorbelEditor::paintSlotWords (juce::Graphics& g)
{
    // Below the faceplate, where the effect's editor would be.
    const auto slot = slotBounds();
    // The panel runs from hostedTop down to the slot's bottom, inset 24 units at each side and 12
    // at top and bottom.
    const auto area = juce::Rectangle<float> (slot.getX(), zorbel::scene::hostedTop, slot.getWidth(),
                                              slot.getBottom() - zorbel::scene::hostedTop).reduced (24.0f, 12.0f);
    g.setColour (ink.withAlpha (0.88f));
    g.fillRoundedRectangle (area, 10.0f);

    // The first line is the title and the rest is the reason; with no newline the whole text is
    // the title and the reason is empty.
    const auto title = slotWords.upToFirstOccurrenceOf ("\n", false, false);
    const auto reason = slotWords.fromFirstOccurrenceOf ("\n", false, false);
    auto text = area.reduced (18.0f, 14.0f);

    g.setColour (accentColours[0]);
    g.setFont (bodyFont (13.0f, 500, 0.0f));
    // The title takes one line in a 24-unit strip at the top; the reason gets up to four lines in
    // what is left.
    g.drawFittedText (title, text.removeFromTop (24.0f).toNearestInt(), juce::Justification::centred, 1);

    g.setColour (cream);
    g.setFont (bodyFont (12.0f, 400, 0.0f));
    g.drawFittedText (reason, text.toNearestInt(), juce::Justification::centredTop, 4);
}

void ZorbelEditor::updateRackLayer()
{
    // Above and below the rows between the ink bands everything is the ink already there; those
    // rows come from a layer painted once per layout at the surface's own pixels.
    const auto canvas = designCanvasSize();
    const auto toScreen = designToScreen();
    // The rows run from the top band's lower edge to the bottom band's upper edge: for a canvas
    // 800 high, y 164.4 to 740.8.
    const juce::Rectangle<float> rows (0.0f, topBand, canvas.x, canvas.y - bottomBand - topBand);

    rackLayer.update (rows, toScreen, surfaceScale, { canvas.x, canvas.y }, juce::Image::RGB,
                      [&] (juce::Graphics& layer)
                      {
                          // The layer is RGB, so ink is laid first as the opaque ground that the
                          // photo and the fading gradients sit on.
                          layer.fillAll (ink);
                          drawRack (layer);
                      });
}

void ZorbelEditor::drawRack (juce::Graphics& g)
{
    const auto canvas = designCanvasSize();
    const auto w = canvas.x, h = canvas.y;

    // With no cache yet, only the ink bands and fades are drawn.
    if (rackCache.isValid())
    {
        // The cache is already built at the zoomed pixel size, so medium resampling is enough
        // here.
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        // The photo is stretched to the full canvas width and to the height below rackTop,
        // starting at rackTop.
        g.drawImageTransformed (rackCache, juce::AffineTransform::scale (w / (float) rackCache.getWidth(),
                                                                         (h - rackTop) / (float) rackCache.getHeight())
                                               .translated (0.0f, rackTop));
    }

    g.setColour (ink);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, topBand));
    // From opaque ink at the band's edge to transparent topFade lower, so the photo fades in below
    // the top band.
    g.setGradientFill (juce::ColourGradient (ink, 0.0f, topBand, ink.withAlpha (0.0f), 0.0f, topBand + topFade, false));
    g.fillRect (juce::Rectangle<float> (0.0f, topBand, w, topFade));

    g.setColour (ink);
    g.fillRect (juce::Rectangle<float> (0.0f, h - bottomBand, w, bottomBand));
    // This gradient runs upward: opaque at the bottom band's top edge, clear bottomFade above it.
    g.setGradientFill (juce::ColourGradient (ink, 0.0f, h - bottomBand, ink.withAlpha (0.0f), 0.0f, h - bottomBand - bottomFade, false));
    g.fillRect (juce::Rectangle<float> (0.0f, h - bottomBand - bottomFade, w, bottomFade));
}

float ZorbelEditor::textWidth (const juce::Font& font, const juce::String& text)
{
    return textLines.width (font, text);
}

void ZorbelEditor::drawInLineBox (juce::Graphics& g, const juce::String& text, const juce::Font& font, float x, float top, float h)
{
    textLines.drawInLineBox (g, text, font, x, top, h);
}

void ZorbelEditor::rebuildRackImage()
{
    // Nothing to build without a source photo, or while loading.
    if (! rackImage.isValid() || mode == PresentationMode::loading)
        return;

    const auto canvas = designCanvasSize();
    const auto z = sceneZoom;
    // Target pixel size is the zoomed canvas below rackTop: a 1000 × 800 canvas at zoom 1.5 gives
    // 1500 × 981.
    const auto pw = juce::roundToInt (canvas.x * z), ph = juce::roundToInt ((canvas.y - rackTop) * z);

    if (pw < 16 || ph < 16)
        return;

    // A cache of the same pixel size is kept, so a rebuild happens only when zoom or canvas size
    // changes.
    if (rackCache.isValid() && rackCache.getWidth() == pw && rackCache.getHeight() == ph)
        return;

    const auto sw = rackImage.getWidth(), sh = rackImage.getHeight();
    // The source corners are half the photo, capped at 241 by 293, less one so that a middle strip
    // of at least two pixels remains: a 1200-wide photo gives cw = 240.
    const auto cw = std::min (sw / 2, 241) - 1, ch = std::min (sh / 2, 293) - 1;

    // Destination corners are the zoomed source corner times cornerShare, at least 1 and below
    // half the target: cw 240 at zoom 1.5 gives 225.
    const auto destinationCorner = [z] (int sourceCorner, int pixels)
    {
        const auto r = juce::roundToInt (z * (float) sourceCorner * cornerShare);
        return r < 1 ? 1 : std::min (pixels / 2 - 1, r);
    };
    const auto dw = destinationCorner (cw, pw), dh = destinationCorner (ch, ph);

    // A cleared ARGB image; the rack layer is reset so that it is painted again from the new
    // cache.
    rackCache = juce::Image (juce::Image::ARGB, pw, ph, true);
    rackLayer.reset();
    juce::Graphics g (rackCache);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto piece = [&] (int dx, int dy, int dWidth, int dHeight, int sx, int sy, int sWidth, int sHeight)
    {
        g.drawImage (rackImage, dx, dy, dWidth, dHeight, sx, sy, sWidth, sHeight, false);
    };

    // Nine-slice copy: the four corners keep their scaled size, the edges stretch along one axis
    // and the centre along both.
    piece (0, 0, dw, dh, 0, 0, cw, ch);
    piece (dw, 0, pw - 2 * dw, dh, cw, 0, sw - 2 * cw, ch);
    piece (pw - dw, 0, dw, dh, sw - cw, 0, cw, ch);
    piece (0, dh, dw, ph - 2 * dh, 0, ch, cw, sh - 2 * ch);
    piece (dw, dh, pw - 2 * dw, ph - 2 * dh, cw, ch, sw - 2 * cw, sh - 2 * ch);
    piece (pw - dw, dh, dw, ph - 2 * dh, sw - cw, ch, cw, sh - 2 * ch);
    piece (0, ph - dh, dw, dh, 0, sh - ch, cw, ch);
    piece (dw, ph - dh, pw - 2 * dw, dh, cw, sh - ch, sw - 2 * cw, ch);
    piece (pw - dw, ph - dh, dw, dh, sw - cw, sh - ch, cw, ch);
}

//==============================================================================
namespace
{
void fillScrew (juce::Graphics& g, float x, float y)
{
    // A radial gradient centred up and left of the 15-unit head's centre, radius 11, light to
    // dark, so the screw reads as lit from the top left.
    juce::ColourGradient gradient (juce::Colour (0xffb9ad96), x + 5.25f, y + 4.5f,
                                   juce::Colour (0xff3a352c), x + 5.25f + 11.0f, y + 4.5f, true);
    g.setGradientFill (gradient);
    g.fillEllipse (x, y, 15.0f, 15.0f);
}

/** An ear of the faceplate with its two screws, clipped to the plate. */
void paintEar (juce::Graphics& g, const juce::Path& plate, juce::Rectangle<float> ear)
{
    juce::Graphics::ScopedSaveState state (g);
    // The clip to the plate path keeps the ear's square fill inside the plate's rounded corners.
    g.reduceClipRegion (plate);
    g.setGradientFill (zorbel::paint::angledGradient (ear, juce::MathConstants<float>::pi,
                                                      juce::Colour (0xff1c1915), juce::Colour (0xff0f0d0a)));
    g.fillRect (ear);

    // The screws are centred on the ear horizontally, at fixed heights 352 and 393 in design
    // units.
    const auto x = ear.getCentreX() - 7.5f;
    fillScrew (g, x, 352.0f);
    fillScrew (g, x, 393.0f);
}
} // namespace

void ZorbelEditor::paintFaceplate (juce::Graphics& g, float pop)
{
    const auto plateArea = faceplateBounds();

    // Nothing to do when the repaint leaves the plate and its shadows alone, as most animation
    // ticks' do.
    const auto popped = juce::approximatelyEqual (pop, 1.0f) ? juce::AffineTransform()
                                                              : juce::AffineTransform::scale (pop, pop, plateArea.getCentreX(), plateArea.getCentreY());
    // The test area includes the shadows and is scaled by the pop in the current design transform,
    // so a repaint that misses it returns early.
    const auto area = plateArea.expanded (zorbel::scene::faceplateShadowReach);
    if (! g.clipRegionIntersects (area.transformedBy (popped).getSmallestIntegerContainer()))
        return;

    // The plate with its shadows and readout is painted once per layout and effect into a layer
    // at the surface's pixels: at rest it is copied from there, and while it pops it is drawn
    // scaled from there rather than painted again at every frame.
    const auto s = processorRef.getDisplayState();
    // The joined readout fields act as the layer's key: when any field changes, the layer is reset
    // and drawFaceplate runs again.
    const auto readout = juce::StringArray { s.pluginName, s.manufacturer, s.presetName, s.detail }.joinIntoString ("\n");
    if (readout != faceplateReadout)
    {
        faceplateReadout = readout;
        faceplateLayer.reset();
    }

    const auto toScreen = designToScreen();
    faceplateLayer.update (area, toScreen, surfaceScale, { plateArea.getWidth() }, juce::Image::ARGB,
                           [&] (juce::Graphics& layer) { drawFaceplate (layer); });

    // A pop of about 1 yields the identity transform, so the layer is copied as is rather than
    // resampled.
    if (popped.isIdentity())
        faceplateLayer.draw (g, toScreen);
    else
        faceplateLayer.drawTransformed (g, toScreen, popped);
}

void ZorbelEditor::drawFaceplate (juce::Graphics& g)
{
    const auto plateArea = faceplateBounds();
    const auto f = plateArea.getWidth();

    juce::Path plate;
    plate.addRoundedRectangle (plateArea, 9.0f);

    // The plate's two shadows are blurred once per plate size, not at every frame of a reveal.
    plateOuterShadow.update (plate, 17, { 0, 20 });
    plateInnerShadow.update (plate, 6, { 0, 6 });
    plateOuterShadow.draw (g, juce::Colours::black.withAlpha (0.72f));
    plateInnerShadow.draw (g, juce::Colours::black.withAlpha (0.5f));

    // The body gradient runs at 160 degrees from the lighter to the darker brown, with an extra
    // stop at 0.6.
    auto body = zorbel::paint::angledGradient (plateArea, juce::degreesToRadians (160.0f),
                                               juce::Colour (0xff28241e), juce::Colour (0xff0c0a08));
    body.addColour (0.6, juce::Colour (0xff171410));
    g.setGradientFill (body);
    g.fillPath (plate);

    {
        juce::Graphics::ScopedSaveState brushed (g);
        g.reduceClipRegion (plate);
        g.setColour (juce::Colours::white.withAlpha (0.03f));
        // Faint 1-unit vertical lines every 3 units, clipped to the plate, give the brushed
        // texture.
        for (auto x = plateArea.getX(); x < plateArea.getRight(); x += 3.0f)
            g.fillRect (juce::Rectangle<float> (x, plateArea.getY(), 1.0f, plateArea.getHeight()));
    }

    // Each ear is 44 units wide: the left at the plate's left edge, the right at its last 44
    // units.
    paintEar (g, plate, plateArea.withWidth (44.0f));
    paintEar (g, plate, plateArea.withTrimmedLeft (f - 44.0f));

    {
        juce::Graphics::ScopedSaveState rim (g);
        g.reduceClipRegion (plate);
        // All three rim marks are clipped to the plate, so only the inner half of the 4-unit
        // stroke shows.
        zorbel::paint::fillInsetBottomShadow (g, plateArea, 34.0f, juce::Colours::black.withAlpha (0.5f));
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.strokePath (plate, juce::PathStrokeType (4.0f));
        g.setColour (juce::Colour (0xffffe6be).withAlpha (0.14f));
        g.fillRect (plateArea.withHeight (2.0f));
    }

    // The readout box starts at x 212 and y 352, 56 high, its width f − 128 clamped at zero.
    paintFaceplateReadout (g, { 212.0f, 352.0f, std::max (f - 128.0f, 0.0f), 56.0f }, pluginAccent());
}

void ZorbelEditor::paintFaceplateReadout (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour accent)
{
    const auto s = processorRef.getDisplayState();
    const auto cy = area.getCentreY();

    // Badge with the effect's initial.
    const juce::Rectangle<float> badgeArea (area.getX(), cy - 27.0f, 54.0f, 54.0f);
    // The 54-unit badge sits at the box's left, centred vertically on cy.
    juce::Path badge;
    badge.addRoundedRectangle (badgeArea, 15.0f);

    // Its shadow is blurred once per place, as the plate's are.
    badgeShadow.update (badge, 7, { 0, 6 });
    badgeShadow.draw (g, juce::Colours::black.withAlpha (0.5f));
    g.setColour (accent);
    g.fillPath (badge);
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (badge);
        // The 2-unit highlight is clipped to the badge, so it follows its rounded top.
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.fillRect (badgeArea.withHeight (2.0f));
    }

    // The badge shows the name's first character upper-cased, or "?" when there is no name.
    const auto letter = s.pluginName.isEmpty() ? juce::String ("?") : s.pluginName.substring (0, 1).toUpperCase();
    const auto letterFont = displayFont (30.0f, 0.0f);
    g.setColour (juce::Colours::white);
    // Centred on the badge's middle, 27 units in, by subtracting half the letter's width.
    drawInLineBox (g, letter, letterFont, area.getX() + 27.0f - textWidth (letterFont, letter) / 2.0f, cy - 15.0f, 30.0f);

    // Brand.
    const auto brandX = area.getX() + 67.0f;
    const auto brandFont = displayFont (23.0f, 0.17f), productFont = bodyFont (10.0f, 700, 0.36f);
    g.setColour (plateCream);
    // The brand word sits above the centre line and the product word below it, both starting at
    // brandX.
    drawInLineBox (g, "VELK", brandFont, brandX, cy - 19.5f, 23.0f);
    g.setColour (plateGrey);
    drawInLineBox (g, "ZORBEL", productFont, brandX, cy + 9.5f, 10.0f);

    // The divider falls 26 units past the wider of the two words, and the name starts 26 units
    // after it.
    const auto dividerX = brandX + std::max (textWidth (brandFont, "VELK"), textWidth (productFont, "ZORBEL")) + 26.0f;
    g.setColour (plateLine);
    g.fillRect (juce::Rectangle<float> (dividerX, area.getY() + 4.0f, 1.0f, area.getHeight() - 8.0f));
    const auto nameX = dividerX + 26.0f;

    // Category tag and preset pill, from the right.
    auto tag = s.detail.trim().toUpperCase();
    // The tag comes from the trimmed detail, then the manufacturer, then "EFFECT".
    if (tag.isEmpty())
        tag = s.manufacturer.toUpperCase();
    if (tag.isEmpty())
        tag = "EFFECT";
    const auto tagFont = bodyFont (11.0f, 700, 0.24f);

    const auto preset = s.presetName.isNotEmpty() ? s.presetName : juce::String ("Default");
    const auto presetFont = bodyFont (11.0f, 500, 0.03f);

    // The pill is the preset's text width plus 12 units of padding on each side, aligned to the
    // box's right edge.
    const auto pillW = textWidth (presetFont, preset) + 24.0f;
    const auto pillX = area.getRight() - pillW;
    g.setColour (plateLine);
    // Inset half a unit so that the 1-unit outline falls inside the pill's width.
    g.drawRoundedRectangle (pillX + 0.5f, cy - 10.5f, std::max (pillW - 1.0f, 0.0f), 21.0f, 11.0f, 1.0f);
    g.setColour (plateGrey);
    drawInLineBox (g, preset, presetFont, pillX + 12.0f, cy - 5.5f, 11.0f);

    const auto tagX = pillX - 14.0f - textWidth (tagFont, tag);
    // The name's room ends 20 units before the tag: with nameX 400, pillX 900 and a tag 60 wide,
    // tagX = 826 and room = 406.
    auto room = tagX - 20.0f - nameX;
    // The tag is only drawn when at least 150 units remain for the name; otherwise it is dropped
    // and the name may run up to 20 units before the pill.
    if (room >= 150.0f)
    {
        g.setColour (accent);
        drawInLineBox (g, tag, tagFont, tagX, cy - 5.5f, 11.0f);
    }
    else
    {
        room = std::max (pillX - 20.0f - nameX, 0.0f);
    }

    // The name: shrunk down to 14 units, then cut with an ellipsis.
    auto name = s.pluginName.isNotEmpty() ? s.pluginName : juce::String ("No plug-in");
    auto size = 28.0f;
    auto nameFont = displayFont (size, 0.0f);
    // The font steps down one unit at a time from 28 until the name fits or the size reaches 14.
    while (textWidth (nameFont, name) > room && size > 14.0f)
    {
        size -= 1.0f;
        nameFont = displayFont (size, 0.0f);
    }

    if (textWidth (nameFont, name) > room)
    {
        const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
        // Characters come off the end until the name plus the ellipsis fits or the name is empty;
        // trimEnd then drops any trailing space before the ellipsis.
        while (name.isNotEmpty() && textWidth (nameFont, name + ellipsis) > room)
            name = name.dropLastCharacters (1);
        name = name.trimEnd() + ellipsis;
    }

    g.setColour (plateCream);
    // The box is as tall as the design size and its top is half of it above cy, which centres the
    // line vertically.
    drawInLineBox (g, name, nameFont, nameX, cy - size / 2.0f, size);
}
