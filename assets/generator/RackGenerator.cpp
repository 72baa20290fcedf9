// Draws the native window's backdrop, assets/rack.jpg: an empty open wooden equipment rack seen
// from the front, black perforated rails along the inside of its sides, on a very dark blue-black
// ground that meets the window's background colour. The window stretches the photograph with a
// nine-slice rule whose corners are 240 by 292 pixels, so the rack's corners and the ends of its
// rails are kept inside those corners; the sides, the rails and the back stretch evenly.
//
// Built and run on demand (cmake --build <build> --target zorbel_rack_jpg); the output is committed.
// The drawing is seeded, so the same program always draws the same picture.
#include <juce_graphics/juce_graphics.h>

namespace
{
constexpr int width = 1536, height = 1024;

const juce::Colour ground (0xff091418);
const juce::Colour woodBase (0xff6a3b1c);
const juce::Colour woodDark (0xff3a1f0e);
const juce::Colour woodLight (0xff9a6234);

// Frame geometry, pixels of the photograph.
// The top board sits low in its corners: the window's captions lie above it, the faceplate just below.
const juce::Rectangle<float> leftSide (92.0f, 204.0f, 96.0f, 720.0f);
const juce::Rectangle<float> rightSide (1348.0f, 204.0f, 96.0f, 720.0f);
const juce::Rectangle<float> topBoard (92.0f, 204.0f, 1352.0f, 78.0f);
const juce::Rectangle<float> bottomBoard (92.0f, 852.0f, 1352.0f, 72.0f);
constexpr float railWidth = 42.0f;

/** Wood: a base colour, long grain lines along the board and a few darker knots of grain. */
void paintWood (juce::Graphics& g, juce::Rectangle<float> board, bool vertical, juce::Random& random)
{
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (board.toNearestInt());

    const auto across = vertical ? board.getWidth() : board.getHeight();
    const auto along = vertical ? board.getHeight() : board.getWidth();

    // Shaded across the board, lit from the top left.
    g.setGradientFill (vertical ? juce::ColourGradient (woodLight, board.getX(), 0, woodDark, board.getRight(), 0, false)
                                : juce::ColourGradient (woodLight, 0, board.getY(), woodDark, 0, board.getBottom(), false));
    g.fillRect (board);
    g.setColour (woodBase.withAlpha (0.55f));
    g.fillRect (board);

    for (int i = 0; i < (int) across * 3; ++i)
    {
        const auto offset = random.nextFloat() * across;
        const auto wave = 1.5f + random.nextFloat() * 3.0f;
        const auto period = 180.0f + random.nextFloat() * 400.0f;
        const auto phase = random.nextFloat() * juce::MathConstants<float>::twoPi;
        const auto dark = random.nextBool();
        g.setColour ((dark ? woodDark : woodLight).withAlpha (0.08f + random.nextFloat() * 0.18f));

        juce::Path grain;
        for (float t = 0.0f; t <= along; t += 8.0f)
        {
            const auto d = offset + wave * std::sin (phase + t / period * juce::MathConstants<float>::twoPi);
            const auto p = vertical ? juce::Point<float> (board.getX() + d, board.getY() + t)
                                    : juce::Point<float> (board.getX() + t, board.getY() + d);
            if (t == 0.0f)
                grain.startNewSubPath (p);
            else
                grain.lineTo (p);
        }
        g.strokePath (grain, juce::PathStrokeType (0.6f + random.nextFloat() * 1.2f));
    }

    // Bevel: a light top/left edge and a dark bottom/right edge.
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    g.fillRect (board.withHeight (3.0f));
    g.fillRect (board.withWidth (3.0f));
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRect (board.withTrimmedTop (board.getHeight() - 4.0f));
    g.fillRect (board.withTrimmedLeft (board.getWidth() - 4.0f));
}

/** A rack rail: black anodised metal with square holes in pairs, a hole every rack unit. */
void paintRail (juce::Graphics& g, juce::Rectangle<float> rail)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2c2e), rail.getX(), 0,
                                             juce::Colour (0xff0b0c0d), rail.getRight(), 0, false));
    g.fillRect (rail);

    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.fillRect (rail.withWidth (1.5f));

    const auto holeX = rail.getCentreX() - 5.0f;
    for (float y = rail.getY() + 14.0f; y + 10.0f < rail.getBottom() - 8.0f; y += 22.0f)
    {
        g.setColour (juce::Colour (0xff020304));
        g.fillRect (holeX, y, 10.0f, 10.0f);
        g.setColour (juce::Colours::white.withAlpha (0.10f));
        g.fillRect (holeX, y + 10.0f, 10.0f, 1.0f);
    }
}

juce::Image drawRack()
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    juce::Random random (20240611);

    g.fillAll (ground);

    // The back of the rack: a little lighter than the ground where the light falls, never far from it.
    const auto back = juce::Rectangle<float> (188.0f, 282.0f, 1160.0f, 570.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff15232a), back.getCentreX(), back.getY() + 140.0f,
                                             ground, back.getCentreX(), back.getBottom() + 200.0f, true));
    g.fillRect (back);

    // A soft shadow around the frame, on the ground.
    for (int i = 0; i < 24; ++i)
    {
        g.setColour (juce::Colours::black.withAlpha (0.035f));
        g.drawRoundedRectangle (leftSide.getUnion (rightSide).expanded ((float) i), 10.0f + (float) i, 2.0f);
    }

    paintWood (g, topBoard, false, random);
    paintWood (g, bottomBoard, false, random);
    paintWood (g, leftSide, true, random);
    paintWood (g, rightSide, true, random);

    // Inner shadow below the top board and above the bottom board.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.6f), 0, topBoard.getBottom(),
                                             juce::Colours::transparentBlack, 0, topBoard.getBottom() + 60.0f, false));
    g.fillRect (back.withHeight (60.0f));

    paintRail (g, { leftSide.getRight(), topBoard.getBottom(), railWidth, bottomBoard.getY() - topBoard.getBottom() });
    paintRail (g, { rightSide.getX() - railWidth, topBoard.getBottom(), railWidth, bottomBoard.getY() - topBoard.getBottom() });

    // Brass screws at the corners where the boards meet.
    for (auto x : { leftSide.getCentreX(), rightSide.getCentreX() })
        for (auto y : { topBoard.getCentreY(), bottomBoard.getCentreY() })
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd8c08a), x - 4.0f, y - 4.0f,
                                                     juce::Colour (0xff4a3a1c), x + 8.0f, y + 8.0f, true));
            g.fillEllipse (x - 9.0f, y - 9.0f, 18.0f, 18.0f);
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.drawLine (x - 6.0f, y, x + 6.0f, y, 2.0f);
        }

    return image;
}

/** JUCE's writer leaves the density at 1:1 without unit: mark the photograph as 96 dots per inch. */
void setDensity (juce::MemoryBlock& jpeg)
{
    auto* bytes = static_cast<juce::uint8*> (jpeg.getData());
    if (jpeg.getSize() > 18 && bytes[2] == 0xff && bytes[3] == 0xe0 && std::memcmp (bytes + 6, "JFIF", 5) == 0)
    {
        bytes[13] = 1;
        bytes[14] = 0; bytes[15] = 96;
        bytes[16] = 0; bytes[17] = 96;
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output.jpg>\n", argv[0]);
        return 2;
    }

    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.9f);
    if (! jpeg.writeImageToStream (drawRack(), out))
        return 1;

    auto data = out.getMemoryBlock();
    setDensity (data);

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    if (! file.replaceWithData (data.getData(), data.getSize()))
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    std::printf ("%s: %d bytes\n", file.getFullPathName().toRawUTF8(), (int) data.getSize());
    return 0;
}
