/*
 * Turns the rack photograph into an image sized to the canvas's pixels and draws it under solid
 * ink bands that fade into it at the top and bottom. rebuild scales the photograph in nine pieces
 * and clears the cached layer, because that layer was painted from the old image. updateLayer then
 * paints the rows between the bands into that layer through draw. forget drops both the image and
 * the layer, so the next rebuild always scales again.
 */
#include "editor/RackBackdrop.h"

#include "editor/Palette.h"
#include "editor/ZorbelAssets.h"

namespace zorbel::scene
{
namespace
{
/** Top of the photograph on the canvas; the ink bands above and below it. */
constexpr float rackTop = 146.0f;
// Design units: the top band is 164.4 deep and then fades out over 148 more below it; the bottom
// band is 59.2 deep and fades out over 133.2 above it.
constexpr float topBand = 164.4f, topFade = 148.0f;
constexpr float bottomBand = 59.2f, bottomFade = 133.2f;
constexpr float cornerShare = 0.625f;
} // namespace

RackBackdrop::RackBackdrop()
    : RackBackdrop (juce::ImageFileFormat::loadFrom (ZorbelAssets::rack_jpg, (size_t) ZorbelAssets::rack_jpgSize))
{
}

RackBackdrop::RackBackdrop (juce::Image photographToUse) : photograph (std::move (photographToUse))
{
}

void RackBackdrop::forget()
{
    scaled = {};
    rows.reset();
}

void RackBackdrop::updateLayer (juce::Point<float> canvas, const juce::AffineTransform& toScreen, float surfaceScale)
{
    // Above and below the rows between the ink bands everything is the ink already there; those
    // rows come from a layer painted once per layout at the surface's own pixels.
    const juce::Rectangle<float> between (0.0f, topBand, canvas.x, canvas.y - bottomBand - topBand);

    // The layer holds no alpha, so the painter fills it with ink first and no pixel is left
    // undefined where the photograph or the fades leave gaps.
    rows.update (between, toScreen, surfaceScale, { canvas.x, canvas.y }, juce::Image::RGB,
                 [&] (juce::Graphics& layer)
                 {
                     layer.fillAll (palette::ink);
                     draw (layer, canvas);
                 });
}

void RackBackdrop::draw (juce::Graphics& g, juce::Point<float> canvas) const
{
    using palette::ink;
    const auto w = canvas.x, h = canvas.y;

    // Without a scaled photograph only the bands and fades are drawn here.
    if (scaled.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        // Stretches the scaled image over the full width and the height below rackTop, whatever
        // its pixel size; for example a 960 by 786 canvas at zoom 1 with a 960 by 640 image scales
        // by 1 on both axes.
        g.drawImageTransformed (scaled, juce::AffineTransform::scale (w / (float) scaled.getWidth(),
                                                                      (h - rackTop) / (float) scaled.getHeight())
                                            .translated (0.0f, rackTop));
    }

    g.setColour (ink);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, topBand));
    // Opaque ink at the band's lower edge fades to clear at topBand + topFade, which is 312.4
    // units down.
    g.setGradientFill (juce::ColourGradient (ink, 0.0f, topBand, ink.withAlpha (0.0f), 0.0f, topBand + topFade, false));
    g.fillRect (juce::Rectangle<float> (0.0f, topBand, w, topFade));

    g.setColour (ink);
    g.fillRect (juce::Rectangle<float> (0.0f, h - bottomBand, w, bottomBand));
    // Mirrors the top: opaque at h - 59.2, and clear 133.2 units above that.
    g.setGradientFill (juce::ColourGradient (ink, 0.0f, h - bottomBand, ink.withAlpha (0.0f), 0.0f, h - bottomBand - bottomFade, false));
    g.fillRect (juce::Rectangle<float> (0.0f, h - bottomBand - bottomFade, w, bottomFade));
}

void RackBackdrop::rebuild (juce::Point<float> canvas, float zoom)
{
    if (! photograph.isValid())
        return;

    const auto z = zoom;
    const auto pw = juce::roundToInt (canvas.x * z), ph = juce::roundToInt ((canvas.y - rackTop) * z);

    if (pw < 16 || ph < 16)
        return;

    // Scaling again to the same size is skipped, which also keeps the layer, since rows is only
    // reset below.
    if (scaled.isValid() && scaled.getWidth() == pw && scaled.getHeight() == ph)
        return;

    const auto sw = photograph.getWidth(), sh = photograph.getHeight();
    // Source corners are capped at half the photograph less one pixel, so the source's middle
    // strips are never empty.
    const auto cw = std::min (sw / 2, 241) - 1, ch = std::min (sh / 2, 293) - 1;

    const auto destinationCorner = [z] (int sourceCorner, int pixels)
    {
        // Example: at zoom 1 a 240-pixel source corner becomes 150 pixels. The result is clamped
        // to at least 1 and below half the destination, so opposite corners never meet.
        const auto r = juce::roundToInt (z * (float) sourceCorner * cornerShare);
        return r < 1 ? 1 : std::min (pixels / 2 - 1, r);
    };
    const auto dw = destinationCorner (cw, pw), dh = destinationCorner (ch, ph);

    // A new cleared image; the cached rows were painted from the old one and must go with it.
    scaled = juce::Image (juce::Image::ARGB, pw, ph, true);
    rows.reset();
    juce::Graphics g (scaled);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto piece = [&] (int dx, int dy, int dWidth, int dHeight, int sx, int sy, int sWidth, int sHeight)
    {
        g.drawImage (photograph, dx, dy, dWidth, dHeight, sx, sy, sWidth, sHeight, false);
    };

    // Corners are drawn at their own scale, edge strips stretch along one axis and the middle
    // stretches along both.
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
} // namespace zorbel::scene
