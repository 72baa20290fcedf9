// The native window on the suite's X server with real fixture effects whose editors paint a known
// colour: a tap on the cube rolls, the loading scene, the reveal and the effect's editor in its
// slot (read back from the screen), the window sized around it, a second roll, an editor that
// resizes itself, and a failed load whose error shows and after which the cube rolls again.
#include <gtest/gtest.h>

#include "processor/HostedControls.h"
#include "support/EditorHarness.h"
#include "support/FixtureBundles.h"

// Last, for its macros.
#include <X11/Xlib.h>

using namespace zorbel::test;
using Access = ZorbelEditorTestAccess;
using Mode = PresentationMode;

namespace
{
const juce::Colour ink (0xff091418);
const juce::Colour errorRed (0xffec5a3c);

int distance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

/** Pixels of an image area near a colour. */
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int within)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += distance (image.getPixelAt (x, y), colour) <= within ? 1 : 0;
    return count;
}

/** Puts a window above the others: the suite's X server has no window manager to do it, and
    other tests open windows at the same time. */
void raise (juce::Component& window)
{
    if (auto* peer = window.getPeer())
        if (auto* display = XOpenDisplay (nullptr))
        {
            XRaiseWindow (display, (Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));
            XSync (display, False);
            XCloseDisplay (display);
        }
}

class EditorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";

        // Only the test's own folder is searched, and it is empty: the first roll fails.
        processor->setScanFolders ({ freshFolder ("window-empty").getFullPathName() }, false);

        editor = std::make_unique<ZorbelEditor> (*processor);
        editor->setTopLeftPosition (900, 60);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    Access::State state() const   { return Access::state (*editor); }

    bool waitForMode (Mode mode, int timeoutMs = 20000)
    {
        return pumpUntil ([&] { return state().mode == mode; }, timeoutMs);
    }

    /** Taps the cube: the roll button lies over it. */
    void tapCube()
    {
        auto& button = Access::rollButton (*editor);
        const auto cube = Access::cubeCentre (*editor).transformedBy (Access::designToScreen (*editor)).roundToInt();
        ASSERT_TRUE (button.getBounds().contains (cube)) << "the button does not cover the cube";
        ASSERT_TRUE (button.isEnabled());
        // What a click runs, at once: the roll begins inside it.
        button.onClick();
    }

    /** Runs the reveal on the test's own ticks, with the window's timer stopped: a slow paint of
        a sanitised build must not let the reveal pass unseen. */
    void revealByTicking()
    {
        Access::stopTimer (*editor);
        ASSERT_TRUE (waitForMode (Mode::revealing));
        EXPECT_FALSE (state().hasHostedEditor);
        EXPECT_FALSE (state().rollEnabled);
        EXPECT_GT (state().confetti, 0u);

        ASSERT_TRUE (pumpUntil ([&]
        {
            Access::tick (*editor, juce::Time::getMillisecondCounterHiRes());
            return state().mode == Mode::shown;
        }, 5000));
    }

    /** The screen position of a point of the editor. */
    juce::Point<int> onScreen (juce::Point<int> p) const   { return editor->localPointToGlobal (p); }

    /** Waits until the hosted editor's centre shows its colour on the screen. */
    bool hostedEditorShows (juce::Colour colour)
    {
        return pumpUntil ([&]
        {
            auto* hosted = Access::hostedEditor (*editor);
            if (hosted == nullptr)
                return false;
            raise (*editor);
            return screenPixel (onScreen (hosted->getBounds().getCentre())) == colour;
        }, 10000);
    }

    /** The error line, in the first accent colour, in what the window draws. */
    bool errorLineShows()
    {
        const auto line = juce::Rectangle<float> (280.0f, Access::captionTop (*editor) + 28.0f, 400.0f, 13.0f)
                              .transformedBy (Access::designToScreen (*editor)).toNearestInt();
        return countNear (editor->createComponentSnapshot (editor->getLocalBounds()), line, errorRed, 24) > 20;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ZorbelProcessor> processor = makeProcessor();
    std::unique_ptr<ZorbelEditor> editor;
    juce::File effects = freshFolder ("window-effects");
};
} // namespace

TEST_F (EditorWindow, TapRollRevealAndTheEffectsEditorInItsSlot)
{
    // The window's own first roll finds nothing: the error shows and the cube rolls again.
    ASSERT_TRUE (waitForMode (Mode::error)) << "mode " << (int) state().mode;
    EXPECT_TRUE (state().errorText.isNotEmpty());
    EXPECT_TRUE (state().rollEnabled);
    EXPECT_TRUE (errorLineShows()) << "the error text is not drawn";

    // A tap with a pick waiting: loading (held for a while), then the reveal, then the editor.
    const ScopedEnv spin ("ZORBEL_MIN_SPIN_MS", "700");
    const auto painted = fixtureEffect (effects, "Painted", "vendor=Maker P\nname=Painted\nsubcategories=Fx|Dynamics\n"
                                                            "editor=400x300\neditorColour=ff8000\n");
    ZorbelProcessorTestAccess::setPrefetchedPick (*processor, painted);
    tapCube();
    ASSERT_EQ (state().mode, Mode::loading);
    EXPECT_FALSE (state().rollEnabled);
    Access::stopTimer (*editor);
    EXPECT_TRUE (state().canvasFrozen);

    // Loading shows no rack: where the wooden side was is ink.
    const auto wood = juce::Point<float> (90.0f, 520.0f).transformedBy (Access::designToScreen (*editor)).roundToInt();
    const auto seen = editor->createComponentSnapshot (editor->getLocalBounds()).getPixelAt (wood.x, wood.y);
    EXPECT_LE (distance (seen, ink), 3) << seen.toString();

    revealByTicking();
    Access::startTimer (*editor);
    ASSERT_TRUE (state().hasHostedEditor);
    EXPECT_TRUE (state().rollEnabled);
    EXPECT_FALSE (state().canvasFrozen);

    // The window fits the 400 x 300 editor at zoom 1, which sits centred 16 below the faceplate.
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 930);
    EXPECT_EQ (Access::hostedEditor (*editor)->getBounds(), juce::Rectangle<int> (280, 444, 400, 300));
    EXPECT_TRUE (hostedEditorShows (juce::Colour (0xffff8000))) << "the effect's editor is not on the screen";

    // Rolling again: the editor goes at once, the window keeps its size until the next one comes.
    const auto stretchy = fixtureEffect (effects, "Stretchy", "vendor=Maker S\nname=Stretchy\nsubcategories=Fx|Filter\n"
                                                              "editor=300x200\neditorColour=00a0ff\neditorResize=700x260@2500\n");
    ZorbelProcessorTestAccess::setPrefetchedPick (*processor, stretchy);
    tapCube();
    EXPECT_FALSE (state().hasHostedEditor);
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 930);

    revealByTicking();
    ASSERT_TRUE (state().hasHostedEditor);
    EXPECT_EQ (editor->getHeight(), 830);
    EXPECT_TRUE (hostedEditorShows (juce::Colour (0xff00a0ff)));

    // 2.5 s after it is shown the effect asks for 700 x 260: the next tick follows it and
    // repaints the whole window.
    auto* hosted = Access::hostedEditor (*editor);
    ASSERT_TRUE (pumpUntil ([&] { return hosted->getWidth() == 700; }, 5000)) << "the effect never asked for its new size";
    EXPECT_EQ (editor->getWidth(), 960) << "followed before the tick";
    const auto repainted = Access::tick (*editor, juce::Time::getMillisecondCounterHiRes());
    EXPECT_EQ (repainted.getNumRectangles(), 1);
    EXPECT_EQ (repainted.getBounds(), editor->getLocalBounds());
    EXPECT_EQ (editor->getWidth(), 700 + 88 + 296);
    EXPECT_EQ (editor->getHeight(), 260 + 112 + 332 + 186);
    EXPECT_EQ (hosted->getBounds(), juce::Rectangle<int> (192, 444, 700, 260));
    EXPECT_EQ (state().hostedSize, juce::Point<int> (700, 260));
    EXPECT_TRUE (hostedEditorShows (juce::Colour (0xff00a0ff)));
}

TEST_F (EditorWindow, AFailedLoadShowsItsErrorAndReleasesTheWindow)
{
    ASSERT_TRUE (waitForMode (Mode::error));

    const auto painted = fixtureEffect (effects, "Painted", "vendor=Maker P\nname=Painted\nsubcategories=Fx|Dynamics\n"
                                                            "editor=500x400\neditorColour=ff8000\n");
    ZorbelProcessorTestAccess::setPrefetchedPick (*processor, painted);
    tapCube();
    ASSERT_TRUE (waitForMode (Mode::shown));
    ASSERT_TRUE (pumpUntil ([&] { return state().hasHostedEditor; }, 5000));
    // 400 + 630 design units would not fit the 1080 pixels: the zoom falls until it does.
    EXPECT_LT (state().zoom, 1.0f);
    EXPECT_LE (editor->getHeight(), 1080 - 110);
    EXPECT_GE (editor->getHeight(), 1080 - 110 - 4);

    const auto failing = fixtureEffect (effects, "Fails", "vendor=Maker F\nname=Dongle Verb\nsubcategories=Fx|Reverb\ninstantiate=fail\n");
    ZorbelProcessorTestAccess::setPrefetchedPick (*processor, failing);
    tapCube();
    ASSERT_TRUE (waitForMode (Mode::error));
    EXPECT_TRUE (state().errorText.startsWith ("Could not load Dongle Verb")) << state().errorText;
    EXPECT_FALSE (state().hasHostedEditor);
    EXPECT_FALSE (state().canvasFrozen);
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 786);
    EXPECT_TRUE (state().rollEnabled);
    EXPECT_TRUE (errorLineShows());

    ZorbelProcessorTestAccess::setPrefetchedPick (*processor, painted);
    tapCube();
    EXPECT_EQ (state().mode, Mode::loading);
    ASSERT_TRUE (waitForMode (Mode::shown));
}

TEST_F (EditorWindow, OpenedWhileAnEffectIsHostedShowsItsEditorAtOnce)
{
    editor.reset();
    const auto painted = fixtureEffect (effects, "Painted", "vendor=Maker P\nname=Painted\nsubcategories=Fx|Dynamics\n"
                                                            "editor=400x300\neditorColour=ff8000\n");
    ASSERT_TRUE (rollTo (*processor, painted));

    editor = std::make_unique<ZorbelEditor> (*processor);
    EXPECT_EQ (state().mode, Mode::shown);
    EXPECT_TRUE (state().hasHostedEditor);
    EXPECT_EQ (state().confetti, 0u);
    EXPECT_EQ (processor->getDisplayState().phase, ZorbelProcessor::Ready) << "opening the window rolled";
}

TEST_F (EditorWindow, EffectsWithoutAnEditorGetTheGenericOneAndAnEditorShrunkToNothingLetsTheCanvasGo)
{
    ASSERT_TRUE (waitForMode (Mode::error));

    // No editor of its own; and one whose editor is offered but then cannot be made (the effect
    // throws when the view is asked for a second time): both get the generic editor, in the slot.
    struct Case
    {
        const char* what;
        const char* config;
    };
    const Case cases[] = {
        { "without an editor", "vendor=Maker N\nname=Plain\nsubcategories=Fx|Dynamics\n" },
        { "whose editor cannot be made", "vendor=Maker N\nname=Broken View\nsubcategories=Fx|Dynamics\n"
                                         "editor=400x300\neditorColour=ff8000\nthrowOn=createView:2\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZorbelProcessorTestAccess::setPrefetchedPick (*processor, fixtureEffect (effects, c.what, c.config));
        tapCube();
        revealByTicking();

        auto* hosted = Access::hostedEditor (*editor);
        ASSERT_NE (hosted, nullptr);
        EXPECT_NE (dynamic_cast<zorbel::HostedControls*> (hosted), nullptr);
        EXPECT_EQ (state().hostedSize, juce::Point<int> (hosted->getWidth(), hosted->getHeight()));
        EXPECT_EQ (hosted->getBounds().getTopLeft(),
                   Access::hostedBounds (*editor).getTopLeft().transformedBy (Access::designToScreen (*editor)).roundToInt());
    }

    // An effect's editor that shrinks to nothing: the next tick gives the window back the empty
    // canvas and repaints all of it; the editor stays attached, at the canvas's corner.
    const auto painted = fixtureEffect (effects, "Painted", "vendor=Maker P\nname=Painted\nsubcategories=Fx|Dynamics\n"
                                                            "editor=400x300\neditorColour=ff8000\n");
    ZorbelProcessorTestAccess::setPrefetchedPick (*processor, painted);
    tapCube();
    revealByTicking();
    auto* hosted = Access::hostedEditor (*editor);
    ASSERT_NE (hosted, nullptr);
    ASSERT_EQ (editor->getHeight(), 930);

    hosted->setSize (0, 0);
    const auto repainted = Access::tick (*editor, juce::Time::getMillisecondCounterHiRes());
    EXPECT_EQ (repainted.getBounds(), editor->getLocalBounds());
    EXPECT_EQ (state().hostedSize, juce::Point<int> (0, 0));
    EXPECT_TRUE (state().hasHostedEditor);
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 786);
    EXPECT_EQ (hosted->getPosition(), juce::Point<int> (0, 0));
}
