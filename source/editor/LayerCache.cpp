#include "editor/LayerCache.h"

#include <cstring>

namespace zorbel::paint
{
float LayerCache::surfaceScale (juce::Graphics& g)
{
    return g.getInternalContext().getPhysicalPixelScaleFactor();
}

void LayerCache::update (juce::Rectangle<float> area, const juce::AffineTransform& drawingToComponent, float newScale,
                         std::vector<float> newKey, juce::Image::PixelFormat format,
                         const std::function<void (juce::Graphics&)>& paintLayer)
{
    // Painted for the transform too: another zoom or place of the scene paints it again.
    const auto& t = drawingToComponent;
    newKey.insert (newKey.end(), { t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12 });
    const auto target = (area.transformedBy (drawingToComponent) * newScale).getSmallestIntegerContainer();

    if (target == pixels && juce::exactlyEqual (newScale, scale) && newKey == key && (image.isValid() || target.isEmpty()))
        return;

    pixels = target;
    scale = newScale;
    key = std::move (newKey);
    image = {};
    added = {}; // worked out again from the new pixels

    if (target.isEmpty() || newScale <= 0.0f)
        return;

    image = juce::Image (format, target.getWidth(), target.getHeight(), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (newScale).translated ((float) -target.getX(), (float) -target.getY()));
    g.addTransform (drawingToComponent);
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

namespace
{
/** Between two premultiplied pixels, w / 256 of the way to b: two channels per multiply. */
inline juce::uint32 lerpPixel (juce::uint32 a, juce::uint32 b, juce::uint32 w)
{
    constexpr juce::uint32 mask = 0x00ff00ffu;
    const auto keep = 256u - w;
    const auto redBlue = (((a & mask) * keep + (b & mask) * w) >> 8) & mask;
    const auto alphaGreen = (((a >> 8) & mask) * keep + ((b >> 8) & mask) * w) & ~mask;
    return redBlue | alphaGreen;
}

} // namespace

void LayerCache::drawTransformed (juce::Graphics& g, const juce::AffineTransform& drawingToComponent,
                                  const juce::AffineTransform& placement) const
{
    if (! image.isValid())
        return;

    // The layer's pixels to the surface's, up to the surface's whole-pixel offset.
    const auto toSurface = juce::AffineTransform::translation ((float) pixels.getX(), (float) pixels.getY())
                               .scaled (1.0f / scale)
                               .followedBy (drawingToComponent.inverted())
                               .followedBy (placement)
                               .followedBy (drawingToComponent)
                               .scaled (scale);

    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);

    const auto surfaceToDrawing = drawingToComponent.scaled (scale).inverted();
    const auto onlyScaled = std::abs (toSurface.mat01) < 1.0e-6f && std::abs (toSurface.mat10) < 1.0e-6f
                            && toSurface.mat00 > 0.0f && toSurface.mat11 > 0.0f;

    if (! onlyScaled)
    {
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImageTransformed (image, toSurface.followedBy (surfaceToDrawing));
        return;
    }

    // Scaled and moved only: resampled here, between the nearest four pixels as a smooth
    // resampling does, into whole surface pixels, then copied. The renderer's own resampling
    // works each pixel out through the general transform, several times slower.
    const auto visible = g.getClipBounds().toFloat().transformedBy (surfaceToDrawing.inverted()).getSmallestIntegerContainer();
    const auto target = juce::Rectangle<float> ((float) image.getWidth(), (float) image.getHeight())
                            .transformedBy (toSurface).getSmallestIntegerContainer().getIntersection (visible);
    if (target.isEmpty())
        return;

    if (resampled.getWidth() < target.getWidth() || resampled.getHeight() < target.getHeight())
        resampled = juce::Image (juce::Image::ARGB, std::max (target.getWidth(), resampled.getWidth()),
                                 std::max (target.getHeight(), resampled.getHeight()), false);

    const auto tapsFor = [] (std::vector<ResampleTap>& taps, int firstPixel, int count, float factor, float offset, int sourceSize)
    {
        const auto inside = [sourceSize] (int index) { return index >= 0 && index < sourceSize ? index : -1; };
        taps.resize ((size_t) count);

        for (int i = 0; i < count; ++i)
        {
            // Where the destination pixel's centre falls, in source pixels from the centre of the first.
            const auto at = ((float) (firstPixel + i) + 0.5f - offset) / factor - 0.5f;
            const auto whole = (int) std::floor (at);
            taps[(size_t) i] = { inside (whole), inside (whole + 1), (juce::uint32) juce::roundToInt ((at - (float) whole) * 256.0f) };
        }
    };
    tapsFor (columns, target.getX(), target.getWidth(), toSurface.mat00, toSurface.mat02, image.getWidth());
    tapsFor (rows, target.getY(), target.getHeight(), toSurface.mat11, toSurface.mat12, image.getHeight());

    {
        const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData destination (resampled, 0, 0, target.getWidth(), target.getHeight(),
                                                   juce::Image::BitmapData::writeOnly);
        const auto width = (size_t) target.getWidth();

        // Each source row is resampled across once, into one of two rows kept for the
        // destination rows that fall between the same pair of source rows.
        across.resize (2 * width);
        int kept[2] = { -2, -2 };
        const auto resampledRow = [&] (int sourceRow) -> const juce::uint32*
        {
            for (size_t slot = 0; slot < 2; ++slot)
                if (kept[slot] == sourceRow)
                    return across.data() + slot * width;

            // Replace the row the destination has left behind: the one above the wanted one.
            const size_t slot = kept[0] < kept[1] ? 0 : 1;
            kept[slot] = sourceRow;
            auto* out = across.data() + slot * width;

            if (sourceRow < 0)
            {
                std::fill (out, out + width, 0u);
                return out;
            }

            const auto* in = reinterpret_cast<const juce::uint32*> (source.getLinePointer (sourceRow));
            for (size_t x = 0; x < width; ++x)
            {
                const auto& c = columns[x];
                out[x] = lerpPixel (c.first >= 0 ? in[c.first] : 0u, c.second >= 0 ? in[c.second] : 0u, c.weight);
            }
            return out;
        };

        for (int y = 0; y < target.getHeight(); ++y)
        {
            const auto& r = rows[(size_t) y];
            const auto* upper = resampledRow (r.first);
            const auto* lower = resampledRow (r.second);
            auto* out = reinterpret_cast<juce::uint32*> (destination.getLinePointer (y));

            for (size_t x = 0; x < width; ++x)
                out[x] = lerpPixel (upper[x], lower[x], r.weight);
        }
    }

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (resampled.getClippedImage ({ target.getWidth(), target.getHeight() }),
                            juce::AffineTransform::translation ((float) target.getX(), (float) target.getY()).followedBy (surfaceToDrawing));
}

void LayerCache::drawOverColour (juce::Graphics& g, const juce::AffineTransform& drawingToComponent, float opacity,
                                 juce::Colour background) const
{
    if (! image.isValid())
        return;

    const auto width = image.getWidth(), height = image.getHeight();
    juce::PixelRGB ground;
    ground.set (background.getPixelARGB());

    // Over an opaque colour B, the layer's premultiplied pixel (C, a) at opacity k leaves
    // B (1 - k a) + k C = B + k (C - a B): the colour plus k times what the layer adds at full
    // opacity, worked out once per layer and colour.
    if (added.getWidth() != width || added.getHeight() != height || addedTo != background)
    {
        composedLevel = -1;
        added = juce::Image (juce::Image::RGB, width, height, false);
        composed = juce::Image (juce::Image::RGB, width, height, false);
        addedTo = background;

        const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData out (added, juce::Image::BitmapData::writeOnly);
        const auto over = [] (int layer, int alpha, int colour)
        {
            // A layer darker than the colour would take away: not what this is for.
            return (juce::uint8) juce::jlimit (0, 255, layer - (alpha * colour + 127) / 255);
        };

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto& p = *reinterpret_cast<const juce::PixelARGB*> (source.getPixelPointer (x, y));
                auto* q = reinterpret_cast<juce::PixelRGB*> (out.getPixelPointer (x, y));
                q->setARGB (255, over (p.getRed(), p.getAlpha(), ground.getRed()), over (p.getGreen(), p.getAlpha(), ground.getGreen()),
                            over (p.getBlue(), p.getAlpha(), ground.getBlue()));
            }
    }

    // The opacity comes in 256ths: a glow breathing slowly keeps one level for several frames,
    // and the pixels worked out for it are drawn again as they are.
    if (const auto k = (juce::uint32) juce::jlimit (0, 256, juce::roundToInt (opacity * 256.0f)); (int) k != composedLevel)
    {
        composedLevel = (int) k;

        // The colour's bytes along a row, in the pixels' own order.
        std::vector<juce::uint8> groundRow ((size_t) width * 3);
        for (size_t i = 0; i < groundRow.size(); i += 3)
            std::memcpy (groundRow.data() + i, &ground, 3);

        const juce::Image::BitmapData from (added, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (composed, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
        {
            const auto* in = from.getLinePointer (y);
            auto* out = to.getLinePointer (y);
            for (size_t i = 0; i < groundRow.size(); ++i)
                out[i] = (juce::uint8) std::min (255u, groundRow[i] + ((in[i] * k + 128u) >> 8));
        }
    }

    juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (1.0f);
    g.drawImageTransformed (composed, juce::AffineTransform::translation ((float) pixels.getX(), (float) pixels.getY())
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
    added = {};
    composed = {};
}
} // namespace zorbel::paint
