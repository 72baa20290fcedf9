// A cached layer drawn over a colour: what it draws at one opacity after another, and after it
// is painted again, is what a fresh layer draws.
#include <gtest/gtest.h>

#include "editor/LayerCache.h"

namespace
{
using zorbel::paint::LayerCache;

const juce::Colour ground (0xff101418);

void updateBlob (LayerCache& layer, juce::Colour colour)
{
    layer.update ({ 0.0f, 0.0f, 40.0f, 30.0f }, {}, 1.0f, { (float) colour.getARGB() }, juce::Image::ARGB,
                  [colour] (juce::Graphics& g)
                  {
                      g.setGradientFill (juce::ColourGradient (colour, 20.0f, 15.0f, colour.withAlpha (0.0f), 40.0f, 15.0f, true));
                      g.fillEllipse (0.0f, 0.0f, 40.0f, 30.0f);
                  });
}

juce::Image drawn (const LayerCache& layer, float opacity)
{
    juce::Image image (juce::Image::ARGB, 40, 30, true);
    juce::Graphics g (image);
    layer.drawOverColour (g, {}, opacity, ground);
    return image;
}

int worstDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = std::max ({ worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()) });
        }
    return worst;
}
} // namespace

TEST (LayerCacheOverColour, EachDrawShowsItsOwnOpacityAndTheLayersNewPixels)
{
    const juce::Colour amber (0xfff4b21e), white (0xffffffff);

    LayerCache kept;
    updateBlob (kept, amber);
    const auto first = drawn (kept, 0.2f);
    const auto second = drawn (kept, 0.9f);

    LayerCache fresh;
    updateBlob (fresh, amber);
    EXPECT_EQ (worstDifference (second, drawn (fresh, 0.9f)), 0);
    EXPECT_GT (worstDifference (first, second), 40) << "the opacities must differ visibly for the check to mean anything";

    // The same opacity again after the layer is painted in another colour: the new pixels.
    updateBlob (kept, white);
    LayerCache whiteFresh;
    updateBlob (whiteFresh, white);
    EXPECT_EQ (worstDifference (drawn (kept, 0.9f), drawn (whiteFresh, 0.9f)), 0);
}
