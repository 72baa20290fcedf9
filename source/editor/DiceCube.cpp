// The spinning die: its placement with bob, shake, glow and shadow, and its six painted faces.
#include "editor/DiceCube.h"

#include "editor/FaceShading.h"
#include "editor/PaintHelpers.h"
#include "editor/Palette.h"
#include "editor/PluginEditor.h"

#include <algorithm>
#include <limits>

namespace zorbel::cube
{
namespace
{
constexpr float sin20 = 0.3420201f, cos20 = 0.9396926f, focalLength = 760.0f;
constexpr float faceCorner = 14.0f;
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

Quad projectFace (int face, float spin, juce::Point<float> centre, float size)
{
    const auto& corners = faceCorners()[(size_t) face];
    Quad quad;
    for (size_t i = 0; i < quad.size(); ++i)
        quad[i] = project (corners[i], spin, centre, size);
    return quad;
}

juce::AffineTransform faceTransform (const Quad& c)
{
    return juce::AffineTransform::fromTargetPoints (0.0f, 0.0f, c[0].x, c[0].y,
                                                    faceSize, 0.0f, c[1].x, c[1].y,
                                                    0.0f, faceSize, c[3].x, c[3].y);
}

bool facesViewer (const Quad& c)
{
    auto twiceArea = 0.0f;
    for (size_t i = 0; i < c.size(); ++i)
    {
        const auto& a = c[i];
        const auto& b = c[(i + 1) % c.size()];
        twiceArea += a.x * b.y - b.x * a.y;
    }
    return twiceArea > 0.0f;
}

namespace
{
using Polygon = std::vector<juce::Point<float>>;

/** The part of a convex polygon where normal . p >= limit. */
Polygon keepWhere (const Polygon& polygon, juce::Point<float> normal, float limit)
{
    Polygon kept;
    for (size_t i = 0; i < polygon.size(); ++i)
    {
        const auto a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        const auto da = normal.getDotProduct (a) - limit, db = normal.getDotProduct (b) - limit;

        if (da >= 0.0f)
            kept.push_back (a);
        if ((da >= 0.0f) != (db >= 0.0f))
            kept.push_back (a + (b - a) * (da / (da - db)));
    }
    return kept;
}
} // namespace

std::vector<juce::Point<float>> solidInterior (const Quad& quad, float margin)
{
    const auto t = faceTransform (quad);

    // The least the face transform stretches any direction: a margin on screen is margin / least
    // face units.
    const auto sumOfSquares = t.mat00 * t.mat00 + t.mat01 * t.mat01 + t.mat10 * t.mat10 + t.mat11 * t.mat11;
    const auto determinant = t.getDeterminant();
    const auto least = std::sqrt (std::max (0.0f, (sumOfSquares - std::sqrt (std::max (0.0f, sumOfSquares * sumOfSquares
                                                                                             - 4.0f * determinant * determinant))) / 2.0f));
    if (least < 1.0e-3f)
        return {};

    // The square inset by the margin, its corners cut off along the chords of the rounded corners
    // (inside the rounding) and inset again.
    const auto inset = margin / least;
    const auto cut = faceCorner + inset * juce::MathConstants<float>::sqrt2;
    Polygon polygon { { inset, inset }, { faceSize - inset, inset }, { faceSize - inset, faceSize - inset }, { inset, faceSize - inset } };
    polygon = keepWhere (polygon, { 1.0f, 1.0f }, cut);
    polygon = keepWhere (polygon, { -1.0f, 1.0f }, cut - faceSize);
    polygon = keepWhere (polygon, { -1.0f, -1.0f }, cut - 2.0f * faceSize);
    polygon = keepWhere (polygon, { 1.0f, -1.0f }, cut - faceSize);

    for (auto& p : polygon)
        p = p.transformedBy (t);

    // Inside the projected quad, which perspective makes differ from the transformed square.
    const auto middle = (quad[0] + quad[1] + quad[2] + quad[3]) / 4.0f;
    for (size_t i = 0; i < quad.size() && polygon.size() >= 3; ++i)
    {
        const auto a = quad[i], b = quad[(i + 1) % quad.size()];
        const auto length = a.getDistanceFrom (b);
        if (length <= 0.0f)
            return {};

        auto normal = juce::Point<float> (a.y - b.y, b.x - a.x) / length;
        if (normal.getDotProduct (middle - a) < 0.0f)
            normal = -normal;
        polygon = keepWhere (polygon, normal, normal.getDotProduct (a) + margin);
    }

    return polygon.size() >= 3 ? polygon : Polygon {};
}

std::vector<juce::Rectangle<int>> coveredBands (float spin, juce::Point<float> centre, float size, float tilt,
                                                float margin, int bandsPerFace)
{
    const auto tilted = juce::exactlyEqual (tilt, 0.0f) ? juce::AffineTransform() : juce::AffineTransform::rotation (tilt, centre.x, centre.y);

    std::vector<juce::Rectangle<int>> bands;
    for (int face = 0; face < 6; ++face)
    {
        const auto quad = projectFace (face, spin, centre, size);
        if (! facesViewer (quad))
            continue;

        auto inside = solidInterior (quad, margin);
        if (inside.empty())
            continue;

        auto top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
        for (auto& p : inside)
        {
            p = p.transformedBy (tilted);
            top = std::min (top, p.y);
            bottom = std::max (bottom, p.y);
        }

        // The polygon being convex, its sides come furthest in at a band's top or bottom.
        const auto height = (bottom - top) / (float) bandsPerFace;
        for (int i = 0; i < bandsPerFace; ++i)
        {
            const auto y0 = (int) std::ceil (top + height * (float) i), y1 = (int) std::floor (top + height * (float) (i + 1));
            if (y1 <= y0)
                continue;

            // A row that misses the polygon (rounding, at a face seen almost edge-on) covers nothing.
            const auto row = crossing (inside, (float) y0).getIntersectionWith (crossing (inside, (float) y1));
            if (row.isEmpty())
                continue;

            const auto left = (int) std::ceil (row.getStart()), right = (int) std::floor (row.getEnd());
            if (right > left)
                bands.emplace_back (left, y0, right - left, y1 - y0);
        }
    }

    return bands;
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
/** The rim of a face's square, stroked once: curves flattened finely enough for the largest
    cube on a display scaled by 2 and more. */
const juce::Path& faceRim()
{
    static const juce::Path rim = []
    {
        juce::Path square, stroke;
        square.addRoundedRectangle (0.0f, 0.0f, zorbel::cube::faceSize, zorbel::cube::faceSize, zorbel::cube::faceCorner);
        juce::PathStrokeType (2.0f).createStrokedPath (stroke, square, {}, 16.0f);
        return stroke;
    }();
    return rim;
}

/** A soft elliptic blob whose colour fades out from the centre. */
void fillSoftBlob (juce::Graphics& g, juce::Point<float> centre, float radiusX, float radiusY, juce::Colour colour)
{
    if (radiusX <= 0.0f || radiusY <= 0.0f || colour.isTransparent())
        return;

    const auto gradient = zorbel::cube::softBlobGradient (centre, radiusX, colour);

    juce::Graphics::ScopedSaveState state (g);
    if (! juce::approximatelyEqual (radiusX, radiusY))
        g.addTransform (juce::AffineTransform::scale (1.0f, radiusY / radiusX, centre.x, centre.y));

    g.setGradientFill (gradient);
    g.fillEllipse (centre.x - radiusX, centre.y - radiusX, 2.0f * radiusX, 2.0f * radiusX);
}

} // namespace

void ZorbelEditor::updateBlob (zorbel::paint::LayerCache& layer, juce::Point<float> centre, float radiusX, float radiusY, juce::Colour colour)
{
    // A soft blob as a layer painted once per layout: the same pixels wherever it is drawn.
    const auto toScreen = designToScreen();
    layer.update (juce::Rectangle<float> (centre.x - radiusX, centre.y - radiusY, 2.0f * radiusX, 2.0f * radiusY), toScreen,
                  surfaceScale, { centre.x, centre.y, radiusX, radiusY }, juce::Image::ARGB,
                  [&] (juce::Graphics& blob) { fillSoftBlob (blob, centre, radiusX, radiusY, colour); });
}

void ZorbelEditor::updateGlowLayer()
{
    const auto glow = zorbel::scene::cubeGlow (layoutState());
    updateBlob (glowLayer, glow.centre, glow.radii.x, glow.radii.y, zorbel::palette::amber);
}

ZorbelEditor::CubePlacement ZorbelEditor::cubePlacement() const
{
    CubePlacement p;
    p.scale = cubeScale();
    p.rest = p.centre = cubeCentre();

    if (mode != PresentationMode::loading)
    {
        p.centre.y += 9.0f * std::cos (juce::MathConstants<float>::twoPi * bobPhase) - 4.0f;
    }
    else
    {
        const auto shake = zorbel::cube::shakeAt (shakePhase);
        p.centre.y += shake.x * p.scale;
        p.tilt = shake.y * 0.017453292f;
    }

    const auto press = rollButton.isEnabled() && rollButton.isDown() ? 0.97f : 1.0f;
    p.size = p.scale * press;
    return p;
}

std::vector<juce::Rectangle<int>> ZorbelEditor::cubeCover (const CubePlacement& p) const
{
    // Two surface pixels inside the faces' edges, in a few bands: each band cut out of a clip
    // makes everything drawn under that clip a little dearer.
    const auto pixelsPerUnit = std::max (sceneZoom * surfaceScale, 1.0e-3f);
    return zorbel::cube::coveredBands (spinAngle, p.centre, p.size, p.tilt, 2.0f / pixelsPerUnit, 4);
}

void ZorbelEditor::paintMysteryBox (juce::Graphics& g, const CubePlacement& placement, const std::vector<juce::Rectangle<int>>& hidden)
{
    const auto s = placement.scale;
    const auto rest = placement.rest;
    const auto [x, y] = placement.centre;

    const auto toScreen = designToScreen();

    {
        // Neither is drawn where the cube's faces will cover them.
        juce::Graphics::ScopedSaveState behind (g);
        for (const auto& area : hidden)
            g.excludeClipRegion (area);

        // The glow stays where it is and only breathes: its blob is painted at full strength and
        // drawn with the breathing alpha, which scales every colour of its gradient alike. While
        // loading it lies over nothing but ink, which paint() leaves out under it.
        const auto glow = zorbel::palette::amber.withAlpha (0.32f * (0.5f + 0.42f * (0.5f + 0.5f * std::sin (glowPhase)))).getFloatAlpha();
        if (mode == PresentationMode::loading)
            glowLayer.drawOverColour (g, toScreen, glow, zorbel::palette::ink);
        else
            glowLayer.draw (g, toScreen, glow);

        // The shadow only follows the cube up and down: its blob is painted under the cube at
        // rest and drawn moved with it.
        updateBlob (shadowLayer, { x, rest.y + 68.0f * s }, 76.0f * s, 22.0f * s, juce::Colours::black.withAlpha (0.55f));
        shadowLayer.draw (g, toScreen, 1.0f, { 0.0f, y - rest.y });
    }

    paintCube (g, placement.centre, placement.size, spinAngle, placement.tilt);
}

void ZorbelEditor::paintCube (juce::Graphics& g, juce::Point<float> centre, float size, float spin, float tilt)
{
    using namespace zorbel::cube;

    const auto glyphFont = displayFont (72.0f, 0.0f);
    const auto glyphX = 64.0f - textWidth (glyphFont, "?") / 2.0f;

    juce::Path square;
    square.addRoundedRectangle (0.0f, 0.0f, faceSize, faceSize, faceCorner);

    // The tilt turns the cube about its centre; the surface is reached through it.
    const auto tilted = juce::exactlyEqual (tilt, 0.0f) ? juce::AffineTransform() : juce::AffineTransform::rotation (tilt, centre.x, centre.y);
    const juce::ScopedValueSetter<juce::AffineTransform> toSurface (drawingToSurface, tilted.followedBy (drawingToSurface));

    const auto order = paintingOrder (spin);
    std::array<Quad, 6> quads;
    std::array<bool, 6> drawn {}, facing {};
    std::array<std::vector<juce::Point<float>>, 6> solid;
    std::vector<std::vector<juce::Point<float>>> hidden; // what hides the face painted, on the surface

    // Two surface pixels, in design units: inside that much of a face's edges its paint hides
    // whatever lies behind it completely.
    const auto margin = 2.0f / std::max (sceneZoom * surfaceScale, 1.0e-3f);

    for (int face = 0; face < 6; ++face)
    {
        quads[(size_t) face] = projectFace (face, spin, centre, size);
        const auto box = juce::Rectangle<float>::findAreaContainingPoints (quads[(size_t) face].data(), 4);
        drawn[(size_t) face] = box.getWidth() * box.getHeight() >= 4.0f; // else edge-on

        facing[(size_t) face] = facesViewer (quads[(size_t) face]);

        if (drawn[(size_t) face] && facing[(size_t) face])
            solid[(size_t) face] = solidInterior (quads[(size_t) face], margin);
    }

    for (size_t n = 0; n < order.size(); ++n)
    {
        const auto face = order[n];
        const auto& c = quads[(size_t) face];

        if (! drawn[(size_t) face])
            continue;

        juce::Path quad;
        quad.startNewSubPath (c[0]);
        quad.lineTo (c[1]);
        quad.lineTo (c[2]);
        quad.lineTo (c[3]);
        quad.closeSubPath();

        juce::Graphics::ScopedSaveState state (g);

        // Each face is clipped to its own box first, while the clip is still a plain rectangle
        // (before the tilt turns the drawing): every clip region and shape of the face is then made
        // the size of the face rather than of the whole repainted area, several times less memory
        // to build and copy for each of them.
        g.reduceClipRegion (quad.getBoundsTransformed (tilted).getSmallestIntegerContainer().expanded (2));
        if (! tilted.isIdentity())
            g.addTransform (tilted);
        g.reduceClipRegion (quad);

        // A face turned away shows only around the faces painted over it: where those cover
        // completely, it need not be painted at all.
        hidden.clear();
        if (! facing[(size_t) face])
        {
            juce::Path uncovered;
            uncovered.addRectangle (quad.getBounds().expanded (4.0f));
            uncovered.setUsingNonZeroWinding (false);

            for (auto m = n + 1; m < order.size(); ++m)
            {
                const auto& inner = solid[(size_t) order[m]];
                if (inner.size() < 3)
                    continue;

                uncovered.startNewSubPath (inner[0]);
                for (size_t i = 1; i < inner.size(); ++i)
                    uncovered.lineTo (inner[i]);
                uncovered.closeSubPath();

                hidden.push_back (inner);
                for (auto& p : hidden.back())
                    p = p.transformedBy (drawingToSurface);
            }

            if (! hidden.empty())
                g.reduceClipRegion (uncovered);
        }

        const auto toFace = faceTransform (c);
        g.addTransform (toFace);
        g.reduceClipRegion (square);

        // The face's gradient and highlight, worked out for each pixel the face may cover and
        // filled over the face square as the gradients themselves would be: the pixels land on
        // the surface's own, so the fill copies them.
        const auto faceToSurface = toFace.followedBy (drawingToSurface);
        const auto pixels = quad.getBoundsTransformed (drawingToSurface).getSmallestIntegerContainer().expanded (2);
        // Drawn as an image rather than filled as a pattern: a pattern repeats, and working out
        // each pixel's place in the repeat costs more than copying it.
        const auto& shading = shadingRaster.render (face, faceToSurface, pixels, hidden);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.setOpacity (1.0f);
        g.drawImageTransformed (shading, juce::AffineTransform::translation ((float) pixels.getX(), (float) pixels.getY())
                                             .followedBy (faceToSurface.inverted()));

        // The pips and the glyph lie under the face's inset shade, which the shading already
        // holds: each is filled in its colour as the shade leaves it, which is what the shade
        // drawn over them would show. Where the shade's height comes to a few surface pixels the
        // face is seen edge-on, the shade shows no change across it, and the renderer's
        // arithmetic for so steep a gradient overflows: one colour, halfway down, stands for it.
        const auto across = juce::Point<float> (faceToSurface.mat00, faceToSurface.mat10).getDistanceFromOrigin();
        const auto shadeHeight = across > 0.0f ? InsetShade::depth * std::abs (faceToSurface.getDeterminant()) / across : 0.0f;
        const auto fillShaded = [&] (juce::Colour colour)
        {
            const auto gradient = shadedByInset (face, colour);
            if (shadeHeight >= 4.0f)
                g.setGradientFill (gradient);
            else
                g.setColour (gradient.getColourAtPosition (0.5));
        };

        if (face != top && face != bottom)
        {
            // The upper pips lie above the shade.
            const juce::Colour pipColour (0xffe9795b);
            g.setColour (pipColour);
            g.fillEllipse (9.0f, 9.0f, 16.0f, 16.0f);
            g.fillEllipse (103.0f, 9.0f, 16.0f, 16.0f);
            fillShaded (pipColour);
            g.fillEllipse (9.0f, 103.0f, 16.0f, 16.0f);
            g.fillEllipse (103.0f, 103.0f, 16.0f, 16.0f);
        }

        if (face == front || face == back)
        {
            fillShaded (juce::Colour (0xffa0500a).withAlpha (0.35f));
            drawInLineBox (g, "?", glyphFont, glyphX, 28.0f + 4.0f, 72.0f);
            fillShaded (juce::Colour (0xfffffdf6));
            drawInLineBox (g, "?", glyphFont, glyphX, 28.0f, 72.0f);
        }

        const auto rim = face == bottom ? juce::Colours::black.withAlpha (0.12f)
                         : face == right || face == left ? juce::Colours::white.withAlpha (0.13f)
                                                          : juce::Colours::white.withAlpha (0.16f);
        g.setColour (rim);
        g.fillPath (faceRim());
    }
}
