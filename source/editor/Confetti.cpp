#include "editor/Confetti.h"

#include "editor/Palette.h"

namespace zorbel::scene
{
namespace
{
constexpr int confettiPieces = 54;
} // namespace

std::vector<Confetto> confettiBurst (juce::Random& random)
{
    std::vector<Confetto> burst;
    burst.reserve ((size_t) confettiPieces);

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
        piece.colour = palette::confettiColours[(size_t) i % palette::confettiColours.size()];
        burst.push_back (piece);
    }

    return burst;
}

void paintConfetti (juce::Graphics& g, const std::vector<Confetto>& confetti, juce::Point<float> origin, float seconds)
{
    for (const auto& piece : confetti)
    {
        const auto pose = confettoPose (piece, origin, seconds);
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
} // namespace zorbel::scene
