// The native scene's layout rules as tables: canvas, slot, faceplate and hosted editor for
// editors of several sizes, zoom fitting against displays of several sizes, the design-to-screen
// mapping, the hero block, text legibility, the accent choice, and the dice cube's model and
// face shading.
#include <gtest/gtest.h>

#include "editor/DiceCube.h"
#include "editor/FaceShading.h"
#include "editor/SceneLayout.h"
#include "support/EditorHarness.h"

using namespace zorbel::scene;

namespace
{
LayoutState withHosted (int w, int h, float zoom = 1.0f)
{
    LayoutState s;
    s.zoom = zoom;
    s.hostedSize = { w, h };
    return s;
}

LayoutState frozenLoading (float w, float h)
{
    LayoutState s;
    s.canvasFrozen = true;
    s.frozenCanvasSize = { w, h };
    s.mode = PresentationMode::loading;
    return s;
}

void expectRect (juce::Rectangle<float> actual, juce::Rectangle<float> expected, const char* what)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 1e-3f) << what;
    EXPECT_NEAR (actual.getY(), expected.getY(), 1e-3f) << what;
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1e-3f) << what;
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1e-3f) << what;
}
} // namespace

TEST (SceneLayout, CanvasSlotFaceplateAndHostedBoundsFollowTheHostedEditor)
{
    struct Case
    {
        const char* what;
        LayoutState state;
        juce::Point<float> canvas;
        juce::Rectangle<float> slot, faceplate, hosted;
    };

    const Case cases[] = {
        { "nothing attached", {}, { 960, 786 }, { 148, 332, 664, 268 }, { 148, 332, 664, 96 }, {} },
        { "500 x 300 at zoom 1 (slot at its minimum)", withHosted (500, 300), { 960, 930 },
          { 148, 332, 664, 412 }, { 148, 332, 664, 96 }, { 230, 444, 500, 300 } },
        { "900 x 600 at zoom 1", withHosted (900, 600), { 1284, 1230 },
          { 148, 332, 988, 712 }, { 148, 332, 988, 96 }, { 192, 444, 900, 600 } },
        { "900 x 600 at zoom 0.5: the slot grows in design units", withHosted (900, 600, 0.5f), { 2184, 1830 },
          { 148, 332, 1888, 1312 }, { 148, 332, 1888, 96 }, { 192, 444, 1800, 1200 } },
        { "zoom 0 divides by 0.05", withHosted (40, 10, 0.0f), { 1184, 830 },
          { 148, 332, 888, 312 }, { 148, 332, 888, 96 }, { 192, 444, 800, 200 } },
        { "a width of zero counts as nothing attached", withHosted (0, 300), { 960, 786 },
          { 148, 332, 664, 268 }, { 148, 332, 664, 96 }, {} },
        { "frozen: the kept canvas whatever the hosted size", [] { auto s = frozenLoading (1284, 1230); s.hostedSize = { 500, 300 }; return s; }(),
          { 1284, 1230 }, { 148, 332, 988, 712 }, { 148, 332, 988, 96 }, { 392, 444, 500, 300 } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (canvasSizeForZoom (c.state, c.state.zoom), c.canvas) << c.what;
        expectRect (slotBoundsForZoom (c.state, c.state.zoom), c.slot, c.what);
        expectRect (faceplateBounds (c.state), c.faceplate, c.what);
        expectRect (hostedBounds (c.state), c.hosted, c.what);

        // The canvas is always the slot with 148 on each side, 332 above and 186 below.
        const auto slot = slotBoundsForZoom (c.state, c.state.zoom);
        EXPECT_FLOAT_EQ (slot.getRight() + 148.0f, c.canvas.x) << c.what;
        EXPECT_FLOAT_EQ (slot.getBottom() + 186.0f, c.canvas.y) << c.what;
    }
}

TEST (SceneLayout, ZoomFitsTheDisplayBetween03And1)
{
    struct Case
    {
        const char* what;
        LayoutState state;
        juce::Rectangle<int> userArea;
        float zoomLow, zoomHigh;
        juce::Point<int> window; // rounded canvas times zoom; 0 when not checked
    };

    const Case cases[] = {
        { "empty canvas on 1440 x 900: never enlarged", {}, { 0, 0, 1440, 900 }, 1.0f, 1.0f, { 960, 786 } },
        { "empty canvas on 1280 x 800: fitted in one pass", {}, { 0, 25, 1280, 800 }, 690.0f / 786.0f - 1e-5f, 690.0f / 786.0f + 1e-5f, { 843, 690 } },
        { "760 x 480 editor on 1920 x 1080: approached from above", withHosted (760, 480), { 0, 0, 1920, 1080 }, 0.7775f, 0.7800f, {} },
        { "1400 x 900 editor on 800 x 600: held at 0.3", withHosted (1400, 900), { 0, 0, 800, 600 }, 0.3f, 0.3f, {} },
        { "tiny display with nothing attached: 0.3", {}, { 0, 0, 200, 150 }, 0.3f, 0.3f, { 288, 236 } },
    };

    for (const auto& c : cases)
    {
        auto s = c.state;
        s.zoom = fitZoom (s, c.userArea);
        EXPECT_GE (s.zoom, c.zoomLow) << c.what;
        EXPECT_LE (s.zoom, c.zoomHigh) << c.what;

        const auto canvas = canvasSizeForZoom (s, s.zoom);
        if (c.window.x > 0)
        {
            EXPECT_EQ (juce::Point<int> (juce::roundToInt (canvas.x * s.zoom), juce::roundToInt (canvas.y * s.zoom)), c.window) << c.what;
        }
    }

    // The 760 x 480 editor: the window ends within a pixel or two of the 970 pixels of height.
    auto s = withHosted (760, 480);
    s.zoom = fitZoom (s, { 0, 0, 1920, 1080 });
    const auto canvas = canvasSizeForZoom (s, s.zoom);
    EXPECT_NEAR (canvas.y * s.zoom, 970.0f, 3.0f);
    EXPECT_NEAR (canvas.x * s.zoom, 1059.0f, 3.0f);

    // The display's user area as whole pixels inside it. (A frozen canvas is not fitted at all:
    // the window keeps the zoom it froze, which the editor's own tests check.)
    EXPECT_EQ (wholePixelsInside ({ 0.4f, 24.6f, 1279.2f, 775.1f }), juce::Rectangle<int> (1, 25, 1278, 774));
    EXPECT_EQ (wholePixelsInside ({ 10.5f, 10.5f, 0.2f, 0.2f }), juce::Rectangle<int> (11, 11, 0, 0));
}

TEST (SceneLayout, DesignUnitsMapToACentredCanvas)
{
    LayoutState s;
    s.zoom = 0.5f;
    const auto t = designToScreen (s, { 1000, 800 });
    EXPECT_EQ (juce::Point<float> (0, 0).transformedBy (t), juce::Point<float> (260.0f, 203.5f));
    EXPECT_EQ (juce::Point<float> (960, 786).transformedBy (t), juce::Point<float> (740.0f, 596.5f));

    s.zoom = 1.0f;
    EXPECT_TRUE (designToScreen (s, { 960, 786 }).isIdentity());
}

TEST (SceneLayout, HeroBlockAndHitArea)
{
    struct Case
    {
        const char* what;
        LayoutState state;
        float scale, blockHeight, top, caption;
        juce::Point<float> centre;
        juce::Rectangle<int> hit; // for an editor the size of the canvas at zoom 1
    };

    const Case cases[] = {
        { "empty canvas", {}, 1.0f, 210.5f, 46.0f, 216.0f, { 480.0f, 110.0f }, { 398, 36, 164, 202 } },
        { "loading, empty canvas frozen", frozenLoading (960, 786), 2.45625f, 458.0625f, 163.96875f, 581.53125f,
          { 480.0f, 321.16875f }, { 278, 153, 404, 451 } },
        { "loading on a small frozen canvas: scale at least 1, top at least 8", frozenLoading (300, 200), 1.0f, 210.5f, 8.0f, 178.0f,
          { 150.0f, 72.0f }, { 68, -2, 164, 202 } },
        { "loading on a huge canvas: scale at most 3.2", frozenLoading (3000, 3000), 3.2f, 584.5f, 1207.75f, 1751.75f,
          { 1500.0f, 1412.55f }, { 1237, 1197, 526, 577 } },
    };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (cubeScale (c.state), c.scale) << c.what;
        EXPECT_FLOAT_EQ (heroBlockHeight (c.state), c.blockHeight) << c.what;
        EXPECT_FLOAT_EQ (heroTop (c.state), c.top) << c.what;
        EXPECT_FLOAT_EQ (captionTop (c.state), c.caption) << c.what;
        EXPECT_NEAR (cubeCentre (c.state).x, c.centre.x, 1e-3f) << c.what;
        EXPECT_NEAR (cubeCentre (c.state).y, c.centre.y, 1e-3f) << c.what;

        const auto canvas = canvasSizeForZoom (c.state, 1.0f);
        EXPECT_EQ (cubeHitBounds (c.state, { (int) canvas.x, (int) canvas.y }), c.hit) << c.what;
    }

    // Outside the loading mode the frozen size changes nothing of the hero's place.
    auto revealing = frozenLoading (1284, 1230);
    revealing.mode = PresentationMode::revealing;
    EXPECT_FLOAT_EQ (cubeScale (revealing), 1.0f);
    EXPECT_FLOAT_EQ (heroTop (revealing), 46.0f);
}

TEST (SceneLayout, TextStaysLegibleWithinLimits)
{
    struct Case
    {
        float size, zoom, expected;
    };

    const Case cases[] = {
        { 12.5f, 1.0f, 12.5f },     // large enough
        { 5.0f, 1.0f, 8.0f },       // grows at most 1.6 times, short of 9.5
        { 9.5f, 0.5f, 15.2f },      // 9.5 pixels need 19 units: capped at 1.6 times
        { 30.0f, 0.3f, 9.5f / 0.3f },
        { 10.0f, 0.0f, 16.0f },     // zoom 0 divides by 0.05
    };

    for (const auto& c : cases)
        EXPECT_NEAR (legibleSize (c.size, c.zoom), c.expected, 1e-4f) << c.size << " at " << c.zoom;
}

TEST (SceneLayout, AccentIsStablePerEffectAndAmberWithoutAName)
{
    EXPECT_EQ (accentIndex ({}, "Maker A"), -1);
    EXPECT_EQ (accentIndex ("Gain Two", "Maker A"), accentIndex ("Gain Two", "Maker A"));

    // The name and the maker are joined before hashing.
    const auto joined = juce::String ("Gain TwoMaker A").hashCode();
    EXPECT_EQ (accentIndex ("Gain Two", "Maker A"), (int) ((juce::uint32) std::abs ((juce::int64) joined) % 7u));

    // A hash of -2^31 has the magnitude 2^31, which leaves 2 modulo 7.
    const juce::String name ("skhzqa"), maker (juce::String::charToString ((juce::juce_wchar) 0xa21ba));
    ASSERT_EQ ((name + maker).hashCode(), std::numeric_limits<int>::min());
    EXPECT_EQ (accentIndex (name, maker), 2);

    std::set<int> seen;
    for (int i = 0; i < 200; ++i)
    {
        const auto index = accentIndex ("Effect " + juce::String (i), "Maker");
        ASSERT_GE (index, 0);
        ASSERT_LT (index, 7);
        seen.insert (index);
    }
    EXPECT_EQ (seen.size(), 7u);
}

TEST (SceneLayout, PopOvershootsThenSettlesAtOne)
{
    EXPECT_FLOAT_EQ (popScale (0.0f), 0.6f);
    EXPECT_FLOAT_EQ (popScale (-1.0f), 0.6f);
    EXPECT_FLOAT_EQ (popScale (0.42f), 1.0f);
    EXPECT_FLOAT_EQ (popScale (5.0f), 1.0f);

    float highest = 0.0f;
    for (float t = 0.0f; t < 0.42f; t += 0.01f)
        highest = std::max (highest, popScale (t));
    EXPECT_GT (highest, 1.01f) << "no overshoot";
}

//==============================================================================
TEST (DiceCube, FacesArePaintedFarthestFirst)
{
    using namespace zorbel::cube;

    const auto atRest = paintingOrder (0.0f);
    EXPECT_EQ (atRest[0], back);
    EXPECT_EQ (atRest[1], bottom);
    EXPECT_TRUE ((atRest[2] == right && atRest[3] == left) || (atRest[2] == left && atRest[3] == right));
    EXPECT_EQ (atRest[4], top);
    EXPECT_EQ (atRest[5], front);

    const std::array<int, 6> start { back, left, bottom, top, right, front };
    EXPECT_EQ (paintingOrder (-0.55f), start);
}

TEST (DiceCube, ProjectionSpinsTiltsAndAddsPerspective)
{
    using namespace zorbel::cube;

    // The front face's top-left corner at spin 0: tilted 20 degrees toward the viewer.
    const auto r = rotate ({ -64, -64, 64 }, 0.0f);
    EXPECT_NEAR (r.x, -64.0f, 1e-4f);
    EXPECT_NEAR (r.y, -64.0f * 0.9396926f + 64.0f * 0.3420201f, 1e-4f);
    EXPECT_NEAR (r.z, 64.0f * 0.9396926f + 64.0f * 0.3420201f, 1e-4f);

    const auto q = 760.0f / (760.0f - r.z);
    const auto p = project ({ -64, -64, 64 }, 0.0f, { 100, 200 }, 2.0f);
    EXPECT_NEAR (p.x, 100.0f + r.x * q * 2.0f, 1e-3f);
    EXPECT_NEAR (p.y, 200.0f + r.y * q * 2.0f, 1e-3f);

    // A quarter turn brings the right face to the front.
    EXPECT_NEAR (rotate ({ 64, 0, 0 }, -juce::MathConstants<float>::halfPi).z, 64.0f * 0.9396926f, 1e-3f);

    // A point beyond the focal distance divides by 1, not by zero or a negative number.
    const auto far = project ({ 0, 0, 2000 }, 0.0f, {}, 1.0f);
    EXPECT_TRUE (std::isfinite (far.x) && std::isfinite (far.y));
}

TEST (DiceCube, ShakeFollowsItsKeys)
{
    using zorbel::cube::shakeAt;

    struct Case
    {
        float phase, offset, angle;
    };

    const Case cases[] = {
        { 0.0f, -1.2f, -1.8f },
        { 0.25f, -6.6f, 1.8f },
        { 0.125f, -3.9f, 0.0f },
        { 0.75f, -7.2f, 2.1f },
        { 1.0f, -7.2f + 6.0f * 0.999f, 2.1f - 3.9f * 0.999f }, // held a thousandth short of the last key
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (shakeAt (c.phase).x, c.offset, 1e-4f) << c.phase;
        EXPECT_NEAR (shakeAt (c.phase).y, c.angle, 1e-4f) << c.phase;
    }
}

TEST (DiceCube, FaceShadingMatchesTheGradientsItStandsFor)
{
    using namespace zorbel::cube;

    // Every face's shading against its gradients (the top face's highlight, and the shade rising
    // from the bottom edge) filled the ordinary way over the same surface pixels: face on, turned, tilted and on a 2x surface.
    struct Case
    {
        int face;
        float spin, size, tilt;
    };

    const Case cases[] = {
        { front, 0.0f, 1.0f, 0.0f },
        { front, -0.55f, 2.0f, 0.0f },
        { right, -0.55f, 1.0f, 0.03f },
        { top, -0.55f, 1.0f, 0.0f },
        { top, 0.4f, 2.0f, -0.03f },
        { bottom, 0.2f, 1.0f, 0.0f },
    };

    ShadingRaster raster;
    for (const auto& c : cases)
    {
        const juce::Point<float> centre (150.0f * c.size, 140.0f * c.size);
        const auto faceToSurface = faceTransform (projectFace (c.face, c.spin, centre, c.size))
                                       .followedBy (juce::AffineTransform::rotation (c.tilt, centre.x, centre.y));
        const auto pixels = juce::Rectangle<float> (128.0f, 128.0f).transformedBy (faceToSurface).getSmallestIntegerContainer();
        const auto& shading = raster.render (c.face, faceToSurface, pixels);

        juce::Image expected (juce::Image::RGB, pixels.getWidth(), pixels.getHeight(), true);
        {
            juce::Graphics g (expected);
            g.addTransform (faceToSurface.translated ((float) -pixels.getX(), (float) -pixels.getY()));
            g.setGradientFill (faceGradient (c.face));
            g.fillAll();

            if (c.face == top)
            {
                g.addTransform (juce::AffineTransform::scale (1.0f, Highlight::radiusY / Highlight::radiusX, Highlight::x, Highlight::y));
                g.setGradientFill (softBlobGradient ({ Highlight::x, Highlight::y }, Highlight::radiusX,
                                                     juce::Colours::white.withAlpha (Highlight::alpha)));
                g.fillAll();
            }
        }

        // Compared inside the face only: the shading's edge pixels are covered by the face's rim.
        const auto inside = juce::Rectangle<float> (4.0f, 4.0f, 120.0f, 120.0f);
        auto worst = 0, compared = 0;
        for (int y = 0; y < pixels.getHeight(); ++y)
            for (int x = 0; x < pixels.getWidth(); ++x)
            {
                const auto inFace = juce::Point<float> ((float) (pixels.getX() + x) + 0.5f, (float) (pixels.getY() + y) + 0.5f)
                                        .transformedBy (faceToSurface.inverted());
                if (! inside.contains (inFace))
                    continue;

                // The shade rising from the bottom edge, worked out at the pixel's centre.
                const auto a = shading.getPixelAt (x, y);
                auto b = expected.getPixelAt (x, y);
                const auto shade = insetShade (c.face).colour;
                const auto strength = juce::jlimit (0.0f, 1.0f, 1.0f - (faceSize - inFace.y) / InsetShade::depth);
                b = b.interpolatedWith (shade.withAlpha (1.0f), shade.getFloatAlpha() * strength);
                worst = std::max ({ worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                    std::abs (a.getBlue() - b.getBlue()) });
                ++compared;
            }

        EXPECT_GT (compared, 1000) << "face " << c.face;
        // Within two levels of the gradients and the shade (their tables are read in steps of a
        // squared unit and of an eighth of a unit); the highlight is steeper, within three.
        EXPECT_LE (worst, c.face == top ? 3 : 2) << "face " << c.face << " spin " << c.spin << " size " << c.size;
    }
}

//==============================================================================
// The editor's own members on the rules above: fonts by weight, the accent from the display.
TEST (SceneLayout, EditorFontsFollowWeightAndAccentFollowsTheDisplay)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = zorbel::test::makeProcessor();
    ZorbelProcessor::DisplayState s;
    s.phase = ZorbelProcessor::Loading;
    ZorbelProcessorTestAccess::setDisplay (*processor, s);

    ZorbelEditor editor (*processor);
    using Access = ZorbelEditorTestAccess;

    const std::pair<int, int> weights[] = { { 0, 1 }, { 499, 1 }, { 500, 2 }, { 699, 2 }, { 700, 3 }, { 900, 3 } };
    for (const auto& [weight, face] : weights)
        EXPECT_EQ (Access::bodyFont (editor, 12.0f, weight).getTypefacePtr(), Access::typeface (editor, face)) << weight;

    EXPECT_EQ (Access::typeface (editor, 0)->getName(), "Bricolage Grotesque");
    EXPECT_EQ (Access::typeface (editor, 3)->getName(), "Space Grotesk");

    EXPECT_EQ (Access::pluginAccent (editor), juce::Colour (0xfff4b21e));
    s.manufacturer = "Maker A";
    ZorbelProcessorTestAccess::setDisplay (*processor, s);
    EXPECT_EQ (Access::pluginAccent (editor), juce::Colour (0xfff4b21e)) << "a maker without a name is still amber";

    s.pluginName = "Gain Two";
    ZorbelProcessorTestAccess::setDisplay (*processor, s);
    const juce::uint32 accents[] = { 0xffec5a3c, 0xfff25c8a, 0xff159b87, 0xff7a5cc0, 0xff3e9bd6, 0xffe4941a, 0xff5b8c3a };
    EXPECT_EQ (Access::pluginAccent (editor).getARGB(), accents[accentIndex ("Gain Two", "Maker A")]);
}
