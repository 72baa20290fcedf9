// The faceplate above the hosted editor's slot: a brushed plate with ears and screws, and its
// readout of the effect's initial, the brand, the effect's name, category and preset.
#pragma once

#include "editor/LayerCache.h"
#include "editor/PaintHelpers.h"
#include "editor/SceneText.h"

#include <juce_graphics/juce_graphics.h>

namespace zorbel::scene
{
/** What the faceplate reads: empty texts show their stand-ins. */
struct FaceplateReadout
{
    juce::String pluginName, manufacturer, presetName, detail;
    juce::Colour accent; // the badge's and the category's

    bool operator== (const FaceplateReadout&) const;
    bool operator!= (const FaceplateReadout& other) const { return ! operator== (other); }
};

/** Paints the plate with its shadows and readout once per layout and readout into a layer at the
    surface's pixels, and draws it from there: copied at rest, scaled while it pops. The window
    owns one; every call comes on the message thread, and nothing guards the members. */
class Faceplate
{
public:
    /** The plate at `bounds` (design units, drawn through `toScreen` on a surface of that scale),
        grown by `pop` about its centre; nothing when the clip misses it and its shadows. */
    void paint (juce::Graphics&, juce::Rectangle<float> bounds, float pop, const FaceplateReadout&, const SceneText&,
                const juce::AffineTransform& toScreen, float surfaceScale);

private:
    /** The plate at rest, with its shadows and readout. */
    void draw (juce::Graphics&, juce::Rectangle<float> bounds, const FaceplateReadout&, const SceneText&);
    void drawReadout (juce::Graphics&, juce::Rectangle<float> area, const FaceplateReadout&, const SceneText&);

    /** The plate's two drop shadows and the badge's, blurred again only when their shapes move. */
    paint::PathShadow outerShadow, innerShadow, badgeShadow;
    paint::LayerCache layer;
    /** The readout the layer was painted with. */
    FaceplateReadout painted;
};
} // namespace zorbel::scene
