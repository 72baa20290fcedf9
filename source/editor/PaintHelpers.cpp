/*
 * Keeps costly drawing work between paints. TextLines shapes each pair of font and text into a
 * glyph arrangement once, and serves both widths and drawing from that one cache through shaped().
 * PathShadow fills a path into a single-channel mask and blurs it only when the path, radius or
 * offset change, and draws nothing until update has made an image. Two free functions build a
 * shade rising from a bottom edge and a gradient spanning an area at an angle.
 */
#include "editor/PaintHelpers.h"

namespace zorbel::paint
{
namespace
{
/** More lines than a window shows at once, with every size a long name is tried at. */
constexpr size_t mostLines = 256;
} // namespace

const TextLines::Line& TextLines::shaped (const juce::Font& font, const juce::String& text)
{
    // A linear search on exact equality of text and font; the cache never holds more than
    // mostLines entries, so the search stays short.
    for (const auto& line : lines)
        if (line.text == text && line.font == font)
            return line;

    // Clearing everything once full keeps memory bounded. A reference returned earlier must not be
    // kept across calls, because clearing or growing the vector invalidates it.
    if (lines.size() >= mostLines)
        lines.clear();

    Line line { font, text, {}, 0.0f };
    line.glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // The width is the bounding box of every glyph, whitespace included, so trailing spaces count.
    line.width = line.glyphs.getBoundingBox (0, line.glyphs.getNumGlyphs(), true).getWidth();

    // The tracking step after the last character does not count.
    if (const auto kerning = font.getExtraKerningFactor(); ! juce::exactlyEqual (kerning, 0.0f))
        line.width -= kerning * font.getHeight();

    lines.push_back (std::move (line));
    return lines.back();
}

float TextLines::width (const juce::Font& font, const juce::String& text)
{
    return shaped (font, text).width;
}

void TextLines::drawLine (juce::Graphics& g, const juce::String& text, const juce::Font& font, float x, float baseline)
{
    if (text.isEmpty())
        return;

    shaped (font, text).glyphs.draw (g, juce::AffineTransform::translation (x, baseline));
}

void TextLines::drawInLineBox (juce::Graphics& g, const juce::String& text, const juce::Font& font, float x, float top, float h)
{
    // The font's height is centred in the box and the ascent is added to reach the baseline. For
    // example, top 10, h 20, height 14 and ascent 11 give 10 + 3 + 11 = 24.
    drawLine (g, text, font, x, top + (h - font.getHeight()) / 2.0f + font.getAscent());
}

void PathShadow::update (const juce::Path& newPath, int newRadius, juce::Point<int> newOffset)
{
    // Compared exactly with the last inputs; radius starts at -1, so the first update always
    // blurs.
    if (newPath == path && newRadius == radius && newOffset == offset)
        return;

    path = newPath;
    radius = newRadius;
    offset = newOffset;

    // The mask is padded by radius + 1 around the shifted path so the blur has room to spread. For
    // example, bounds (0,0,10,10), offset (2,3) and radius 4 give (-3,-2,20,20).
    const auto area = (path.getBounds().getSmallestIntegerContainer() + offset).expanded (radius + 1);
    juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics g (mask);
        g.setColour (juce::Colours::white);
        // The translation puts the area's top-left corner at the mask's origin.
        g.fillPath (path, juce::AffineTransform::translation ((float) (offset.x - area.getX()), (float) (offset.y - area.getY())));
    }

    juce::ImageEffects::applySingleChannelBoxBlurEffect (radius, mask, blurred);
    // Records where the blurred image's top-left corner sits in the path's coordinates, for draw.
    origin = area.getPosition();
}

void PathShadow::draw (juce::Graphics& g, juce::Colour colour) const
{
    if (! blurred.isValid())
        return;

    // Drawn through a transform, the image becomes a clip of its alpha; outside the image that
    // clip is empty, and confining it to the image spares working it out over the whole area.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (juce::Rectangle<int> (origin.x, origin.y, blurred.getWidth(), blurred.getHeight()).expanded (2));
    g.setColour (colour);
    // Passing true fills the image's alpha with the current colour, so one mask serves any shadow
    // colour.
    g.drawImageAt (blurred, origin.x, origin.y, true);
}

void fillInsetBottomShadow (juce::Graphics& g, juce::Rectangle<float> area, float depth, juce::Colour colour)
{
    g.setGradientFill (juce::ColourGradient (colour, area.getX(), area.getBottom(),
                                             colour.withAlpha (0.0f), area.getX(), area.getBottom() - depth, false));
    // std::max keeps a negative depth from making an inverted rectangle; the gradient runs from
    // full colour at the bottom edge to transparent depth units above it.
    g.fillRect (juce::Rectangle<float> (area.getX(), area.getBottom() - depth, area.getWidth(), std::max (depth, 0.0f)));
}

juce::ColourGradient angledGradient (juce::Rectangle<float> area, float angle, juce::Colour colour1, juce::Colour colour2)
{
    const auto s = std::sin (angle), c = std::cos (angle);
    const juce::Point<float> direction (s, -c);
    const auto centre = area.getCentre();
    // half is half the area's extent projected onto the direction. At angle 0 the direction is
    // (0,-1), half is h/2, and the gradient runs from bottom centre to top centre; at π/2 it runs
    // from the left edge to the right.
    const auto half = (std::abs (area.getWidth() * s) + std::abs (area.getHeight() * c)) / 2.0f;
    const auto from = centre - direction * half, to = centre + direction * half;
    return juce::ColourGradient (colour1, from.x, from.y, colour2, to.x, to.y, false);
}
} // namespace zorbel::paint
