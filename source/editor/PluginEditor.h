#pragma once

#include "editor/FaceShading.h"
#include "editor/LayerCache.h"
#include "editor/PaintHelpers.h"
#include "editor/SceneLayout.h"
#include "processor/HostedEditors.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

using zorbel::scene::PresentationMode;

/** The painted native window: a rack backdrop, a dice cube the user taps to roll, captions, a
    faceplate with the effect's name and preset, the hosted effect's own editor in its slot, and
    confetti when a newly rolled effect is revealed. The scene is laid out in design units
    (SceneLayout.h) and drawn through one transform per paint. */
class ZorbelEditor : public juce::AudioProcessorEditor,
                     private juce::ChangeListener,
                     private juce::Timer
{
public:
    /** Milliseconds, double: the animation and reveal clock. */
    using Clock = std::function<double()>;

    explicit ZorbelEditor (ZorbelProcessor& p, Clock clock = [] { return juce::Time::getMillisecondCounterHiRes(); });
    ~ZorbelEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The invisible hit area over the cube and the caption title. */
    class RollButton : public juce::Button
    {
    public:
        RollButton();
        ~RollButton() override;
        void paintButton (juce::Graphics&, bool, bool) override;
    };

    /** One piece of a confetti burst. */
    using Confetto = zorbel::scene::Confetto;

private:
    friend struct ZorbelEditorTestAccess;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    //==============================================================================
    // Presentation state
    void refreshFromProcessor();
    void beginLoadingPresentation();
    void beginReveal (juce::uint64 serial);
    void finishReveal();
    void attachHostedEditorIfNeeded();
    /** Adds the hosted editor to the window once the window is showing, so that JUCE shows it
        to the effect (attached, first sizes) inside a call of ours rather than the host's. */
    void showHostedEditorIfShowing();
    void detachHostedEditor();
    /** Takes the hosted editor down after its guard caught a throw, and shows why in the slot;
        `atOnce` when it failed while it was first shown (see deleteFailedEditorAtOnce). */
    void takeDownFailedEditor (bool atOnce = false);
    void layOutHostedEditor();
    void updateWindowForContent();
    void updateAnimation (float dt);
    /** One animation tick at the given clock: advances the phases, ends a reveal that is due,
        follows the hosted editor's size and repaints; gives the region it repainted. */
    juce::RectangleList<int> tick (double now);

    //==============================================================================
    // Layout (SceneLayout.h on this editor's state)
    zorbel::scene::LayoutState layoutState() const;
    float sceneScale() const;
    juce::Point<float> canvasSizeForZoom (float z) const;
    juce::Point<float> designCanvasSize() const;
    juce::Rectangle<float> slotBoundsForZoom (float z) const;
    juce::Rectangle<float> slotBounds() const;
    juce::Rectangle<float> faceplateBounds() const;
    juce::Rectangle<float> hostedBounds() const;
    juce::AffineTransform designToScreen() const;
    void updateSceneZoom();
    float cubeScale() const;
    float heroBlockHeight() const;
    float heroTop() const;
    float captionTop() const;
    juce::Point<float> cubeCentre() const;
    juce::Rectangle<int> cubeHitBounds() const;
    float legibleSize (float size) const;
    juce::Font displayFont (float size, float tracking) const;
    juce::Font bodyFont (float size, int weight, float tracking) const;
    juce::Colour pluginAccent() const;

    //==============================================================================
    // Painting
    void updateRackLayer();
    void drawRack (juce::Graphics&);
    void rebuildRackImage();
    void paintFaceplate (juce::Graphics&, float pop);
    /** The faceplate at rest, with its shadows and readout. */
    void drawFaceplate (juce::Graphics&);
    void paintFaceplateReadout (juce::Graphics&, juce::Rectangle<float> area, juce::Colour accent);
    /** Where the die is drawn in a frame: at rest and with its bob or shake, its scale, its size
        with the press, and its tilt. */
    struct CubePlacement
    {
        juce::Point<float> rest, centre;
        float scale = 1.0f, size = 1.0f, tilt = 0.0f;
    };
    CubePlacement cubePlacement() const;
    /** Design-unit rectangles that the die's faces hide completely in a frame. */
    std::vector<juce::Rectangle<int>> cubeCover (const CubePlacement&) const;
    /** Keeps a soft blob in a layer, painted again only when the layout changes. */
    void updateBlob (zorbel::paint::LayerCache&, juce::Point<float> centre, float radiusX, float radiusY, juce::Colour);
    void updateGlowLayer();
    /** The die with its glow and shadow; neither is drawn where `hidden` lies under the die. */
    void paintMysteryBox (juce::Graphics&, const CubePlacement&, const std::vector<juce::Rectangle<int>>& hidden);
    void paintCube (juce::Graphics&, juce::Point<float> centre, float size, float spin, float tilt);
    void paintCaptionBlock (juce::Graphics&);
    /** The words in the slot where an effect's editor failed. */
    void paintSlotWords (juce::Graphics&);
    void paintConfetti (juce::Graphics&);
    void spawnConfetti();
    void spawnConfetti (juce::Random&);
    /** The reveal's clock as the frame of the latest animation tick shows it: a paint draws
        the frame that tick worked out its repaint for, however late it comes. */
    float secondsSinceReveal() const;
    /** Text through the shaped lines this window keeps. */
    float textWidth (const juce::Font&, const juce::String&);
    void drawInLineBox (juce::Graphics&, const juce::String& text, const juce::Font&, float x, float top, float h);

    //==============================================================================
    ZorbelProcessor& processorRef;
    juce::Typeface::Ptr displayTypeface, regularTypeface, mediumTypeface, boldTypeface;
    RollButton rollButton;
    std::unique_ptr<juce::AudioProcessorEditor> hostedEditor;
    /** Every call of ours into the hosted editor goes through it; set while an editor is made
        or shown. */
    std::shared_ptr<zorbel::HostedEditorGuard> hostedGuard;
    /** The install serial whose editor failed (it is not made again), and the words shown in
        its slot instead. */
    juce::uint64 failedSerial = 0;
    juce::String slotWords;
    float sceneZoom = 1.0f;
    bool canvasFrozen = false;
    juce::Point<float> frozenCanvasSize;
    float frozenZoom = 1.0f;
    juce::Image rackImage;
    juce::Image rackCache;
    PresentationMode mode = PresentationMode::idle;
    juce::String errorText;
    juce::uint64 shownSerial = 0;
    juce::uint64 revealSerial = 0;
    juce::Point<int> hostedSize;
    double revealStartMs = 0.0;
    double lastTickMs = 0.0;
    float spinAngle = -0.55f;
    float spinSpeed = 0.0f;
    float bobPhase = 0.0f;
    float shakePhase = 0.0f;
    float glowPhase = 0.0f;
    std::vector<Confetto> confetti;
    Clock clock;

    /** The faceplate's two drop shadows and the readout badge's, blurred again only when their
        shapes move. */
    zorbel::paint::PathShadow plateOuterShadow, plateInnerShadow, badgeShadow;

    /** What is kept between paints so that an animation tick redraws little more than the cube:
        shaped lines of text, and layers at the pixel density of the surface painted on (the
        display's scale, read at every paint): the rack between the ink bands, the glow behind
        the cube at full strength and the cube's shadow at rest. A layer is painted again only when what it depends on (layout,
        zoom, the surface's scale, the rack cache) changes. */
    zorbel::paint::TextLines textLines;
    float surfaceScale = 1.0f;
    /** From the coordinates the painters draw in to the surface's pixels, but for a whole-pixel
        offset: the scene's transform at the surface's scale, and the cube's tilt before it while
        the cube is drawn. */
    juce::AffineTransform drawingToSurface;
    zorbel::paint::LayerCache rackLayer, glowLayer, shadowLayer, faceplateLayer;
    /** The readout the faceplate's layer was painted with. */
    juce::String faceplateReadout;
    /** Works out the cube faces' gradients for the pixels they cover. */
    zorbel::cube::ShadingRaster shadingRaster;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZorbelEditor)
};
