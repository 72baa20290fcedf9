// A layer of the window kept as an image at the pixel density of the surface it is painted on.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace zorbel::paint
{
/** A layer that does not change from frame to frame, painted once into an image whose pixels are
    the surface's own. The surface a component paints on (a window's backing image, or an image in
    a test) maps the component's coordinates to its pixels by a scale and a whole-pixel offset;
    drawn back through that mapping, the layer is a plain copy of pixels, without resampling, and
    holds what painting it directly would have produced. The layer is painted again only when what
    it was painted for (its area, the surface's scale, and a key of the caller's) changes. */
class LayerCache
{
public:
    /** The surface's pixels per unit of the coordinates g draws in. */
    static float surfaceScale (juce::Graphics& g);

    /** Makes the layer hold `area` at `scale` surface pixels per unit of component coordinates,
        painted for `key`. `area` and the painting are in the coordinates that
        `drawingToComponent` maps to the component's, as in draw(). When any of these differs from
        the last time, the image is cleared and `paintLayer` draws into it. An empty area empties
        the layer. */
    void update (juce::Rectangle<float> area, const juce::AffineTransform& drawingToComponent, float scale,
                 std::vector<float> key, juce::Image::PixelFormat format,
                 const std::function<void (juce::Graphics&)>& paintLayer);

    /** Draws the layer with an opacity. `drawingToComponent` maps the coordinates g draws in to
        the component's: identity when g draws in component coordinates, the scene's transform when
        g draws in design units. A layer that only moves is drawn moved by `shift` (in the
        coordinates g draws in) to the nearest whole surface pixel: still a copy of pixels, half a
        pixel at most from where painting it there would put it. */
    void draw (juce::Graphics& g, const juce::AffineTransform& drawingToComponent = {}, float opacity = 1.0f,
               juce::Point<float> shift = {}) const;

    /** Draws the layer placed by a transform (in the coordinates g draws in), resampled: for a
        layer that grows and shrinks for a moment, where painting it again would cost far more. */
    void drawTransformed (juce::Graphics& g, const juce::AffineTransform& drawingToComponent,
                          const juce::AffineTransform& placement) const;

    /** Draws the layer with an opacity over a plain colour, as an opaque copy of pixels worked
        out here: the colour with as much added as the layer adds to it at that opacity. Nothing
        need be painted under coveredArea() first. For a layer at least as light as the colour in
        every channel (a glow over a darker ground): far cheaper per frame than filling the colour
        and blending the layer over it when the opacity changes every frame. */
    void drawOverColour (juce::Graphics& g, const juce::AffineTransform& drawingToComponent, float opacity,
                         juce::Colour background) const;

    /** Whole units of component coordinates whose every surface pixel the layer holds (empty
        without an image): drawn at full opacity, an opaque layer hides whatever was painted
        there before. */
    juce::Rectangle<int> coveredArea() const;

    /** Forgets the layer: the next update paints it again. */
    void reset();

private:
    juce::Image image;
    juce::Rectangle<int> pixels; // the image's place on the surface, surface pixels
    float scale = 0.0f;
    std::vector<float> key;

    /** Where a destination pixel samples the image: the two nearest pixels along one axis (-1
        where outside the image) and the weight of the second, in 256ths. */
    struct ResampleTap
    {
        int first, second;
        juce::uint32 weight;
    };

    // What the layer adds to drawOverColour's colour at full opacity, and the pixels worked out
    // from it, kept from one frame to the next.
    mutable juce::Image added, composed;
    mutable juce::Colour addedTo;
    mutable int composedLevel = -1; // the opacity, in 256ths, `composed` holds; -1 for none

    // What drawTransformed resamples into, kept from one frame to the next.
    mutable juce::Image resampled;
    mutable std::vector<ResampleTap> columns, rows;
    mutable std::vector<juce::uint32> across;
};
} // namespace zorbel::paint
