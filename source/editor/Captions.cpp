/*
 * Paints the caption block and the failed-slot words. The block's title is chosen by the
 * presentation mode, and one centred line goes under it: a hint, the error text, or the result
 * line. The result line lays out its label, name and preset pill as one centred row. It fades in
 * over the first 0.2 s after the reveal and is scaled by popScale while t < 0.42 s.
 */
#include "editor/Captions.h"

#include "editor/Palette.h"

namespace zorbel::scene
{
using namespace palette;

namespace
{
const juce::String ellipsisText (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

/** "YOU GOT", the effect's name and its preset in a pill, centred as one piece; it fades in and
    pops as the reveal begins. */
void paintResultLine (juce::Graphics& g, const CaptionBlock& block, const SceneText& text)
{
    const auto centreX = block.centreX, top = block.top;
    const auto name = block.pluginName.isNotEmpty() ? block.pluginName : juce::String ("Nothing");
    const auto preset = block.presetName.isNotEmpty() ? block.presetName : juce::String ("Default");
    const auto labelFont = text.bodyFont (9.5f, 500, 0.34f), nameFont = text.displayFont (19.0f, 0.0f),
               presetFont = text.bodyFont (11.5f, 500, 0.04f);
    const auto wl = text.width (labelFont, "YOU GOT"), wn = text.width (nameFont, name), wp = text.width (presetFont, preset);

    const auto t = block.secondsSinceReveal;
    // The fade runs linearly from 0 to 1 over 0.2 s; at t = 0.1 it is 0.5.
    const auto fade = juce::jlimit (0.0f, 1.0f, t / 0.2f);
    const auto accent = block.accent.withMultipliedAlpha (fade);

    juce::Graphics::ScopedSaveState state (g);
    // The pop scale is applied about a point on the row, centreX and top + 37, and only until 0.42
    // s after the reveal.
    if (t < 0.42f)
    {
        const auto pop = popScale (t);
        g.addTransform (juce::AffineTransform::scale (pop, pop, centreX, top + 37.0f));
    }

    // The row is the label plus a 12-unit gap, the name plus a 12-unit gap, and the pill (preset
    // width plus 26). With widths 50, 100 and 40 the total is 62 + 112 + 66 = 240, so x0 = centreX
    // - 120.
    const auto total = (wl + 12.0f) + wn + 12.0f + (wp + 26.0f);
    const auto x0 = centreX - total / 2.0f;

    g.setColour (hintGrey.withMultipliedAlpha (fade));
    text.drawInLineBox (g, "YOU GOT", labelFont, x0, top + 32.5f, 9.5f);
    g.setColour (cream.withMultipliedAlpha (fade));
    text.drawInLineBox (g, name, nameFont, x0 + wl + 12.0f, top + 27.5f, 19.0f);

    const auto pillX = x0 + wl + 12.0f + wn + 12.0f;
    g.setColour (accent);
    // The outline is inset by half its 1.5 stroke, so its outer edge spans pillX .. pillX + wp +
    // 26.
    g.drawRoundedRectangle (pillX + 0.75f, top + 27.75f, std::max (wp + 24.5f, 0.0f), 19.0f, 10.25f, 1.5f);
    // The preset starts 13 units in, which leaves equal room on both sides of the pill.
    text.drawInLineBox (g, preset, presetFont, pillX + 13.0f, top + 31.5f, 11.5f);
}
} // namespace

void paintCaptionBlock (juce::Graphics& g, const CaptionBlock& block, const SceneText& text)
{
    const auto centreX = block.centreX, top = block.top;
    const auto mode = block.mode;

    // Revealing shares the "ROLL AGAIN" title with shown, but it keeps the idle hint under it.
    const auto title = mode == PresentationMode::revealing || mode == PresentationMode::shown ? juce::String ("ROLL AGAIN")
                       : mode == PresentationMode::loading ? "ROLLING" + ellipsisText
                                                           : juce::String ("SURPRISE ME");
    const auto titleFont = text.displayFont (17.0f, 0.2f);
    g.setColour (amber);
    text.drawInLineBox (g, title, titleFont, centreX - text.width (titleFont, title) / 2.0f, top, 17.0f);

    const auto centredLine = [&] (const juce::String& line, const juce::Font& font, juce::Colour colour)
    {
        g.setColour (colour);
        text.drawInLineBox (g, line, font, centreX - text.width (font, line) / 2.0f, top + 28.0f, 12.5f);
    };

    switch (mode)
    {
        case PresentationMode::idle:
        case PresentationMode::revealing:
            centredLine ("Tap the box to roll", text.bodyFont (12.5f, 400, 0.0f), hintGrey);
            return;
        case PresentationMode::loading:
            centredLine ("Shaking up the plugin drawer" + ellipsisText, text.bodyFont (12.5f, 400, 0.0f), hintGrey);
            return;
        case PresentationMode::error:
            centredLine (block.errorText, text.bodyFont (12.5f, 500, 0.0f), accentColours[0]);
            return;
        case PresentationMode::shown:
            paintResultLine (g, block, text);
            return;
    }
}

void paintSlotWords (juce::Graphics& g, juce::Rectangle<float> slot, const juce::String& words, const SceneText& text)
{
    // Below the faceplate, where the effect's editor would be.
    const auto area = juce::Rectangle<float> (slot.getX(), hostedTop, slot.getWidth(), slot.getBottom() - hostedTop).reduced (24.0f, 12.0f);
    g.setColour (ink.withAlpha (0.88f));
    g.fillRoundedRectangle (area, 10.0f);

    // The words split at the first newline. Without one, the whole text becomes the title and the
    // reason is empty.
    const auto title = words.upToFirstOccurrenceOf ("\n", false, false);
    const auto reason = words.fromFirstOccurrenceOf ("\n", false, false);
    auto lines = area.reduced (18.0f, 14.0f);

    g.setColour (accentColours[0]);
    g.setFont (text.bodyFont (13.0f, 500, 0.0f));
    // The title is fitted on one line in a 24-unit strip. The reason fills the rest of the area,
    // on up to four lines.
    g.drawFittedText (title, lines.removeFromTop (24.0f).toNearestInt(), juce::Justification::centred, 1);

    g.setColour (cream);
    g.setFont (text.bodyFont (12.0f, 400, 0.0f));
    g.drawFittedText (reason, lines.toNearestInt(), juce::Justification::centredTop, 4);
}
} // namespace zorbel::scene
