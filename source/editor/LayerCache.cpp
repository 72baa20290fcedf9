#include "editor/LayerCache.h"

namespace zorbel::paint
{
float LayerCache::surfaceScale (juce::Graphics& g)
{
    return g.getInternalContext().getPhysicalPixelScaleFactor();
}

void LayerCache::update (juce::Rectangle<float> area, float newScale, std::vector<float> newKey,
                         juce::Image::PixelFormat format, const std::function<void (juce::Graphics&)>& paintLayer)
{
    const auto target = (area * newScale).getSmallestIntegerContainer();

    if (target == pixels && juce::exactlyEqual (newScale, scale) && newKey == key && (image.isValid() || target.isEmpty()))
        return;

    pixels = target;
    scale = newScale;
    key = std::move (newKey);
    image = {};

    if (target.isEmpty() || newScale <= 0.0f)
        return;

    image = juce::Image (format, target.getWidth(), target.getHeight(), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (newScale).translated ((float) -target.getX(), (float) -target.getY()));
    paintLayer (g);
}

void LayerCache::draw (juce::Graphics& g, const juce::AffineTransform& drawingToComponent, float opacity,
                       juce::Point<float> shift) const
{
    if (! image.isValid())
        return;

    const auto moved = (shift.transformedBy (drawingToComponent) - juce::Point<float>().transformedBy (drawingToComponent)) * scale;
    const auto origin = pixels.getPosition() + moved.roundToInt();

    juce::Graphics::ScopedSaveState state (g);

    // The image's pixels land on whole surface pixels: the nearest pixel is the exact one, where a
    // smoother resampling would blur over the last rounding errors of the transforms.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setColour (juce::Colours::black.withAlpha (opacity));
    g.drawImageTransformed (image, juce::AffineTransform::translation ((float) origin.x, (float) origin.y)
                                       .scaled (1.0f / scale)
                                       .followedBy (drawingToComponent.inverted()));
}

juce::Rectangle<int> LayerCache::coveredArea() const
{
    if (! image.isValid())
        return {};

    // A unit in from the edges, where a transform a hair from whole pixels could leave a pixel
    // partly covered.
    return (pixels.toFloat() / scale).getLargestIntegerWithin().reduced (1);
}

void LayerCache::reset()
{
    image = {};
    pixels = {};
    scale = 0.0f;
    key.clear();
}
} // namespace zorbel::paint
