// The native scene's layout rules as plain functions: the design canvas and its regions, the
// zoom fitting, the hero block, text legibility, the accent choice, the small timing curves
// the painters share, the confetti's flight and what an animation tick repaints.
// ZorbelEditor's layout members feed them its own state; tests reach them with plain values.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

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
/** How far the faceplate's shadows reach beyond the plate, with a little to spare. */
inline constexpr float faceplateShadowReach = 40.0f;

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

/** The glow behind the cube: an ellipse's centre and radii (x, y), design units. */
struct Glow
{
    juce::Point<float> centre, radii;
    juce::Rectangle<float> bounds() const { return { centre.x - radii.x, centre.y - radii.y, 2.0f * radii.x, 2.0f * radii.y }; }
};
Glow cubeGlow (const LayoutState&);

/** The roll button's bounds, editor pixels: the cube and the caption title under it. */
juce::Rectangle<int> cubeHitBounds (const LayoutState&, juce::Point<int> editorSize);

/** The cube and the captions as an animation tick repaints them, editor pixels (grown by 2 on
    every side). */
juce::Rectangle<int> heroRepaintArea (const LayoutState&, juce::Point<int> editorSize, bool confettiFlying);

/** One piece of a confetti burst. */
struct Confetto
{
    float angle = 0.0f;     // direction of flight, radians, clockwise from pointing right
    float distance = 0.0f;  // flight distance, design units
    float size = 0.0f;      // width, design units
    float spin = 0.0f;      // turn reached at the end of the flight, radians
    float life = 1.0f;      // flight time, seconds
    float delay = 0.0f;     // start after the reveal start, seconds
    bool circle = false;    // else a small bar half as high as wide
    juce::Colour colour;
};

/** Where a piece is drawn at some moment of its flight. */
struct ConfettoPose
{
    juce::Rectangle<float> shape; // the piece before it is turned and shrunk
    juce::Point<float> pivot;     // what it turns and shrinks about
    float eased = 0.0f;           // how far along its flight, 0 to 1
    /** Whole design units that hold the piece however it is turned: the painter draws it within
        them, and a repaint of them covers it. */
    juce::Rectangle<float> bounds;
};

/** Where the confetti fly out from, design units. */
juce::Point<float> confettiOrigin (const LayoutState&);

/** A piece `seconds` after the reveal start; nothing before its start and after its flight. */
std::optional<ConfettoPose> confettoPose (const Confetto&, juce::Point<float> origin, float seconds);

/** The faceplate with its shadows at every scale of its pop, design units. */
juce::Rectangle<float> faceplatePopArea (const LayoutState&);

/** What one animation tick repaints, editor pixels: the hero; the whole of the cube's glow, which
    breathes (the loading cube's reaches past the hero); the faceplate while it pops (in the
    revealing mode); and every piece of confetti where the frame before drew it and where this
    frame draws it, frames being drawn at the given seconds after the reveal start. */
juce::RectangleList<int> tickRepaintRegion (const LayoutState&, juce::Point<int> editorSize, const std::vector<Confetto>&,
                                            float previousFrameSeconds, float frameSeconds);

/** The smallest whole-pixel rectangle holding a design rectangle mapped by a transform. */
juce::Rectangle<int> enclosingPixels (juce::Rectangle<float> designArea, const juce::AffineTransform&);

/** A text size that reads at least 9.5 pixels on screen, but grows to no more than 1.6 times. */
float legibleSize (float size, float zoom);

/** The index into the seven accent colours for an effect; -1 when it has no name. */
int accentIndex (const juce::String& pluginName, const juce::String& manufacturer);

/** The effect's accent colour: one of the seven, or amber for an effect without a name. */
juce::Colour accentColour (const juce::String& pluginName, const juce::String& manufacturer);

/** The faceplate's and the result line's pop: an overshooting ease-out from 0.6 to 1 over 0.42 s. */
float popScale (float secondsSinceReveal);

/** The most popScale gives (a little over 1.04), with a hair to spare. */
inline constexpr float largestPop = 1.0401f;
} // namespace zorbel::scene
