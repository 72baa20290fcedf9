// The native scene's text: its four built-in typefaces, the fonts the painters ask for in design
// units, and the window's shaped lines they are drawn through.
#pragma once

#include "editor/PaintHelpers.h"

#include <juce_graphics/juce_graphics.h>

namespace zorbel::scene
{
/** The window's typefaces, made from the fonts built into the plug-in. Made and read on the
    message thread; nothing changes them once made. */
struct Typefaces
{
    juce::Typeface::Ptr display, regular, medium, bold;

    static Typefaces builtIn();
};

/** The fonts and the text drawing of one paint, at the scene's zoom: sizes are design units,
    grown where they would read too small on screen (legibleSize). A painter gets one for the
    paint it draws; it refers to the window's typefaces and shaped lines, which outlive it.
    Message thread only; nothing guards it. */
class SceneText
{
public:
    SceneText (const Typefaces&, float zoom, paint::TextLines&);

    /** The display face, its letters spread by tracking times the height. */
    juce::Font displayFont (float size, float tracking) const;

    /** The body face of a weight (bold from 700, medium from 500, else regular). */
    juce::Font bodyFont (float size, int weight, float tracking) const;

    /** A line's width, as TextLines::width. */
    float width (const juce::Font&, const juce::String&) const;

    /** As TextLines::drawInLineBox. */
    void drawInLineBox (juce::Graphics&, const juce::String& text, const juce::Font&, float x, float top, float h) const;

private:
    const Typefaces& faces;
    float zoom;
    paint::TextLines& lines;
};
} // namespace zorbel::scene
