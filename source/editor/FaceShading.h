// The smooth part of the dice cube's faces: each face's radial gradient, the top face's
// highlight and the shade rising from a face's bottom edge, as gradients, and worked out pixel
// by pixel for a face as it lies on the surface.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace zorbel::cube
{
/** The radial gradient a face is filled with, in face space (a 128-unit square). */
juce::ColourGradient faceGradient (int face);

/** A soft blob's gradient: colour at the centre fading out to nothing at radiusX to the right
    (the blob is this circle, squeezed to its other radius). */
juce::ColourGradient softBlobGradient (juce::Point<float> centre, float radiusX, juce::Colour colour);

/** The shade rising from a face's bottom edge (every face but the bottom one): its colour at the
    edge, fading out `depth` units up. */
struct InsetShade
{
    static constexpr float depth = 50.0f;
    juce::Colour colour; // transparent on the bottom face
};
InsetShade insetShade (int face);

/** The inset shade's linear gradient, in face space. */
juce::ColourGradient insetShadeGradient (int face);

/** A colour as the face's inset shade leaves it at each height of the face: what a fill in that
    gradient draws is what a fill in the colour would show once the shade is drawn over it. */
juce::ColourGradient shadedByInset (int face, juce::Colour colour);

/** The top face's highlight, a soft white blob in face space. */
struct Highlight
{
    static constexpr float x = 47.4f, y = 35.8f, radiusX = 19.2f, radiusY = 12.8f, alpha = 0.55f;
};

/** A face's gradient (and on the top face its highlight), with its inset shade over them, for
    every pixel of an area of the surface, each at the pixel's centre as a gradient fill takes it,
    from tables of the gradients' colours: a fraction of what filling the gradients costs per
    pixel, for colours within two levels of theirs (within three on the highlight, which is
    steeper). */
class ShadingRaster
{
public:
    /** Works out the shading of `face` for the surface pixels `pixels`, the face lying on the
        surface at `faceToSurface`, where `hidden` (convex polygons on the surface, in the same
        pixels) do not hide it. The image returned holds it from its top-left pixel on, for the
        pixels the face's square touches but for those well inside a hiding polygon (the others
        hold whatever they held), and is reused by the next call. */
    const juce::Image& render (int face, const juce::AffineTransform& faceToSurface, juce::Rectangle<int> pixels,
                               const std::vector<std::vector<juce::Point<float>>>& hidden = {});

private:
    /** Colours by squared distance from a gradient's centre, in steps of 1 / `steps` of a
        squared unit. */
    struct Table
    {
        std::vector<juce::PixelARGB> colours;
        float steps = 1.0f;
        juce::Point<float> centre; // the gradient's centre, in face units
        /** The same colours without alpha, for an opaque gradient: small enough to stay in the
            processor's nearest cache while a face is worked out. */
        std::vector<juce::PixelRGB> opaque;

        const juce::PixelARGB& at (float squaredDistance) const;
    };

    static Table makeTable (const juce::ColourGradient&, float radius, float steps);
    const Table& faceTable (int face);

    std::array<Table, 4> faceTables;
    Table highlightTable;
    /** The inset shade's premultiplied colour by height, in steps of 1/8 unit, per face kind. */
    std::array<std::vector<juce::PixelARGB>, 4> shadeTables;
    juce::Image scratch;
    std::vector<juce::Range<int>> skipped;
};
} // namespace zorbel::cube
