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

InsetShade insetShade (int face)
{
    const juce::Colour shade (0xff964e00);
    return { face == bottom ? shade.withAlpha (0.0f) : shade.withAlpha (face == right || face == left ? 0.34f : 0.30f) };
}

juce::ColourGradient insetShadeGradient (int face)
{
    const auto colour = insetShade (face).colour;
    return juce::ColourGradient (colour, 0.0f, faceSize, colour.withAlpha (0.0f), 0.0f, faceSize - InsetShade::depth, false);
}

juce::ColourGradient shadedByInset (int face, juce::Colour colour)
{
    // Drawn over a colour, the shade at alpha a leaves (1 - a) of it and adds a of its own: along
    // the face's height that is a straight line from the colour, where the shade starts, to the
    // colour at the shade's full strength at the bottom edge. Interpolated unpremultiplied, as a
    // gradient fill does, with the colour's own alpha kept.
    const auto shade = insetShade (face).colour;
    const auto full = colour.withAlpha (1.0f).interpolatedWith (shade.withAlpha (1.0f), shade.getFloatAlpha())
                                             .withAlpha (colour.getFloatAlpha());
    return juce::ColourGradient (colour, 0.0f, faceSize - InsetShade::depth, full, 0.0f, faceSize, false);
}

//==============================================================================
namespace
{
/** Steps per squared unit of the tables: a face's gradient changes slowly enough for whole
    squared units, the highlight is steeper. */
constexpr float faceSteps = 1.0f, highlightSteps = 4.0f;
constexpr float shadeStepsPerUnit = 8.0f;

/** Entries of the fine table of a gradient's colours by distance that the squared-distance
    table is read from. */
constexpr int colourSteps = 1024;

int shadingIndex (int face)
{
    return face == front || face == back ? 0 : face == right || face == left ? 1 : face == top ? 2 : 3;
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

ShadingRaster::Table ShadingRaster::makeTable (const juce::ColourGradient& gradient, float radius, float steps)
{
    std::vector<juce::PixelARGB> byDistance ((size_t) colourSteps);
    gradient.createLookupTable (byDistance.data(), colourSteps);

    Table table;
    table.steps = steps;
    table.colours.resize ((size_t) (radius * radius * steps) + 2);

    for (size_t i = 0; i < table.colours.size(); ++i)
    {
        const auto distance = std::sqrt ((float) i / steps);
        const auto step = juce::jmin (colourSteps - 1, juce::roundToInt (distance / radius * (float) (colourSteps - 1)));
        table.colours[i] = byDistance[(size_t) step];
    }

    return table;
}

const juce::PixelARGB& ShadingRaster::Table::at (float squaredDistance) const
{
    // Beyond the table (and for a face so thin that its distances overflow) the outer colour.
    const auto step = squaredDistance * steps + 0.5f;
    return step < (float) (colours.size() - 1) ? colours[(size_t) (int) step] : colours.back();
}

const ShadingRaster::Table& ShadingRaster::faceTable (int face)
{
    auto& table = faceTables[(size_t) shadingIndex (face)];
    if (table.colours.empty())
    {
        const auto gradient = faceGradient (face);
        table = makeTable (gradient, gradient.point1.getDistanceFrom (gradient.point2), faceSteps);
        table.centre = gradient.point1;

        for (const auto& colour : table.colours)
        {
            juce::PixelRGB pixel;
            pixel.set (colour);
            table.opaque.push_back (pixel);
        }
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

    // The inset shade by height, premultiplied, from the bottom edge up to where it ends.
    auto& insetShades = shadeTables[(size_t) shadingIndex (face)];
    if (face != bottom && insetShades.empty())
    {
        const auto gradient = insetShadeGradient (face);
        std::vector<juce::PixelARGB> byHeight ((size_t) colourSteps);
        gradient.createLookupTable (byHeight.data(), colourSteps);

        insetShades.resize ((size_t) (InsetShade::depth * shadeStepsPerUnit) + 1);
        for (size_t i = 0; i < insetShades.size(); ++i)
        {
            // Entry i lies i / 8 units above the bottom edge; the gradient runs from that edge up.
            const auto along = (float) i / shadeStepsPerUnit / InsetShade::depth;
            insetShades[i] = byHeight[(size_t) juce::jlimit (0, colourSteps - 1, juce::roundToInt (along * (float) (colourSteps - 1)))];
        }
    }

    if (face == top && highlightTable.colours.empty())
        highlightTable = makeTable (softBlobGradient ({}, Highlight::radiusX, juce::Colours::white.withAlpha (Highlight::alpha)),
                                    Highlight::radiusX, highlightSteps);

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
                if (end <= first)
                    return;

                // Face coordinates of the first pixel centre, and their steps from pixel to pixel.
                const auto start = juce::Point<float> ((float) (pixels.getX() + first) + 0.5f, y).transformedBy (toFace);
                const auto du = toFace.mat00, dv = toFace.mat10;

                // Where along the run a quantity that starts at `from` and grows by `step` per
                // pixel lies in [low, high): a range of pixel indices.
                const auto runWhere = [first, end] (float from, float step, float low, float high)
                {
                    if (juce::exactlyEqual (step, 0.0f))
                        return from >= low && from < high ? juce::Range<int> (first, end) : juce::Range<int>();

                    auto a = (low - from) / step, b = (high - from) / step;
                    if (a > b)
                        std::swap (a, b);
                    return juce::Range<int> (first, end).getIntersectionWith ({ first + (int) std::floor (a), first + (int) std::ceil (b) + 1 });
                };

                // The face's gradient by squared distance from its centre; where the inset shade
                // lies, with the shade over it in the same pass.
                const auto above = (faceSize - start.y) * shadeStepsPerUnit, rise = -dv * shadeStepsPerUnit;
                const auto lastShade = (float) insetShades.size() - 1.0f;
                const auto band = insetShades.empty() ? juce::Range<int>() : runWhere (above, rise, 0.0f, lastShade);

                const auto* table = colours.opaque.data();
                const auto lastEntry = (float) (colours.opaque.size() - 1);
                const auto plain = [&] (int from, int to)
                {
                    if (to <= from)
                        return;

                    auto u = start.x - centre.x + (float) (from - first) * du, v = start.y - centre.y + (float) (from - first) * dv;
                    for (auto i = from; i < to; ++i, u += du, v += dv)
                        pixel[i] = table[(int) std::min ((u * u + v * v) * faceSteps + 0.5f, lastEntry)];
                };

                plain (first, band.isEmpty() ? end : band.getStart());

                // Stepped along the run as plain() does, the height with them.
                const auto bandStart = (float) (band.getStart() - first);
                auto u = start.x - centre.x + bandStart * du, v = start.y - centre.y + bandStart * dv;
                auto at = above + bandStart * rise;
                for (auto i = band.getStart(); i < band.getEnd(); ++i, u += du, v += dv, at += rise)
                {
                    const auto base = table[(int) std::min ((u * u + v * v) * faceSteps + 0.5f, lastEntry)];
                    if (! (at >= 0.0f && at < lastShade))
                    {
                        pixel[i] = base;
                        continue;
                    }

                    // Over the gradient's opaque colour: the shade's premultiplied colour and what
                    // its alpha leaves of the colour, as a blend does.
                    const auto& over = insetShades[(size_t) (int) (at + 0.5f)];
                    const auto keep = 256u - over.getAlpha();
                    pixel[i].setARGB (255, (juce::uint8) (over.getRed() + ((base.getRed() * keep) >> 8)),
                                      (juce::uint8) (over.getGreen() + ((base.getGreen() * keep) >> 8)),
                                      (juce::uint8) (over.getBlue() + ((base.getBlue() * keep) >> 8)));
                }

                if (! band.isEmpty())
                    plain (band.getEnd(), end);

                // (The top face's highlight lies well above its inset shade: which goes on first
                // makes no difference.)
                if (face == top)
                {
                    // Only the pixels inside the highlight's ellipse: where the squared distance,
                    // a quadratic along the run, is below its limit.
                    const auto hu = start.x - Highlight::x, hv = (start.y - Highlight::y) * stretch;
                    const auto dhv = dv * stretch;
                    const auto qa = du * du + dhv * dhv, qb = 2.0f * (hu * du + hv * dhv), qc = hu * hu + hv * hv - highlightLimit;
                    const auto discriminant = qb * qb - 4.0f * qa * qc;

                    if (qa > 0.0f && discriminant > 0.0f)
                    {
                        const auto root = std::sqrt (discriminant);
                        const auto inside = juce::Range<int> (first, end).getIntersectionWith ({ first + (int) std::floor ((-qb - root) / (2.0f * qa)),
                                                                                                 first + (int) std::ceil ((-qb + root) / (2.0f * qa)) + 1 });
                        for (auto i = inside.getStart(); i < inside.getEnd(); ++i)
                        {
                            const auto k = (float) (i - first);
                            const auto a = hu + k * du, b = hv + k * dhv;
                            if (const auto squared = a * a + b * b; squared < highlightLimit)
                                pixel[i].blend (highlightTable.at (squared));
                        }
                    }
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
