// Small drawing rules that the rack, the faceplate, the cube and the captions share.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace zorbel::paint
{
/** Lines of text shaped once and kept between paints. Shaping a line costs more than drawing it:
    the renderer keeps its glyphs as images of their own. One window owns one; it forgets every
    line once it holds more than a window shows. */
class TextLines
{
public:
    /** The width of a line of text, without the tracking step after its last character. */
    float width (const juce::Font&, const juce::String&);

    /** Draws one line of text with its baseline at y, in the current colour; nothing when empty. */
    void drawLine (juce::Graphics&, const juce::String& text, const juce::Font&, float x, float baseline);

    /** Draws one line of text whose font height is centred in a box of height h starting at top. */
    void drawInLineBox (juce::Graphics&, const juce::String& text, const juce::Font&, float x, float top, float h);

private:
    struct Line
    {
        juce::Font font;
        juce::String text;
        juce::GlyphArrangement glyphs;
        float width;
    };

    const Line& shaped (const juce::Font&, const juce::String&);

    std::vector<Line> lines;
};

/** A drop shadow of a path, blurred once and drawn as often as needed: what
    juce::DropShadow::drawForPath draws, without blurring again at every paint. */
class PathShadow
{
public:
    /** Makes the shadow that of this path, blurred by `radius` and moved by `offset`: blurred
        again only when one of them differs from the last time. */
    void update (const juce::Path&, int radius, juce::Point<int> offset);

    void draw (juce::Graphics&, juce::Colour) const;

private:
    juce::Path path;
    int radius = -1;
    juce::Point<int> offset;

    juce::Image blurred;
    juce::Point<int> origin;
};

/** A shade rising from the bottom edge of area, depth units high, within the current clip
    (the shape it shades, as a rule). */
void fillInsetBottomShadow (juce::Graphics&, juce::Rectangle<float> area, float depth, juce::Colour colour);

/** A linear gradient across area at an angle (radians, clockwise from straight up) that spans
    exactly the area's extent along that direction. */
juce::ColourGradient angledGradient (juce::Rectangle<float> area, float angle, juce::Colour colour1, juce::Colour colour2);
} // namespace zorbel::paint
