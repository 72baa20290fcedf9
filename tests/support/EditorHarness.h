// Reaches into the native window for tests and benchmarks: its presentation state, its clock
// and timer, and the phases its painters read; and what its repaints reach.
#pragma once

#include "editor/PluginEditor.h"
#include "support/ProcessorHarness.h"

struct ZorbelEditorTestAccess
{
    struct State
    {
        PresentationMode mode;
        bool canvasFrozen;
        juce::Point<float> frozenCanvasSize;
        float frozenZoom, zoom;
        juce::Point<int> hostedSize;
        juce::uint64 shownSerial, revealSerial;
        size_t confetti;
        bool rollEnabled;
        juce::String errorText;
        bool hasHostedEditor;
        juce::String slotWords;
    };

    static State state (const ZorbelEditor& e)
    {
        return { e.mode, e.canvasFrozen, e.frozenCanvasSize, e.frozenZoom, e.sceneZoom, e.hostedSize,
                 e.shownSerial, e.revealSerial, e.confetti.size(), e.rollButton.isEnabled(), e.errorText,
                 e.hostedEditor != nullptr, e.slotWords };
    }

    /** The animation tick at a clock value; the region it repainted. */
    static juce::RectangleList<int> tick (ZorbelEditor& e, double now) { return e.tick (now); }
    static void stopTimer (ZorbelEditor& e)                           { e.stopTimer(); }
    static void startTimer (ZorbelEditor& e)                          { e.startTimerHz (60); }
    static bool timerRunning (const ZorbelEditor& e)                  { return e.isTimerRunning(); }
    /** What a change message from the processor does. */
    static void change (ZorbelEditor& e)                              { e.changeListenerCallback (nullptr); }
    static void updateWindowForContent (ZorbelEditor& e)              { e.updateWindowForContent(); }

    static juce::Button& rollButton (ZorbelEditor& e)                 { return e.rollButton; }
    /** Gives the window an effect's editor of the test's own, as an attach would. */
    static void attachEditor (ZorbelEditor& e, std::unique_ptr<juce::AudioProcessorEditor> hosted)
    {
        e.hostedEditor = std::move (hosted);
        e.addAndMakeVisible (e.hostedEditor.get());
        e.hostedSize = { e.hostedEditor->getWidth(), e.hostedEditor->getHeight() };
    }
    static juce::AudioProcessorEditor* hostedEditor (ZorbelEditor& e) { return e.hostedEditor.get(); }
    static juce::Rectangle<float> hostedBounds (const ZorbelEditor& e) { return e.hostedBounds(); }
    static juce::AffineTransform designToScreen (const ZorbelEditor& e) { return e.designToScreen(); }
    static juce::Point<float> cubeCentre (const ZorbelEditor& e)      { return e.cubeCentre(); }
    static juce::Rectangle<float> faceplateBounds (const ZorbelEditor& e) { return e.faceplateBounds(); }
    static float captionTop (const ZorbelEditor& e)                   { return e.captionTop(); }
    static juce::Colour pluginAccent (const ZorbelEditor& e)          { return e.pluginAccent(); }
    static float legibleSize (const ZorbelEditor& e, float size)      { return e.legibleSize (size); }
    static juce::Font bodyFont (const ZorbelEditor& e, float size, int weight)
    {
        zorbel::paint::TextLines lines;
        return zorbel::scene::SceneText (e.typefaces, e.sceneZoom, lines).bodyFont (size, weight, 0.0f);
    }
    static juce::Typeface::Ptr typeface (const ZorbelEditor& e, int which)
    {
        const juce::Typeface::Ptr faces[] = { e.typefaces.display, e.typefaces.regular, e.typefaces.medium, e.typefaces.bold };
        return faces[which];
    }

    static const juce::Image& rackCache (const ZorbelEditor& e)       { return e.rack.scaledPhotograph(); }
    static void rebuildRackImage (ZorbelEditor& e)                    { e.rebuildRackImage(); }
    static void resized (ZorbelEditor& e)                             { e.resized(); }

    static void dropRackCache (ZorbelEditor& e)                       { e.rack.forget(); }

    /** As if the photograph had failed to decode. */
    static void dropRackImage (ZorbelEditor& e)                       { e.rack = zorbel::scene::RackBackdrop (juce::Image()); }

    /** Sets the zoom (and, while frozen, the frozen zoom), sizes the window to its canvas and
        lays it out again, as a fitting to some display would. */
    static void setZoom (ZorbelEditor& e, float zoom)
    {
        e.sceneZoom = zoom;
        if (e.canvasFrozen)
            e.frozenZoom = zoom;
        const auto canvas = e.designCanvasSize();
        e.setSize (juce::roundToInt (canvas.x * zoom), juce::roundToInt (canvas.y * zoom));
        e.resized();
    }

    /** Fixes the phases the painters read, so that a frame can be drawn again exactly. */
    static void setPhases (ZorbelEditor& e, float spin, float bob, float shake, float glow)
    {
        e.spinAngle = spin;
        e.bobPhase = bob;
        e.shakePhase = shake;
        e.glowPhase = glow;
    }

    static void setRevealStart (ZorbelEditor& e, double ms)           { e.revealStartMs = ms; }

    /** Keeps a canvas of that size (design units) as a roll does, without entering the loading
        mode; for benchmarks of large windows. */
    static void freezeCanvas (ZorbelEditor& e, juce::Point<float> size)
    {
        e.canvasFrozen = true;
        e.frozenCanvasSize = size;
        e.frozenZoom = e.sceneZoom;
    }

    /** A burst drawn from a seeded generator, for frames that must repeat. */
    static void setSeededConfetti (ZorbelEditor& e, juce::int64 seed)
    {
        juce::Random random (seed);
        e.spawnConfetti (random);
    }

    static std::vector<ZorbelEditor::Confetto> confetti (const ZorbelEditor& e) { return e.confetti; }
    static void spawnConfetti (ZorbelEditor& e)                       { e.spawnConfetti(); }
    static float spinAngle (const ZorbelEditor& e)                    { return e.spinAngle; }
    static float spinSpeed (const ZorbelEditor& e)                    { return e.spinSpeed; }
    static float bobPhase (const ZorbelEditor& e)                     { return e.bobPhase; }
    static float shakePhase (const ZorbelEditor& e)                   { return e.shakePhase; }
    static float glowPhase (const ZorbelEditor& e)                    { return e.glowPhase; }

    /** The whole scene drawn into an image of the editor's size. */
    static juce::Image render (ZorbelEditor& e)
    {
        juce::Image image (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
        juce::Graphics g (image);
        e.paint (g);
        return image;
    }
};

namespace zorbel::test
{
/** Sits where a component keeps its cached image and records every repaint asked of it. */
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override                                { whole = true; return false; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return false; }
    void releaseResources() override {}

    void clear()                                                 { whole = false; areas.clear(); }
    bool any() const                                             { return whole || ! areas.empty(); }

    bool whole = false;
    std::vector<juce::Rectangle<int>> areas;
};
} // namespace zorbel::test
