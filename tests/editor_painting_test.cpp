// The painted scene of every presentation mode drawn into an image at zoom 1 and at a smaller
// zoom, compared with golden images under a small per-pixel tolerance; pixel probes of what must
// hold whatever the tolerance; and the rack cache, rebuilt only when the layout changes.
//
// Regenerate the golden images (tests/goldens/*.png) after an intended change of the look:
//   cd build-tests && ZORBEL_UPDATE_GOLDENS=1 ctest -R EditorPainting
// and look at them before committing. A failed comparison writes the image it drew and a map of
// the differing pixels into the test's temporary folder (kept with ZORBEL_KEEP_TEST_FILES=1).
#include <gtest/gtest.h>

#include "support/EditorHarness.h"

using namespace zorbel::test;
using Access = ZorbelEditorTestAccess;
using Phase = ZorbelProcessor::Phase;

namespace
{
const juce::Colour ink (0xff091418);
const juce::Colour amber (0xfff4b21e);
constexpr int tolerance = 8; // per colour channel, per pixel

juce::File goldenFile (const juce::String& name)
{
    return juce::File (juce::String (ZORBEL_SOURCE_DIR) + "/tests/goldens").getChildFile (name + ".png");
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
}

void writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** How far two images of one size differ: the pixels with a channel more than `tolerance`
    apart, the largest difference of a channel, and a map of those pixels in red. */
struct Difference
{
    int pixels = 0, worst = 0;
    juce::Rectangle<int> bounds;
    juce::Image map;
};

Difference compare (const juce::Image& image, const juce::Image& reference, int within)
{
    // Both as ARGB rows, read directly: a pixel-by-pixel read through Image is slow in a
    // sanitised build.
    const auto drawn = image.convertedToFormat (juce::Image::ARGB);
    const auto expected = reference.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData a (drawn, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (expected, juce::Image::BitmapData::readOnly);

    Difference d;
    d.map = juce::Image (juce::Image::RGB, image.getWidth(), image.getHeight(), true);
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto* rowA = a.getLinePointer (y);
        const auto* rowB = b.getLinePointer (y);
        for (int x = 0; x < image.getWidth(); ++x)
        {
            auto worstHere = 0;
            for (int c = 0; c < 4; ++c)
                worstHere = std::max (worstHere, std::abs ((int) rowA[4 * x + c] - (int) rowB[4 * x + c]));

            d.worst = std::max (d.worst, worstHere);
            if (worstHere > within)
            {
                ++d.pixels;
                d.bounds = d.bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : d.bounds.getUnion ({ x, y, 1, 1 });
                d.map.setPixelAt (x, y, juce::Colours::red);
            }
        }
    }
    return d;
}

/** Writes what was drawn and where it differs into the test's temporary folder. */
juce::String keepForInspection (const juce::Image& image, const Difference& d, const juce::String& name)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("goldens");
    writePng (image, folder.getChildFile (name + "-actual.png"));
    writePng (d.map, folder.getChildFile (name + "-diff.png"));
    return folder.getFullPathName();
}

/** Compares with the golden image of that name, or writes it when ZORBEL_UPDATE_GOLDENS is set. */
void expectMatchesGolden (const juce::Image& image, const juce::String& name)
{
    const auto file = goldenFile (name);

    if (std::getenv ("ZORBEL_UPDATE_GOLDENS") != nullptr)
    {
        writePng (image, file);
        return;
    }

    const auto golden = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (golden.isValid()) << "no golden image " << file.getFullPathName();
    ASSERT_EQ (golden.getWidth(), image.getWidth()) << name;
    ASSERT_EQ (golden.getHeight(), image.getHeight()) << name;

    if (const auto d = compare (image, golden, tolerance); d.pixels > 0)
        ADD_FAILURE() << name << ": " << d.pixels << " pixels differ by more than " << tolerance << " (worst " << d.worst
                      << "); see " << keepForInspection (image, d, name);
}

/** A window that opened into a roll under way, its clock and timer in the test's hands. */
class EditorPainting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        show (Phase::Rolling);
        editor = std::make_unique<ZorbelEditor> (*processor, [this] { return now; });
        Access::stopTimer (*editor);
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    void show (Phase phase, juce::int64 serial = 0, const juce::String& title = {},
               const juce::String& pluginName = "Gain Two", const juce::String& presetName = "Warm Start")
    {
        ZorbelProcessor::DisplayState s;
        s.phase = phase;
        s.title = title;
        s.detail = "Dynamics";
        s.pluginName = pluginName;
        s.manufacturer = "Maker A";
        s.presetName = presetName;
        s.serial = serial;
        ZorbelProcessorTestAccess::setDisplay (*processor, s);

        if (editor != nullptr)
            Access::change (*editor);
    }

    /** The scene at a zoom with fixed phases. */
    juce::Image render (float zoom, float spin = -0.55f, float shake = 0.0f)
    {
        Access::setZoom (*editor, zoom);
        Access::setPhases (*editor, spin, 0.1f, shake, 1.0f);
        return Access::render (*editor);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ZorbelProcessor> processor = makeProcessor();
    double now = 10000.0;
    std::unique_ptr<ZorbelEditor> editor;
};
} // namespace

TEST_F (EditorPainting, EveryModeMatchesItsGoldenImage)
{
    for (const auto full : { true, false })
    {
        const auto zoom = full ? 1.0f : 0.6f;
        const auto suffix = full ? juce::String ("-zoom1") : juce::String ("-zoom06");
        SCOPED_TRACE (suffix.toStdString());

        show (Phase::Rolling);
        expectMatchesGolden (render (zoom, -0.55f, 0.0f), "loading-shake0" + suffix);
        expectMatchesGolden (render (zoom, 1.2f, 0.25f), "loading-shake25" + suffix);

        now = 10000.0;
        show (Phase::Ready, full ? 1 : 2);
        Access::setSeededConfetti (*editor, 7);
        // Frames are drawn at the clock of the latest tick.
        now = 10300.0;
        Access::tick (*editor, now);
        expectMatchesGolden (render (zoom), "revealing" + suffix);

        now = 10620.0;
        Access::tick (*editor, now);
        now = 11000.0;
        Access::tick (*editor, now);
        expectMatchesGolden (render (zoom, 0.3f), "shown" + suffix);

        show (Phase::Idle);
        expectMatchesGolden (render (zoom), "idle" + suffix);

        show (Phase::Error, 0, "Could not load Dongle Verb");
        expectMatchesGolden (render (zoom), "error" + suffix);
    }
}

// A name too long for the faceplate: the category gives up its place, the name shrinks to its
// smallest size, then loses characters and ends in an ellipsis; empty names show their stand-ins.
TEST_F (EditorPainting, LongAndEmptyNamesOnTheFaceplate)
{
    show (Phase::Ready, 1, {}, "The Extraordinarily Long Named Multiband Harmonic Exciter Deluxe", "An Equally Long Preset Name");
    Access::setSeededConfetti (*editor, 11);
    now += 700.0;
    Access::tick (*editor, now);
    ASSERT_EQ (Access::state (*editor).mode, PresentationMode::shown);
    expectMatchesGolden (render (1.0f, 0.3f), "shown-long-name");

    show (Phase::Ready, 1, {}, {}, {});
    expectMatchesGolden (render (1.0f, 0.3f), "shown-no-name");
}

//==============================================================================
// A pressed cube is drawn at 0.97 of its size; a disabled one never looks pressed.
TEST_F (EditorPainting, APressedCubeShrinksTo097)
{
    show (Phase::Idle);

    // Columns of the hero that hold the cube's amber faces.
    const auto cubeWidth = [&]
    {
        const auto image = render (1.0f, 0.0f);
        auto left = image.getWidth(), right = -1;
        for (int y = 40; y < 200; ++y)
            for (int x = 300; x < 660; ++x)
                if (const auto c = image.getPixelAt (x, y); c.getRed() > 200 && c.getGreen() > 110 && c.getBlue() < 110)
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                }
        return right - left + 1;
    };

    auto& button = Access::rollButton (*editor);
    const auto released = cubeWidth();
    ASSERT_GT (released, 100);

    button.setState (juce::Button::buttonDown);
    EXPECT_NEAR ((float) cubeWidth(), 0.97f * (float) released, 1.5f);

    button.setEnabled (false);
    EXPECT_EQ (cubeWidth(), released);
}

TEST_F (EditorPainting, ProbesThatHoldWhateverTheTolerance)
{
    // Ink around the scene in every mode.
    for (const auto phase : { Phase::Rolling, Phase::Idle, Phase::Error })
    {
        show (phase);
        const auto image = render (1.0f);
        EXPECT_EQ (image.getPixelAt (2, 2), ink);
        EXPECT_EQ (image.getPixelAt (957, 783), ink);
    }

    // The amber title under the cube: solid amber inside its letters, at both zooms.
    for (const auto full : { true, false })
    {
        const auto zoom = full ? 1.0f : 0.6f;
        show (Phase::Idle);
        const auto image = render (zoom);
        const auto area = juce::Rectangle<float> (400.0f, 216.0f, 160.0f, 17.0f).transformedBy (Access::designToScreen (*editor)).toNearestInt();
        int amberPixels = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                amberPixels += channelDistance (image.getPixelAt (x, y), amber) <= 3 ? 1 : 0;
        EXPECT_GT (amberPixels, full ? 40 : 15) << "zoom " << zoom;
    }

    // The faceplate: rows between the captions and the plate are untouched by it, the plate
    // starts at y 332, and its badge is filled with the effect's accent.
    show (Phase::Idle);
    const auto idle = render (1.0f, 0.3f);
    show (Phase::Ready, 5);
    now += 700.0;
    Access::tick (*editor, now);
    ASSERT_EQ (Access::state (*editor).mode, PresentationMode::shown);
    now += 2000.0;
    Access::tick (*editor, now);
    ASSERT_EQ (Access::state (*editor).confetti, 0u) << "confetti would fly through the rows compared below";
    const auto shown = render (1.0f, 0.3f);

    for (int y = 280; y <= 330; ++y)
        for (int x = 148; x < 812; x += 3)
            ASSERT_EQ (idle.getPixelAt (x, y), shown.getPixelAt (x, y)) << x << ", " << y;

    int changedInPlate = 0;
    for (int x = 150; x < 810; x += 5)
        changedInPlate += idle.getPixelAt (x, 340) != shown.getPixelAt (x, 340) ? 1 : 0;
    EXPECT_GT (changedInPlate, 120);
    EXPECT_EQ (Access::faceplateBounds (*editor), juce::Rectangle<float> (148.0f, 332.0f, 664.0f, 96.0f));
    EXPECT_LE (channelDistance (shown.getPixelAt (230, 402), Access::pluginAccent (*editor)), 1);

    // A photograph that fails to decode leaves the rack area dark; the wooden side shows otherwise.
    show (Phase::Idle);
    const auto withRack = render (1.0f).getPixelAt (90, 520);
    EXPECT_GT (withRack.getRed(), withRack.getBlue() + 30) << withRack.toString();
    Access::dropRackImage (*editor);
    Access::rebuildRackImage (*editor);
    const auto dark = render (1.0f).getPixelAt (90, 520);
    EXPECT_LE (channelDistance (dark, ink), 2) << dark.toString();
}

TEST_F (EditorPainting, TheRackCacheIsRebuiltOnlyWhenTheLayoutChanges)
{
    const auto& cache = Access::rackCache (*editor);
    ASSERT_TRUE (cache.isValid());
    EXPECT_EQ (cache.getWidth(), 960);
    EXPECT_EQ (cache.getHeight(), 640);
    const auto* built = cache.getPixelData().get();

    // Ticks, mode changes and a layout pass at the same size keep it.
    for (int i = 0; i < 30; ++i)
        Access::tick (*editor, now += 16.7);
    show (Phase::Error, 0, "x");
    Access::resized (*editor);
    Access::updateWindowForContent (*editor);
    EXPECT_EQ (cache.getPixelData().get(), built);

    // A new zoom rebuilds it at the new pixel size.
    Access::setZoom (*editor, 0.5f);
    EXPECT_NE (cache.getPixelData().get(), built);
    EXPECT_EQ (cache.getWidth(), 480);
    EXPECT_EQ (cache.getHeight(), 320);
    const auto* rebuilt = cache.getPixelData().get();

    // Too small to draw (under 16 pixels): the old cache stays.
    Access::setZoom (*editor, 0.01f);
    EXPECT_EQ (cache.getPixelData().get(), rebuilt);

    // While loading nothing is rebuilt, whatever the zoom.
    show (Phase::Rolling);
    Access::setZoom (*editor, 0.8f);
    EXPECT_EQ (cache.getPixelData().get(), rebuilt);
}

//==============================================================================
// A window keeps what it showed and paints again only where the editor asks: through a whole
// roll, what it then shows must be what a paint of the whole scene shows.
namespace
{
/** A window's backing image at a display scale: painted whole once, then only where repaints
    were asked since the last update, over what it already held, as the window's peer paints. */
class WindowSurface
{
public:
    WindowSurface (ZorbelEditor& e, float scaleToUse) : editor (e), scale (scaleToUse)
    {
        // Repaints of a hidden component reach no one.
        editor.setVisible (true);
        recorder = new RepaintRecorder();
        editor.setCachedComponentImage (recorder);
        image = wholePaint();
    }

    ~WindowSurface()   { editor.setCachedComponentImage (nullptr); }

    void update()
    {
        if (image.getWidth() != pixels (editor.getWidth()) || image.getHeight() != pixels (editor.getHeight()))
            image = wholePaint(); // a resized window is painted whole
        else if (recorder->whole)
            paint (image, editor.getLocalBounds());
        else if (! recorder->areas.empty())
        {
            juce::RectangleList<int> region;
            for (const auto& area : recorder->areas)
                region.add (area);
            paint (image, region);
        }

        recorder->clear();
    }

    juce::Image wholePaint() const
    {
        juce::Image fresh (juce::Image::ARGB, pixels (editor.getWidth()), pixels (editor.getHeight()), true);
        paint (fresh, editor.getLocalBounds());
        return fresh;
    }

    juce::Image image;

private:
    int pixels (int units) const   { return juce::roundToInt ((float) units * scale); }

    /** As the peer paints: clipped to the region in the surface's pixels, then scaled. */
    void paint (juce::Image& target, const juce::RectangleList<int>& region) const
    {
        juce::RectangleList<int> surfacePixels;
        for (const auto& area : region)
            surfacePixels.add ((area.toFloat() * scale).getSmallestIntegerContainer());

        juce::Graphics g (target);
        g.reduceClipRegion (surfacePixels);
        g.addTransform (juce::AffineTransform::scale (scale));
        editor.paint (g);
    }

    ZorbelEditor& editor;
    float scale;
    RepaintRecorder* recorder = nullptr; // owned by the editor
};
} // namespace

/** A roll from the loading presentation to after its confetti, every tick (60 a second unless
    asked otherwise) painted where it asks on one window surface, compared at several moments
    with a paint of the whole scene. */
class EditorRepaints : public EditorPainting
{
protected:
    void replayARoll (float zoom, float scale, double loadingMs = 850.0, double ticksPerSecond = 60.0)
    {
        // A roll under way: the canvas is frozen at this zoom until the reveal ends.
        Access::setZoom (*editor, zoom);
        WindowSurface window (*editor, scale);

        const auto expectWindowShowsTheScene = [&] (const juce::String& moment)
        {
            const auto d = compare (window.image, window.wholePaint(), 0);
            EXPECT_EQ (d.pixels, 0) << moment << ": " << d.pixels << " pixels left stale within " << d.bounds.toString()
                                    << " (worst " << d.worst << "); see "
                                    << keepForInspection (window.image, d, "repaints-" + moment + "-zoom" + juce::String (zoom)
                                                                               + "-scale" + juce::String (scale));
        };

        auto frame = 0;
        const auto start = now;
        const auto runUntil = [&] (double ms)
        {
            while (now < start + ms)
            {
                now = start + ++frame * 1000.0 / ticksPerSecond;
                Access::tick (*editor, now);
                window.update();
            }
        };

        runUntil (loadingMs);
        expectWindowShowsTheScene ("loading");

        // The effect arrives: the reveal, with a burst that repeats from run to run.
        const auto reveal = now - start;
        show (Phase::Ready, 1);
        Access::setSeededConfetti (*editor, 7);
        window.update();

        const std::pair<double, const char*> moments[] = { { 200.0, "pop" }, { 600.0, "end-of-pop" },
                                                           { 1000.0, "confetti-flying" }, { 2500.0, "after-the-confetti" } };
        for (const auto& [ms, moment] : moments)
        {
            runUntil (reveal + ms);
            expectWindowShowsTheScene (moment);
        }

        EXPECT_EQ (Access::state (*editor).mode, PresentationMode::shown);
        EXPECT_EQ (Access::state (*editor).confetti, 0u);
    }
};

TEST_F (EditorRepaints, WhatTheTicksRepaintMatchesAWholePaintThroughARoll)
{
    replayARoll (1.0f, 1.0f);
}

TEST_F (EditorRepaints, OnADisplayScaledBy2)
{
    // A shorter loading: its frames are the dearest to paint at this scale.
    replayARoll (1.0f, 2.0f, 250.0);
}

// At a zoom that puts the scene's edges between pixels.
TEST_F (EditorRepaints, AtASmallerZoom)
{
    replayARoll (0.6f, 1.0f);
}

// A host may serve the window 20 times a second: between two frames the confetti move further
// than the margin around each piece.
TEST_F (EditorRepaints, AtTwentyTicksASecond)
{
    replayARoll (1.0f, 1.0f, 850.0, 20.0);
}
