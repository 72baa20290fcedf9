// The smooth part of the dice cube's faces: each face's radial gradient and the top face's
// highlight, as gradients, and worked out pixel by pixel for a face as it lies on the surface.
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

/** The top face's highlight, a soft white blob in face space. */
struct Highlight
{
    static constexpr float x = 47.4f, y = 35.8f, radiusX = 19.2f, radiusY = 12.8f, alpha = 0.55f;
};

/** A face's gradient (and on the top face its highlight) for every pixel of an area of the
    surface, each at the pixel's centre as a gradient fill takes it, from tables of the gradients'
    colours: a fraction of what filling the gradients costs per pixel, for colours within a level
    of theirs (within three on the highlight, which is steeper). */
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
    /** Colours by squared distance from a gradient's centre, in steps of a quarter of a squared
        unit. */
    struct Table
    {
        std::vector<juce::PixelARGB> colours;
        juce::Point<float> centre; // the gradient's centre, in face units

        const juce::PixelARGB& at (float squaredDistance) const;
    };

    static Table makeTable (const juce::ColourGradient&, float radius);
    const Table& faceTable (int face);

    std::array<Table, 4> faceTables;
    Table highlightTable;
    juce::Image scratch;
    std::vector<juce::Range<int>> skipped;
};
} // namespace zorbel::cube
