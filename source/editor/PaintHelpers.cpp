#include "editor/PaintHelpers.h"

namespace zorbel::paint
{
float textWidth (const juce::Font& font, const juce::String& text)
{
    auto width = juce::GlyphArrangement::getStringBounds (font, text).getWidth();

    if (const auto kerning = font.getExtraKerningFactor(); ! juce::exactlyEqual (kerning, 0.0f))
        width -= kerning * font.getHeight();

    return width;
}

void drawTextLine (juce::Graphics& g, const juce::String& text, const juce::Font& font, float x, float baseline)
{
    if (text.isEmpty())
        return;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, x, baseline);
    glyphs.draw (g);
}

void drawInLineBox (juce::Graphics& g, const juce::String& text, const juce::Font& font, float x, float top, float h)
{
    drawTextLine (g, text, font, x, top + (h - font.getHeight()) / 2.0f + font.getAscent());
}

PathShadow::PathShadow (const juce::Path& path, int radius, juce::Point<int> offset)
{
    const auto area = (path.getBounds().getSmallestIntegerContainer() + offset).expanded (radius + 1);
    juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics g (mask);
        g.setColour (juce::Colours::white);
        g.fillPath (path, juce::AffineTransform::translation ((float) (offset.x - area.getX()), (float) (offset.y - area.getY())));
    }

    juce::ImageEffects::applySingleChannelBoxBlurEffect (radius, mask, blurred);
    origin = area.getPosition();
}

void PathShadow::draw (juce::Graphics& g, juce::Colour colour) const
{
    if (! blurred.isValid())
        return;

    g.setColour (colour);
    g.drawImageAt (blurred, origin.x, origin.y, true);
}

void fillInsetBottomShadow (juce::Graphics& g, const juce::Path& clip, juce::Rectangle<float> area, float depth,
                            juce::Colour colour)
{
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (clip);
    g.setGradientFill (juce::ColourGradient (colour, area.getX(), area.getBottom(),
                                             colour.withAlpha (0.0f), area.getX(), area.getBottom() - depth, false));
    g.fillRect (juce::Rectangle<float> (area.getX(), area.getBottom() - depth, area.getWidth(), std::max (depth, 0.0f)));
}

juce::ColourGradient angledGradient (juce::Rectangle<float> area, float angle, juce::Colour colour1, juce::Colour colour2)
{
    const auto s = std::sin (angle), c = std::cos (angle);
    const juce::Point<float> direction (s, -c);
    const auto centre = area.getCentre();
    const auto half = (std::abs (area.getWidth() * s) + std::abs (area.getHeight() * c)) / 2.0f;
    const auto from = centre - direction * half, to = centre + direction * half;
    return juce::ColourGradient (colour1, from.x, from.y, colour2, to.x, to.y, false);
}
} // namespace zorbel::paint
