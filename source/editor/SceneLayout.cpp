/*
 * Derives every placement in the scene from a LayoutState: the canvas, slot, faceplate and hosted
 * editor rectangles; the design-to-screen transform; the hero cube's size and position; the
 * confetti flight; and the pixel region an animation tick repaints. Most functions start from
 * canvasSizeForZoom, which grows the canvas with the hosted editor's pixel size divided by the
 * zoom, or returns the frozen size when the canvas is frozen. tickRepaintRegion gathers the hero,
 * glow, faceplate-pop and confetti areas through enclosingPixels and designToScreen.
 */
#include "editor/SceneLayout.h"

#include "editor/Palette.h"

namespace zorbel::scene
{
float divisorZoom (float zoom)
{
    // A floor on the divisor, so dividing pixel sizes by a zoom of zero or near zero stays finite.
    return std::max (zoom, zoomDivisorFloor);
}

bool hasHostedSize (const LayoutState& s)
{
    return s.hostedSize.x >= 1 && s.hostedSize.y >= 1;
}

juce::Point<float> canvasSizeForZoom (const LayoutState& s, float zoom)
{
    if (s.canvasFrozen)
        return s.frozenCanvasSize;

    if (! hasHostedSize (s))
        return { emptyCanvasWidth, emptyCanvasHeight };

    const auto d = divisorZoom (zoom);
    // Example: a 600 by 400 hosted editor at zoom 1 gives a slot max(688, 664) = 688 wide, so the
    // canvas is 688 + 296 = 984 wide and 400 + 112 + 332 + 186 = 1030 high.
    return { std::max ((float) s.hostedSize.x / d + slotExtraWidth, minimumSlotWidth) + 2.0f * slotLeft,
             (float) s.hostedSize.y / d + slotExtraHeight + slotTop + spaceBelowSlot };
}

juce::Rectangle<float> slotBoundsForZoom (const LayoutState& s, float zoom)
{
    if (s.canvasFrozen)
        return { slotLeft, slotTop, s.frozenCanvasSize.x - 2.0f * slotLeft, s.frozenCanvasSize.y - slotTop - spaceBelowSlot };

    if (! hasHostedSize (s))
        return { slotLeft, slotTop, minimumSlotWidth, emptySlotHeight };

    const auto d = divisorZoom (zoom);
    return { slotLeft, slotTop, std::max ((float) s.hostedSize.x / d + slotExtraWidth, minimumSlotWidth),
             (float) s.hostedSize.y / d + slotExtraHeight };
}

juce::Rectangle<float> faceplateBounds (const LayoutState& s)
{
    return { slotLeft, slotTop, slotBoundsForZoom (s, s.zoom).getWidth(), faceplateHeight };
}

juce::Rectangle<float> hostedBounds (const LayoutState& s)
{
    if (! hasHostedSize (s))
        return {};

    const auto d = divisorZoom (s.zoom);
    const auto w = (float) s.hostedSize.x / d, h = (float) s.hostedSize.y / d;
    const auto slotWidth = s.canvasFrozen ? s.frozenCanvasSize.x - 2.0f * slotLeft
                                          : std::max (w + slotExtraWidth, minimumSlotWidth);
    // Centres the editor horizontally in the slot at the fixed hostedTop; for a width of 600 in a
    // 688 slot the left edge is 148 + 344 - 300 = 192.
    return { slotLeft + slotWidth / 2.0f - w / 2.0f, hostedTop, w, h };
}

juce::AffineTransform designToScreen (const LayoutState& s, juce::Point<int> editorSize)
{
    const auto canvas = canvasSizeForZoom (s, s.zoom);
    // Scales by the zoom, then centres the scaled canvas in the editor; the offset goes negative
    // when the editor is smaller than the canvas.
    return juce::AffineTransform::scale (s.zoom)
        .translated (((float) editorSize.x - canvas.x * s.zoom) / 2.0f,
                     ((float) editorSize.y - canvas.y * s.zoom) / 2.0f);
}

float fitZoom (const LayoutState& s, juce::Rectangle<int> userArea)
{
    const auto availableWidth = (float) (userArea.getWidth() - displayMarginX);
    const auto availableHeight = (float) (userArea.getHeight() - displayMarginY);

    auto z = maximumZoom;
    // The hosted editor's pixel size is divided by the zoom, so the canvas in design units grows
    // as the zoom drops. Each pass refits against the canvas of the zoom just tried. Example with
    // no hosted size and a 1440 by 900 area: the usable area is 1400 by 790, and at zoom 1 the fit
    // is min(1.458, 1.005), so 1 is returned.
    for (int pass = 0; pass < fittingPasses; ++pass)
    {
        const auto canvas = canvasSizeForZoom (s, z);
        const auto fit = std::min (availableWidth / (z * canvas.x), availableHeight / (z * canvas.y));

        if (fit >= 1.0f)
            return z;

        z = std::max (z * fit, minimumZoom);
    }

    return z;
}

juce::Rectangle<int> wholePixelsInside (juce::Rectangle<float> area)
{
    // Left and top round up and right and bottom round down, so a partial pixel is never claimed;
    // a sliver narrower than one pixel gives zero size.
    const auto left = (int) std::ceil (area.getX()), top = (int) std::ceil (area.getY());
    const auto right = (int) std::floor (area.getRight()), bottom = (int) std::floor (area.getBottom());
    return { left, top, std::max (0, right - left), std::max (0, bottom - top) };
}

float cubeScale (const LayoutState& s)
{
    if (s.mode != PresentationMode::loading)
        return 1.0f;

    const auto canvas = canvasSizeForZoom (s, s.zoom);
    // Only the loading cube grows. Example: the empty 960 by 786 canvas gives min(403.2, 314.4) /
    // 128, which is about 2.46, inside the 1 to 3.2 clamp.
    return juce::jlimit (1.0f, 3.2f, std::min (0.42f * canvas.x, 0.4f * canvas.y) / cubeEdge);
}

float heroBlockHeight (const LayoutState& s)
{
    return 170.0f * cubeScale (s) + 40.5f;
}

float heroTop (const LayoutState& s)
{
    if (s.mode != PresentationMode::loading)
        return 46.0f;

    // While loading, the hero block is centred vertically but kept at least 8 units from the top;
    // for the canvas above, (786 - 458) / 2 is about 164.
    return std::max ((canvasSizeForZoom (s, s.zoom).y - heroBlockHeight (s)) / 2.0f, 8.0f);
}

float captionTop (const LayoutState& s)
{
    return heroTop (s) + 170.0f * cubeScale (s);
}

juce::Point<float> cubeCentre (const LayoutState& s)
{
    return { canvasSizeForZoom (s, s.zoom).x / 2.0f, heroTop (s) + 64.0f * cubeScale (s) };
}

Glow cubeGlow (const LayoutState& s)
{
    const auto scale = cubeScale (s);
    return { { canvasSizeForZoom (s, s.zoom).x / 2.0f, heroTop (s) + 118.0f * scale }, { 145.0f * scale, 100.0f * scale } };
}

juce::Rectangle<int> enclosingPixels (juce::Rectangle<float> designArea, const juce::AffineTransform& t)
{
    // All four corners are mapped because the transform may rotate or shear; the box then rounds
    // outward so it holds every touched pixel.
    juce::Point<float> corners[] = { designArea.getTopLeft(), designArea.getTopRight(),
                                     designArea.getBottomLeft(), designArea.getBottomRight() };
    for (auto& c : corners)
        c = c.transformedBy (t);

    auto left = corners[0].x, right = corners[0].x, top = corners[0].y, bottom = corners[0].y;
    for (const auto& c : corners)
    {
        left = std::min (left, c.x);
        right = std::max (right, c.x);
        top = std::min (top, c.y);
        bottom = std::max (bottom, c.y);
    }

    const auto l = (int) std::floor (left), t0 = (int) std::floor (top);
    return { l, t0, (int) std::ceil (right) - l, (int) std::ceil (bottom) - t0 };
}

juce::Rectangle<int> cubeHitBounds (const LayoutState& s, juce::Point<int> editorSize)
{
    const auto scale = cubeScale (s);
    const auto cx = cubeCentre (s).x;
    const auto area = juce::Rectangle<float>::leftTopRightBottom (cx - 0.64f * cubeEdge * scale, heroTop (s) - 10.0f,
                                                                   cx + 0.64f * cubeEdge * scale, captionTop (s) + 22.0f);
    return enclosingPixels (area, designToScreen (s, editorSize));
}

juce::Rectangle<int> heroRepaintArea (const LayoutState& s, juce::Point<int> editorSize, bool confettiFlying)
{
    const auto scale = cubeScale (s);
    const auto width = canvasSizeForZoom (s, s.zoom).x;
    auto r = confettiFlying ? 300.0f : 200.0f;

    if (s.mode == PresentationMode::loading)
        r = std::max (r, cubeEdge * scale);

    const auto area = juce::Rectangle<float>::leftTopRightBottom (width / 2.0f - r, heroTop (s) - cubeEdge * scale,
                                                                   width / 2.0f + r, captionTop (s) + 60.0f);
    return enclosingPixels (area, designToScreen (s, editorSize)).expanded (2);
}

juce::Point<float> confettiOrigin (const LayoutState& s)
{
    return { canvasSizeForZoom (s, s.zoom).x / 2.0f, heroTop (s) + 80.0f };
}

std::optional<ConfettoPose> confettoPose (const Confetto& piece, juce::Point<float> origin, float seconds)
{
    const auto u = (seconds - piece.delay) / piece.life;
    // Written negated so that a NaN from a zero life is rejected as well.
    if (! (u > 0.0f && u < 1.0f))
        return {};

    // Ease-out: the pieces spread out and drift 30 units upward as they go.
    const auto e = 1.0f - (1.0f - u) * (1.0f - u) * (1.0f - u);
    const juce::Point<float> p (origin.x + e * std::cos (piece.angle) * piece.distance,
                                origin.y + e * (std::sin (piece.angle) * piece.distance - 30.0f));
    const auto h = piece.circle ? piece.size : piece.size / 2.0f;

    ConfettoPose pose;
    pose.shape = { p.x, p.y, piece.size, h };
    pose.pivot = pose.shape.getCentre();
    pose.eased = e;

    // Turned and shrunk about its pivot, the piece stays within the circle through its corners.
    const auto reach = std::hypot (piece.size, h) / 2.0f;
    pose.bounds = juce::Rectangle<float> (pose.pivot.x - reach, pose.pivot.y - reach, 2.0f * reach, 2.0f * reach)
                      .getSmallestIntegerContainer().expanded (2).toFloat();
    return pose;
}

juce::Rectangle<float> faceplatePopArea (const LayoutState& s)
{
    const auto plate = faceplateBounds (s);
    // The plate and its shadows, scaled about the plate's centre by the most the pop reaches, so
    // no frame of the pop draws outside it.
    return plate.expanded (faceplateShadowReach).transformedBy (juce::AffineTransform::scale (largestPop, largestPop, plate.getCentreX(),
                                                                                                   plate.getCentreY()));
}

juce::RectangleList<int> tickRepaintRegion (const LayoutState& s, juce::Point<int> editorSize, const std::vector<Confetto>& confetti,
                                            float previousFrameSeconds, float frameSeconds)
{
    const auto toScreen = designToScreen (s, editorSize);
    juce::RectangleList<int> region (heroRepaintArea (s, editorSize, ! confetti.empty()));
    region.add (enclosingPixels (cubeGlow (s).bounds(), toScreen).expanded (2));

    if (s.mode == PresentationMode::revealing)
        region.add (enclosingPixels (faceplatePopArea (s), toScreen).expanded (2));

    const auto origin = confettiOrigin (s);
    for (const auto& piece : confetti)
    {
        juce::Rectangle<float> covered;
        // Adding the previous frame's pose as well erases where the piece was, not only where it
        // is now.
        for (const auto seconds : { previousFrameSeconds, frameSeconds })
            if (const auto pose = confettoPose (piece, origin, seconds))
                covered = covered.isEmpty() ? pose->bounds : covered.getUnion (pose->bounds);

        if (! covered.isEmpty())
            region.add (enclosingPixels (covered, toScreen).expanded (1));
    }

    // Areas off the editor are dropped, so the region stays inside the component.
    region.clipTo (juce::Rectangle<int> (editorSize.x, editorSize.y));
    return region;
}

float legibleSize (float size, float zoom)
{
    // Example at zoom 0.5: size 12 becomes max(19, 12) = 19, under the 19.2 cap; size 8 would want
    // 19 but is capped at 12.8.
    return std::min (std::max (9.5f / divisorZoom (zoom), size), 1.6f * size);
}

int accentIndex (const juce::String& pluginName, const juce::String& manufacturer)
{
    if (pluginName.isEmpty())
        return -1;

    const auto h = (pluginName + manufacturer).hashCode();
    // The negation is done in 64 bits, so the most negative hash still gives its magnitude; a hash
    // of -10 gives 10 and index 3.
    const auto magnitude = h < 0 ? (juce::uint32) (-(juce::int64) h) : (juce::uint32) h;
    return (int) (magnitude % 7u);
}

juce::Colour accentColour (const juce::String& pluginName, const juce::String& manufacturer)
{
    const auto index = accentIndex (pluginName, manufacturer);
    return index < 0 ? palette::amber : palette::accentColours[(size_t) index];
}

float popScale (float secondsSinceReveal)
{
    const auto x = juce::jlimit (0.0f, 1.0f, secondsSinceReveal / 0.42f);
    const auto u = x - 1.0f;
    // An overshooting cubic: x = 0 gives u = -1 and 0.6 + 0.4 * (1 - 2.70158 + 1.70158) = 0.6,
    // while x = 1 gives exactly 1, after going a little above 1.
    return 0.6f + 0.4f * (1.0f + 2.70158f * u * u * u + 1.70158f * u * u);
}
} // namespace zorbel::scene
