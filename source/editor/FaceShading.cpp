#include "editor/FaceShading.h"

#include "editor/DiceCube.h"

#include <algorithm>
#include <limits>

namespace zorbel::cube
{
juce::ColourGradient faceGradient (int face)
{
    struct Look
    {
        float centreY;
        juce::Colour inner;
        float stop;
        juce::Colour middle;
        juce::Colour outer;
    };

    const auto look = [face]() -> Look
    {
        switch (face)
        {
            case top:    return { 64.0f, juce::Colour (0xfffee28a), 0.6f, juce::Colour (0xfff8c948), juce::Colour (0xffeeb52e) };
            case bottom: return { 64.0f, juce::Colour (0xffd9971c), -1.0f, {}, juce::Colour (0xffc07e12) };
            case right:
            case left:   return { 53.76f, juce::Colour (0xfff6c23e), 0.55f, juce::Colour (0xffeba61c), juce::Colour (0xffd98713) };
            default:     return { 53.76f, juce::Colour (0xfffcd658), 0.52f, juce::Colour (0xfff4b21e), juce::Colour (0xffe4941a) };
        }
    }();

    juce::ColourGradient gradient (look.inner, 64.0f, look.centreY, look.outer, 64.0f + 98.0f, look.centreY, true);
    if (look.stop > 0.0f)
        gradient.addColour (look.stop, look.middle);
    return gradient;
}

juce::ColourGradient softBlobGradient (juce::Point<float> centre, float radiusX, juce::Colour colour)
{
    juce::ColourGradient gradient (colour, centre.x, centre.y, colour.withAlpha (0.0f), centre.x + radiusX, centre.y, true);
    gradient.addColour (0.35, colour.withMultipliedAlpha (0.76f));
    gradient.addColour (0.58, colour.withMultipliedAlpha (0.42f));
    gradient.addColour (0.78, colour.withMultipliedAlpha (0.16f));
    gradient.addColour (0.91, colour.withMultipliedAlpha (0.05f));
    return gradient;
}

//==============================================================================
namespace
{
constexpr float stepsPerSquaredUnit = 4.0f;

/** Entries of the fine table of a gradient's colours by distance that the squared-distance
    table is read from. */
constexpr int colourSteps = 1024;

int shadingIndex (int face)
{
    return face == front || face == back ? 0 : face == right || face == left ? 1 : face == top ? 2 : 3;
}

/** Where the line at height y runs inside a convex polygon; empty where it misses it. */
template <typename Polygon>
juce::Range<float> crossing (const Polygon& polygon, float y)
{
    auto left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();

    for (size_t i = 0; i < polygon.size(); ++i)
    {
        const auto a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        if (juce::exactlyEqual (a.y, b.y) || y < std::min (a.y, b.y) || y > std::max (a.y, b.y))
            continue;

        const auto x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
        left = std::min (left, x);
        right = std::max (right, x);
    }

    return left <= right ? juce::Range<float> (left, right) : juce::Range<float>();
}

/** The columns, [first, last) within width, that a convex polygon touches in the row of pixels
    from y to y + 1, with a column to spare on either side: between its crossings of the row's
    top and bottom and its corners within the row. */
template <typename Polygon>
juce::Range<int> columnsTouched (const Polygon& polygon, float y, int width)
{
    auto left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();
    const auto include = [&] (float x)
    {
        left = std::min (left, x);
        right = std::max (right, x);
    };

    for (const auto at : { y, y + 1.0f })
        if (const auto line = crossing (polygon, at); ! line.isEmpty())
        {
            include (line.getStart());
            include (line.getEnd());
        }

    for (const auto& corner : polygon)
        if (corner.y >= y && corner.y <= y + 1.0f)
            include (corner.x);

    if (left > right)
        return {};

    return juce::Range<int> (0, width).getIntersectionWith ({ (int) std::floor (left) - 1, (int) std::ceil (right) + 1 });
}

/** The columns of the row of pixels from y to y + 1 that lie inside a convex polygon with a
    column to spare on either side. The polygon being convex, its sides come furthest in at the
    row's top or bottom. */
juce::Range<int> columnsInside (const std::vector<juce::Point<float>>& polygon, float y)
{
    const auto top = crossing (polygon, y), bottom = crossing (polygon, y + 1.0f);
    if (top.isEmpty() || bottom.isEmpty())
        return {};

    const auto first = (int) std::ceil (std::max (top.getStart(), bottom.getStart())) + 1;
    const auto last = (int) std::floor (std::min (top.getEnd(), bottom.getEnd())) - 1;
    return first < last ? juce::Range<int> (first, last) : juce::Range<int>();
}
} // namespace

ShadingRaster::Table ShadingRaster::makeTable (const juce::ColourGradient& gradient, float radius)
{
    std::vector<juce::PixelARGB> byDistance ((size_t) colourSteps);
    gradient.createLookupTable (byDistance.data(), colourSteps);

    Table table;
    table.colours.resize ((size_t) (radius * radius * stepsPerSquaredUnit) + 2);

    for (size_t i = 0; i < table.colours.size(); ++i)
    {
        const auto distance = std::sqrt ((float) i / stepsPerSquaredUnit);
        const auto step = juce::jmin (colourSteps - 1, juce::roundToInt (distance / radius * (float) (colourSteps - 1)));
        table.colours[i] = byDistance[(size_t) step];
    }

    return table;
}

const juce::PixelARGB& ShadingRaster::Table::at (float squaredDistance) const
{
    // Beyond the table (and for a face so thin that its distances overflow) the outer colour.
    const auto step = squaredDistance * stepsPerSquaredUnit + 0.5f;
    return step < (float) (colours.size() - 1) ? colours[(size_t) step] : colours.back();
}

const ShadingRaster::Table& ShadingRaster::faceTable (int face)
{
    auto& table = faceTables[(size_t) shadingIndex (face)];
    if (table.colours.empty())
    {
        const auto gradient = faceGradient (face);
        table = makeTable (gradient, gradient.point1.getDistanceFrom (gradient.point2));
        table.centre = gradient.point1;
    }
    return table;
}

const juce::Image& ShadingRaster::render (int face, const juce::AffineTransform& faceToSurface, juce::Rectangle<int> pixels,
                                          const std::vector<std::vector<juce::Point<float>>>& hidden)
{
    const auto width = std::max (pixels.getWidth(), 1), height = std::max (pixels.getHeight(), 1);

    // (An image not made yet measures 0 by 0.)
    if (scratch.getWidth() < width || scratch.getHeight() < height)
        scratch = juce::Image (juce::Image::RGB, std::max (width, scratch.getWidth()), std::max (height, scratch.getHeight()), false);

    const auto& colours = faceTable (face);
    const auto centre = colours.centre;
    const auto toFace = faceToSurface.inverted();

    if (face == top && highlightTable.colours.empty())
        highlightTable = makeTable (softBlobGradient ({}, Highlight::radiusX, juce::Colours::white.withAlpha (Highlight::alpha)),
                                    Highlight::radiusX);

    // The highlight is a circle squeezed vertically: distances within it are measured with its
    // vertical axis stretched back.
    const auto stretch = Highlight::radiusX / Highlight::radiusY;
    const auto highlightLimit = Highlight::radiusX * Highlight::radiusX;

    {
        const juce::Image::BitmapData data (scratch, 0, 0, width, height, juce::Image::BitmapData::writeOnly);

        // Only the pixels the face's square touches are worked out, and not those well inside
        // what hides the face: the fill never reads them.
        std::array<juce::Point<float>, 4> square { { { 0.0f, 0.0f }, { faceSize, 0.0f }, { faceSize, faceSize }, { 0.0f, faceSize } } };
        for (auto& corner : square)
            corner = corner.transformedBy (faceToSurface) - pixels.getPosition().toFloat();

        for (int row = 0; row < height; ++row)
        {
            auto* pixel = reinterpret_cast<juce::PixelRGB*> (data.getLinePointer (row));
            const auto y = (float) (pixels.getY() + row) + 0.5f;

            const auto shade = [&] (int first, int end)
            {
                // Face coordinates of the first pixel centre, and their steps from pixel to pixel.
                const auto start = juce::Point<float> ((float) (pixels.getX() + first) + 0.5f, y).transformedBy (toFace);

                auto u = start.x - centre.x, v = start.y - centre.y;
                for (auto i = first; i < end; ++i, u += toFace.mat00, v += toFace.mat10)
                    pixel[i].set (colours.at (u * u + v * v));

                if (face == top)
                {
                    auto hu = start.x - Highlight::x, hv = (start.y - Highlight::y) * stretch;
                    const auto du = toFace.mat00, dv = toFace.mat10 * stretch;

                    for (auto i = first; i < end; ++i, hu += du, hv += dv)
                        if (const auto squared = hu * hu + hv * hv; squared < highlightLimit)
                            pixel[i].blend (highlightTable.at (squared));
                }
            };

            skipped.clear();
            for (const auto& polygon : hidden)
                if (const auto inside = columnsInside (polygon, (float) (pixels.getY() + row)); ! inside.isEmpty())
                    skipped.push_back (inside - pixels.getX());
            std::sort (skipped.begin(), skipped.end(), [] (juce::Range<int> a, juce::Range<int> b) { return a.getStart() < b.getStart(); });

            const auto columns = columnsTouched (square, (float) row, width);
            auto next = columns.getStart();
            for (const auto& skip : skipped)
            {
                shade (next, std::min (skip.getStart(), columns.getEnd()));
                next = std::max (next, skip.getEnd());
            }
            shade (next, columns.getEnd());
        }
    }

    return scratch;
}
} // namespace zorbel::cube
