// The native scene's layout rules as plain functions: the design canvas and its regions, the
// zoom fitting, the hero block, text legibility, the accent choice, and the small timing curves
// the painters share. ZorbelEditor's layout members feed them its own state; tests reach them
// with plain values.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zorbel::scene
{
/** How the window presents the processor's display state. */
enum class PresentationMode
{
    idle = 0,
    loading = 1,
    revealing = 2,
    shown = 3,
    error = 4
};

/** What the layout depends on. Sizes of the hosted editor are screen pixels; the frozen canvas is
    in design units. */
struct LayoutState
{
    float zoom = 1.0f;
    bool canvasFrozen = false;
    juce::Point<float> frozenCanvasSize;
    juce::Point<int> hostedSize;
    PresentationMode mode = PresentationMode::idle;
};

inline constexpr float emptyCanvasWidth = 960.0f, emptyCanvasHeight = 786.0f;
inline constexpr float slotLeft = 148.0f, slotTop = 332.0f, spaceBelowSlot = 186.0f;
inline constexpr float minimumSlotWidth = 664.0f, emptySlotHeight = 268.0f;
inline constexpr float slotExtraWidth = 88.0f, slotExtraHeight = 112.0f;
inline constexpr float faceplateHeight = 96.0f, hostedTop = 444.0f;
inline constexpr float zoomDivisorFloor = 0.05f, maximumZoom = 1.0f, minimumZoom = 0.3f;
inline constexpr int displayMarginX = 40, displayMarginY = 110, fittingPasses = 8;
inline constexpr float cubeEdge = 128.0f;

/** The zoom as a divisor of pixel sizes: never below 0.05. */
float divisorZoom (float zoom);

bool hasHostedSize (const LayoutState&);

/** The design canvas (width, height) for a zoom. */
juce::Point<float> canvasSizeForZoom (const LayoutState&, float zoom);

/** The slot below the faceplate, in which the hosted editor sits, for a zoom. */
juce::Rectangle<float> slotBoundsForZoom (const LayoutState&, float zoom);

juce::Rectangle<float> faceplateBounds (const LayoutState&);
juce::Rectangle<float> hostedBounds (const LayoutState&);

/** Design units to the pixels of an editor of the given size: the scaled canvas is centred. */
juce::AffineTransform designToScreen (const LayoutState&, juce::Point<int> editorSize);

/** The zoom, from 1 down to no less than 0.3, at which the window fits a display user area of
    whole logical pixels: at most eight passes, each fitting the canvas of the previous zoom. */
float fitZoom (const LayoutState&, juce::Rectangle<int> userArea);

/** A user area reduced to the whole pixels inside it. */
juce::Rectangle<int> wholePixelsInside (juce::Rectangle<float> area);

float cubeScale (const LayoutState&);
float heroBlockHeight (const LayoutState&);
float heroTop (const LayoutState&);
float captionTop (const LayoutState&);
juce::Point<float> cubeCentre (const LayoutState&);

/** The roll button's bounds, editor pixels: the cube and the caption title under it. */
juce::Rectangle<int> cubeHitBounds (const LayoutState&, juce::Point<int> editorSize);

/** The area one animation tick repaints, editor pixels (grown by 2 on every side). */
juce::Rectangle<int> heroRepaintArea (const LayoutState&, juce::Point<int> editorSize, bool confettiFlying);

/** The smallest whole-pixel rectangle holding a design rectangle mapped by a transform. */
juce::Rectangle<int> enclosingPixels (juce::Rectangle<float> designArea, const juce::AffineTransform&);

/** A text size that reads at least 9.5 pixels on screen, but grows to no more than 1.6 times. */
float legibleSize (float size, float zoom);

/** The index into the seven accent colours for an effect; -1 when it has no name. */
int accentIndex (const juce::String& pluginName, const juce::String& manufacturer);

/** The faceplate's and the result line's pop: an overshooting ease-out from 0.6 to 1 over 0.42 s. */
float popScale (float secondsSinceReveal);
} // namespace zorbel::scene
