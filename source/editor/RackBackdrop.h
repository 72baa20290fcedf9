// The rack photograph behind the scene, between ink bands at the canvas's top and bottom.
#pragma once

#include "editor/LayerCache.h"

#include <juce_graphics/juce_graphics.h>

namespace zorbel::scene
{
/** Scales the photograph once per pixel size of the canvas, and keeps the rows between the ink
    bands as a layer at the surface's pixels. The window owns one; every call comes on the
    message thread, and nothing guards the members. */
class RackBackdrop
{
public:
    /** With the rack photograph built into the plug-in. */
    RackBackdrop();

    /** With a photograph of the caller's; without a valid one the rack area stays ink. */
    explicit RackBackdrop (juce::Image photograph);

    /** Scales the photograph to a canvas (design units) at a zoom, in nine pieces whose corners
        keep their look; only when its pixel size differs from the last one, and not at all under
        16 pixels either way. Forgets the layer when it scales. */
    void rebuild (juce::Point<float> canvas, float zoom);

    /** Makes the layer hold the rows between the ink bands of a canvas drawn through `toScreen`
        on a surface of that scale. */
    void updateLayer (juce::Point<float> canvas, const juce::AffineTransform& toScreen, float surfaceScale);

    /** The rows between the ink bands, as last updated. */
    const paint::LayerCache& layer() const { return rows; }

    /** The photograph as last scaled; invalid before the first rebuild. */
    const juce::Image& scaledPhotograph() const { return scaled; }

    /** Forgets the scaled photograph and the layer: the next rebuild makes them again. */
    void forget();

private:
    void draw (juce::Graphics&, juce::Point<float> canvas) const;

    juce::Image photograph, scaled;
    paint::LayerCache rows;
};
} // namespace zorbel::scene
