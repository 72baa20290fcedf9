// The spinning die: its placement with bob, shake, glow and shadow, and its six painted faces.
#include "editor/DiceCube.h"

#include "editor/PaintHelpers.h"
#include "editor/Palette.h"
#include "editor/PluginEditor.h"

#include <algorithm>

namespace zorbel::cube
{
namespace
{
constexpr float sin20 = 0.3420201f, cos20 = 0.9396926f, focalLength = 760.0f;
constexpr float faceSize = 128.0f, faceCorner = 14.0f;
} // namespace

const std::array<std::array<Point3, 4>, 6>& faceCorners()
{
    static const std::array<std::array<Point3, 4>, 6> corners { {
        { { { -64, -64, 64 }, { 64, -64, 64 }, { 64, 64, 64 }, { -64, 64, 64 } } },       // front
        { { { 64, -64, -64 }, { -64, -64, -64 }, { -64, 64, -64 }, { 64, 64, -64 } } },   // back
        { { { 64, -64, 64 }, { 64, -64, -64 }, { 64, 64, -64 }, { 64, 64, 64 } } },       // right
        { { { -64, -64, -64 }, { -64, -64, 64 }, { -64, 64, 64 }, { -64, 64, -64 } } },   // left
        { { { -64, -64, -64 }, { 64, -64, -64 }, { 64, -64, 64 }, { -64, -64, 64 } } },   // top
        { { { -64, 64, 64 }, { 64, 64, 64 }, { 64, 64, -64 }, { -64, 64, -64 } } },       // bottom
    } };
    return corners;
}

Point3 rotate (Point3 p, float spin)
{
    const auto c = std::cos (spin), s = std::sin (spin);
    const auto x1 = p.x * c + p.z * s;
    const auto z1 = p.z * c - p.x * s;
    return { x1, p.y * cos20 + z1 * sin20, z1 * cos20 - p.y * sin20 };
}

juce::Point<float> project (Point3 p, float spin, juce::Point<float> centre, float size)
{
    const auto r = rotate (p, spin);
    const auto q = focalLength / std::max (focalLength - r.z, 1.0f);
    return { centre.x + r.x * q * size, centre.y + r.y * q * size };
}

std::array<int, 6> paintingOrder (float spin)
{
    struct Ordered
    {
        int face;
        float depth;
    };

    std::array<Ordered, 6> faces {};
    for (int f = 0; f < 6; ++f)
    {
        Point3 centre { 0, 0, 0 };
        for (const auto& c : faceCorners()[(size_t) f])
        {
            centre.x += c.x / 4.0f;
            centre.y += c.y / 4.0f;
            centre.z += c.z / 4.0f;
        }
        faces[(size_t) f] = { f, rotate (centre, spin).z };
    }

    std::sort (faces.begin(), faces.end(), [] (const Ordered& a, const Ordered& b) { return a.depth < b.depth; });

    std::array<int, 6> order {};
    for (size_t i = 0; i < faces.size(); ++i)
        order[i] = faces[i].face;
    return order;
}

juce::Point<float> shakeAt (float phase)
{
    static constexpr float keys[5][2] = { { -1.2f, -1.8f }, { -6.6f, 1.8f }, { -1.8f, -2.4f }, { -7.2f, 2.1f }, { -1.2f, -1.8f } };
    const auto k = juce::jlimit (0.0f, 3.999f, phase * 4.0f);
    const auto i = (int) k;
    const auto f = k - (float) i;
    return { keys[i][0] + (keys[i + 1][0] - keys[i][0]) * f, keys[i][1] + (keys[i + 1][1] - keys[i][1]) * f };
}
} // namespace zorbel::cube

namespace
{
/** A soft elliptic blob whose colour fades out from the centre. */
void fillSoftBlob (juce::Graphics& g, juce::Point<float> centre, float radiusX, float radiusY, juce::Colour colour)
{
    if (radiusX <= 0.0f || radiusY <= 0.0f || colour.isTransparent())
        return;

    juce::ColourGradient gradient (colour, centre.x, centre.y, colour.withAlpha (0.0f), centre.x + radiusX, centre.y, true);
    gradient.addColour (0.35, colour.withMultipliedAlpha (0.76f));
    gradient.addColour (0.58, colour.withMultipliedAlpha (0.42f));
    gradient.addColour (0.78, colour.withMultipliedAlpha (0.16f));
    gradient.addColour (0.91, colour.withMultipliedAlpha (0.05f));

    juce::Graphics::ScopedSaveState state (g);
    if (! juce::approximatelyEqual (radiusX, radiusY))
        g.addTransform (juce::AffineTransform::scale (1.0f, radiusY / radiusX, centre.x, centre.y));

    g.setGradientFill (gradient);
    g.fillEllipse (centre.x - radiusX, centre.y - radiusX, 2.0f * radiusX, 2.0f * radiusX);
}

struct FaceLook
{
    float centreY;
    juce::Colour inner;
    float stop;
    juce::Colour middle;
    juce::Colour outer;
};

FaceLook faceLook (int face)
{
    using namespace zorbel::cube;
    switch (face)
    {
        case top:    return { 64.0f, juce::Colour (0xfffee28a), 0.6f, juce::Colour (0xfff8c948), juce::Colour (0xffeeb52e) };
        case bottom: return { 64.0f, juce::Colour (0xffd9971c), -1.0f, {}, juce::Colour (0xffc07e12) };
        case right:
        case left:   return { 53.76f, juce::Colour (0xfff6c23e), 0.55f, juce::Colour (0xffeba61c), juce::Colour (0xffd98713) };
        default:     return { 53.76f, juce::Colour (0xfffcd658), 0.52f, juce::Colour (0xfff4b21e), juce::Colour (0xffe4941a) };
    }
}
} // namespace

void ZorbelEditor::paintMysteryBox (juce::Graphics& g)
{
    const auto s = cubeScale();
    auto [x, y] = cubeCentre();
    auto tilt = 0.0f;

    if (mode != PresentationMode::loading)
    {
        y += 9.0f * std::cos (juce::MathConstants<float>::twoPi * bobPhase) - 4.0f;
    }
    else
    {
        const auto shake = zorbel::cube::shakeAt (shakePhase);
        y += shake.x * s;
        tilt = shake.y * 0.017453292f;
    }

    const auto glow = 0.32f * (0.5f + 0.42f * (0.5f + 0.5f * std::sin (glowPhase)));
    fillSoftBlob (g, { x, heroTop() + 118.0f * s }, 145.0f * s, 100.0f * s, zorbel::palette::amber.withAlpha (glow));
    fillSoftBlob (g, { x, y + 68.0f * s }, 76.0f * s, 22.0f * s, juce::Colours::black.withAlpha (0.55f));

    const auto press = rollButton.isEnabled() && rollButton.isDown() ? 0.97f : 1.0f;

    juce::Graphics::ScopedSaveState state (g);

    // The cube, turned by any tilt about its centre, stays within the circle through its farthest
    // projected corner. Clipping to that circle's box first, while the clip is still a plain
    // rectangle, keeps every clip region of the faces the size of the cube rather than of the
    // whole repainted area: several times less memory to build and copy per face.
    auto reach = 0.0f;
    for (const auto& corners : zorbel::cube::faceCorners())
        for (const auto& corner : corners)
            reach = std::max (reach, zorbel::cube::project (corner, spinAngle, { x, y }, s * press).getDistanceFrom ({ x, y }));
    g.reduceClipRegion (juce::Rectangle<float> (x - reach, y - reach, 2.0f * reach, 2.0f * reach).getSmallestIntegerContainer().expanded (2));

    if (! juce::exactlyEqual (tilt, 0.0f))
        g.addTransform (juce::AffineTransform::rotation (tilt, x, y));
    paintCube (g, { x, y }, s * press, spinAngle);
}

void ZorbelEditor::paintCube (juce::Graphics& g, juce::Point<float> centre, float size, float spin)
{
    using namespace zorbel::cube;

    const auto glyphFont = displayFont (72.0f, 0.0f);
    const auto glyphX = 64.0f - zorbel::paint::textWidth (glyphFont, "?") / 2.0f;

    juce::Path square;
    square.addRoundedRectangle (0.0f, 0.0f, faceSize, faceSize, faceCorner);

    for (const auto face : paintingOrder (spin))
    {
        const auto& corners = faceCorners()[(size_t) face];
        std::array<juce::Point<float>, 4> c;
        for (size_t i = 0; i < 4; ++i)
            c[i] = project (corners[i], spin, centre, size);

        juce::Path quad;
        quad.startNewSubPath (c[0]);
        quad.lineTo (c[1]);
        quad.lineTo (c[2]);
        quad.lineTo (c[3]);
        quad.closeSubPath();

        const auto box = quad.getBounds();
        if (box.getWidth() * box.getHeight() < 4.0f)
            continue;

        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (quad);
        g.addTransform (juce::AffineTransform::fromTargetPoints (0.0f, 0.0f, c[0].x, c[0].y,
                                                                 faceSize, 0.0f, c[1].x, c[1].y,
                                                                 0.0f, faceSize, c[3].x, c[3].y));
        g.reduceClipRegion (square);

        const auto look = faceLook (face);
        juce::ColourGradient fill (look.inner, 64.0f, look.centreY, look.outer, 64.0f + 98.0f, look.centreY, true);
        if (look.stop > 0.0f)
            fill.addColour (look.stop, look.middle);
        g.setGradientFill (fill);
        g.fillRect (0.0f, 0.0f, faceSize, faceSize);

        if (face == top)
            fillSoftBlob (g, { 47.4f, 35.8f }, 19.2f, 12.8f, juce::Colours::white.withAlpha (0.55f));

        if (face != top && face != bottom)
        {
            g.setColour (juce::Colour (0xffe9795b));
            for (const auto& pip : { juce::Point<float> (9, 9), { 9, 103 }, { 103, 9 }, { 103, 103 } })
                g.fillEllipse (pip.x, pip.y, 16.0f, 16.0f);
        }

        if (face == front || face == back)
        {
            g.setColour (juce::Colour (0xffa0500a).withAlpha (0.35f));
            zorbel::paint::drawInLineBox (g, "?", glyphFont, glyphX, 28.0f + 4.0f, 72.0f);
            g.setColour (juce::Colour (0xfffffdf6));
            zorbel::paint::drawInLineBox (g, "?", glyphFont, glyphX, 28.0f, 72.0f);
        }

        if (face != bottom)
        {
            const auto alpha = face == right || face == left ? 0.34f : 0.30f;
            zorbel::paint::fillInsetBottomShadow (g, square, { 0.0f, 0.0f, faceSize, faceSize }, 50.0f,
                                                  juce::Colour (0xff964e00).withAlpha (alpha));
        }

        const auto rim = face == bottom ? juce::Colours::black.withAlpha (0.12f)
                         : face == right || face == left ? juce::Colours::white.withAlpha (0.13f)
                                                          : juce::Colours::white.withAlpha (0.16f);
        g.setColour (rim);
        g.strokePath (square, juce::PathStrokeType (2.0f));
    }
}
