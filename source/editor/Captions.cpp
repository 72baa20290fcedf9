// The caption block under the cube and the confetti burst of a reveal.
#include "editor/PluginEditor.h"

#include "editor/PaintHelpers.h"
#include "editor/Palette.h"

using namespace zorbel::palette;

namespace
{
const juce::String ellipsisText (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
constexpr int confettiPieces = 54;
} // namespace

void ZorbelEditor::paintCaptionBlock (juce::Graphics& g)
{
    const auto centreX = designCanvasSize().x / 2.0f;
    const auto top = captionTop();

    const auto title = mode == PresentationMode::revealing || mode == PresentationMode::shown ? juce::String ("ROLL AGAIN")
                       : mode == PresentationMode::loading ? "ROLLING" + ellipsisText
                                                           : juce::String ("SURPRISE ME");
    const auto titleFont = displayFont (17.0f, 0.2f);
    g.setColour (amber);
    drawInLineBox (g, title, titleFont, centreX - textWidth (titleFont, title) / 2.0f, top, 17.0f);

    const auto centredLine = [&] (const juce::String& text, const juce::Font& font, juce::Colour colour)
    {
        g.setColour (colour);
        drawInLineBox (g, text, font, centreX - textWidth (font, text) / 2.0f, top + 28.0f, 12.5f);
    };

    switch (mode)
    {
        case PresentationMode::idle:
        case PresentationMode::revealing:
            centredLine ("Tap the box to roll", bodyFont (12.5f, 400, 0.0f), hintGrey);
            return;
        case PresentationMode::loading:
            centredLine ("Shaking up the plugin drawer" + ellipsisText, bodyFont (12.5f, 400, 0.0f), hintGrey);
            return;
        case PresentationMode::error:
            centredLine (errorText, bodyFont (12.5f, 500, 0.0f), accentColours[0]);
            return;
        case PresentationMode::shown:
            break;
    }

    // The result line: "YOU GOT", the effect's name and its preset in a pill, centred as one piece.
    const auto s = processorRef.getDisplayState();
    const auto name = s.pluginName.isNotEmpty() ? s.pluginName : juce::String ("Nothing");
    const auto preset = s.presetName.isNotEmpty() ? s.presetName : juce::String ("Default");
    const auto labelFont = bodyFont (9.5f, 500, 0.34f), nameFont = displayFont (19.0f, 0.0f),
               presetFont = bodyFont (11.5f, 500, 0.04f);
    const auto wl = textWidth (labelFont, "YOU GOT"), wn = textWidth (nameFont, name), wp = textWidth (presetFont, preset);

    const auto t = secondsSinceReveal();
    const auto fade = juce::jlimit (0.0f, 1.0f, t / 0.2f);
    const auto accent = pluginAccent().withMultipliedAlpha (fade);

    juce::Graphics::ScopedSaveState state (g);
    if (t < 0.42f)
    {
        const auto pop = zorbel::scene::popScale (t);
        g.addTransform (juce::AffineTransform::scale (pop, pop, centreX, top + 37.0f));
    }

    const auto total = (wl + 12.0f) + wn + 12.0f + (wp + 26.0f);
    const auto x0 = centreX - total / 2.0f;

    g.setColour (hintGrey.withMultipliedAlpha (fade));
    drawInLineBox (g, "YOU GOT", labelFont, x0, top + 32.5f, 9.5f);
    g.setColour (cream.withMultipliedAlpha (fade));
    drawInLineBox (g, name, nameFont, x0 + wl + 12.0f, top + 27.5f, 19.0f);

    const auto pillX = x0 + wl + 12.0f + wn + 12.0f;
    g.setColour (accent);
    g.drawRoundedRectangle (pillX + 0.75f, top + 27.75f, std::max (wp + 24.5f, 0.0f), 19.0f, 10.25f, 1.5f);
    drawInLineBox (g, preset, presetFont, pillX + 13.0f, top + 31.5f, 11.5f);
}

void ZorbelEditor::paintConfetti (juce::Graphics& g)
{
    if (confetti.empty())
        return;

    const auto origin = zorbel::scene::confettiOrigin (layoutState());
    const auto t = secondsSinceReveal();

    for (const auto& piece : confetti)
    {
        const auto pose = zorbel::scene::confettoPose (piece, origin, t);
        if (! pose)
            continue;

        // Clipped to the whole units that hold it while the clip is still a plain rectangle, the
        // piece is filled over its own few pixels rather than over the whole repainted area; an
        // animation tick repaints those units where it was and where it goes.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (pose->bounds.toNearestInt());

        const auto e = pose->eased;
        g.addTransform (juce::AffineTransform::rotation (e * piece.spin, pose->pivot.x, pose->pivot.y)
                            .scaled (1.0f - 0.5f * e, 1.0f - 0.5f * e, pose->pivot.x, pose->pivot.y));
        g.setColour (piece.colour.withAlpha (1.0f - e));

        if (piece.circle)
            g.fillEllipse (pose->shape);
        else
            g.fillRoundedRectangle (pose->shape, 2.0f);
    }
}

void ZorbelEditor::spawnConfetti()
{
    // A generator seeded by the framework: every burst differs.
    juce::Random random;
    spawnConfetti (random);
}

void ZorbelEditor::spawnConfetti (juce::Random& random)
{
    confetti.clear();
    confetti.reserve ((size_t) confettiPieces);

    for (int i = 0; i < confettiPieces; ++i)
    {
        Confetto piece;
        piece.angle = juce::MathConstants<float>::twoPi * random.nextFloat();
        piece.distance = 60.0f + 210.0f * random.nextFloat();
        piece.size = 6.0f + 10.0f * random.nextFloat();
        piece.spin = (720.0f * random.nextFloat() - 360.0f) * 0.017453292f;
        piece.life = 1.0f + 0.7f * random.nextFloat();
        piece.delay = 0.06f * random.nextFloat();
        piece.circle = random.nextFloat() < 0.42f;
        piece.colour = confettiColours[(size_t) i % confettiColours.size()];
        confetti.push_back (piece);
    }
}
