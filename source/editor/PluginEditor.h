#pragma once

#include "editor/Captions.h"
#include "editor/CubePainter.h"
#include "editor/Faceplate.h"
#include "editor/PaintHelpers.h"
#include "editor/RackBackdrop.h"
#include "editor/SceneLayout.h"
#include "editor/SceneText.h"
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
    (SceneLayout.h) and drawn through one transform per paint; the painters draw what this window
    hands them of its state. Made, called and deleted on the message thread. */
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
    juce::Point<float> canvasSizeForZoom (float z) const;
    juce::Point<float> designCanvasSize() const;
    juce::Rectangle<float> slotBoundsForZoom (float z) const;
    juce::Rectangle<float> slotBounds() const;
    juce::Rectangle<float> faceplateBounds() const;
    juce::Rectangle<float> hostedBounds() const;
    juce::AffineTransform designToScreen() const;
    void updateSceneZoom();
    float cubeScale() const;
    float captionTop() const;
    juce::Point<float> cubeCentre() const;
    juce::Rectangle<int> cubeHitBounds() const;
    float legibleSize (float size) const;
    juce::Colour pluginAccent() const;

    //==============================================================================
    // Painting: the painters draw what these hand them of this window's state.
    /** Scales the rack photograph for the layout; not while loading, when the rack is hidden. */
    void rebuildRackImage();
    zorbel::scene::SceneText sceneText();
    zorbel::cube::CubePlacement cubePlacement() const;
    zorbel::cube::CubeFrame cubeFrame (const juce::AffineTransform& toScreen, float surfaceScale) const;
    zorbel::scene::CaptionBlock captionBlock (const ZorbelProcessor::DisplayState&) const;
    static zorbel::scene::FaceplateReadout faceplateReadout (const ZorbelProcessor::DisplayState&);
    void spawnConfetti();
    void spawnConfetti (juce::Random&);
    /** The reveal's clock as the frame of the latest animation tick shows it: a paint draws
        the frame that tick worked out its repaint for, however late it comes. */
    float secondsSinceReveal() const;

    //==============================================================================
    // Every member is used on the message thread only: nothing guards them.
    ZorbelProcessor& processorRef;
    zorbel::scene::Typefaces typefaces = zorbel::scene::Typefaces::builtIn();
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

    /** What is kept between paints so that an animation tick redraws little more than the cube:
        shaped lines of text, and the painters' layers at the pixel density of the surface painted
        on (the display's scale, read at every paint): the rack between the ink bands, the plate,
        the glow behind the cube at full strength and the cube's shadow at rest. */
    zorbel::paint::TextLines textLines;
    zorbel::scene::RackBackdrop rack;
    zorbel::scene::Faceplate faceplate;
    zorbel::cube::CubePainter cube;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZorbelEditor)
};
