/*
 * Drives a presentation from the processor's display state through idle, loading, revealing, shown
 * and error, and embeds the hosted effect's own editor once an effect is shown. Change broadcasts
 * arrive at refreshFromProcessor. A 60 Hz timer calls tick, which advances the animation phases,
 * ends a reveal after revealMs, follows size changes of the hosted editor, and otherwise repaints
 * only the regions the scene reports. While loading, the canvas size and zoom stay at their values
 * from when loading began; unfreezing sizes the window to the content again. Calls into the hosted
 * editor go through a HostedEditorGuard, and when one fails the editor is replaced by words in the
 * slot.
 */
#include "editor/PluginEditor.h"

#include "editor/Confetti.h"
#include "editor/Palette.h"
#include "processor/EmbeddedWindows.h"
#include "processor/HostedEditors.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
// Length of the reveal in milliseconds; tick finishes the reveal once this much clock time has
// passed since beginReveal.
constexpr double revealMs = 620.0;
// updateAnimation clears the confetti this long after the reveal started.
constexpr double confettiMs = 2200.0;

bool isRollingOrLoading (ZorbelProcessor::Phase phase)
{
    return phase == ZorbelProcessor::Rolling || phase == ZorbelProcessor::Loading;
}

} // namespace

//==============================================================================
ZorbelEditor::RollButton::RollButton() : juce::Button ("Roll")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ZorbelEditor::RollButton::~RollButton() = default;

// The button only takes clicks over the cube's hit area, which resized and the begin methods set
// as its bounds.
void ZorbelEditor::RollButton::paintButton (juce::Graphics&, bool, bool)
{
    // The cube and the caption under the button are the scene's.
}

//==============================================================================
ZorbelEditor::ZorbelEditor (ZorbelProcessor& p, Clock clockToUse)
    : juce::AudioProcessorEditor (p), processorRef (p), clock (std::move (clockToUse))
{
    // paint fills ink everywhere the cached layers and cube faces do not cover.
    setOpaque (true);

    rollButton.onClick = [this] { processorRef.requestRandomize(); };

    addAndMakeVisible (rollButton);
    setResizable (false, false);
    // A starting size only: updateWindowForContent, called next, sizes the window to the zoomed
    // canvas.
    setSize (960, 786);

    updateWindowForContent();
    processorRef.addChangeListener (this);
    // Taken from the clock, so the first tick's dt is measured from construction rather than from
    // zero.
    lastTickMs = clock();
    refreshFromProcessor();
    processorRef.ensureInitialPlugin();
    startTimerHz (60);
}

ZorbelEditor::~ZorbelEditor()
{
    // The timer and the listener go first, so no tick or broadcast reaches the editor while its
    // hosted editor is being taken down.
    stopTimer();
    processorRef.removeChangeListener (this);
    detachHostedEditor();
}

//==============================================================================
void ZorbelEditor::refreshFromProcessor()
{
    const auto s = processorRef.getDisplayState();
    const auto old = mode;
    // Compared with shownSerial and revealSerial, where 0 means none.
    const auto serial = (juce::uint64) s.serial;

    if (isRollingOrLoading (s.phase))
    {
        beginLoadingPresentation();
    }
    else if (s.phase == ZorbelProcessor::Error)
    {
        detachHostedEditor();
        slotWords.clear();
        mode = PresentationMode::error;
        // The title is preferred; the detail is used when the title is empty.
        errorText = s.title.isNotEmpty() ? s.title : s.detail;
        canvasFrozen = false;
        updateWindowForContent();
    }
    else if (s.phase == ZorbelProcessor::Ready)
    {
        errorText.clear();

        // Only a serial not already shown or being revealed counts, so repeated broadcasts for one
        // result do nothing. Coming from loading, it starts the reveal; from any other mode, it is
        // shown at once with its editor.
        if (serial != shownSerial && serial != revealSerial)
        {
            if (mode == PresentationMode::loading)
            {
                beginReveal (serial);
            }
            else
            {
                mode = PresentationMode::shown;
                attachHostedEditorIfNeeded();
            }
        }
    }
    else
    {
        mode = PresentationMode::idle;
        errorText.clear();
    }

    // Decided from the mode just entered: a reveal that ends in idle, or that a newer effect cuts
    // short, must leave the button working.
    rollButton.setEnabled (! isRollingOrLoading (s.phase) && mode != PresentationMode::revealing);

    // Repaints only on a change of mode; the other paths repaint themselves.
    if (mode != old)
        repaint();
}

void ZorbelEditor::beginLoadingPresentation()
{
    // Entering loading again changes nothing, so repeated Rolling or Loading broadcasts keep the
    // freeze and the shake as they are.
    if (mode == PresentationMode::loading)
        return;

    // When already frozen, the earlier frozen size stays.
    if (! canvasFrozen)
        frozenCanvasSize = designCanvasSize();

    // Captured so that updateSceneZoom returns it while the canvas is frozen.
    frozenZoom = sceneZoom;
    canvasFrozen = true;
    mode = PresentationMode::loading;

    shakePhase = 0.0f;
    revealSerial = 0;
    errorText.clear();
    confetti.clear();

    detachHostedEditor();
    slotWords.clear();

    // The mode feeds the layout, so the button, rack and hosted editor are placed again;
    // rebuildRackImage does nothing while loading.
    rollButton.setBounds (cubeHitBounds());
    rebuildRackImage();
    layOutHostedEditor();
    repaint();
}

void ZorbelEditor::beginReveal (juce::uint64 serial)
{
    mode = PresentationMode::revealing;
    revealSerial = serial;
    revealStartMs = clock();

    // Disabled for the whole reveal; the refresh at the end of finishReveal enables it again.
    rollButton.setEnabled (false);
    spawnConfetti();

    rollButton.setBounds (cubeHitBounds());
    rebuildRackImage();
    layOutHostedEditor();
    repaint();
}

void ZorbelEditor::finishReveal()
{
    mode = PresentationMode::shown;
    // Clearing both serials lets the attach and the refresh below act on whatever the processor
    // shows now.
    shownSerial = 0;
    revealSerial = 0;

    attachHostedEditorIfNeeded();

    // With no editor attached, the freeze ends here; a successful attach already ended it.
    if (hostedEditor == nullptr && canvasFrozen)
    {
        canvasFrozen = false;
        updateWindowForContent();
    }

    // Picks up any phase change during the reveal and sets the button's state.
    refreshFromProcessor();
    repaint();
}

void ZorbelEditor::attachHostedEditorIfNeeded()
{
    const auto s = processorRef.getDisplayState();
    const auto serial = (juce::uint64) s.serial;

    if (mode != PresentationMode::shown)
        return;

    // Already attached for this serial.
    if (hostedEditor != nullptr && shownSerial == serial)
        return;

    // An effect whose editor failed keeps its words in the slot; another roll brings another.
    if (serial != 0 && serial == failedSerial)
        return;

    detachHostedEditor();
    slotWords.clear();

    auto* instance = processorRef.getHostedPluginForEditor();
    // Without an instance or a Ready phase, the slot stays empty.
    if (instance == nullptr || s.phase != ZorbelProcessor::Ready)
        return;

    // A throw inside the editor's own callbacks is taken down on the next turn of the message
    // loop, out of them; one inside a call of ours here at once, below.
    hostedGuard = std::make_shared<zorbel::HostedEditorGuard> (s.pluginName, [safe = juce::Component::SafePointer<ZorbelEditor> (this)]
    {
        juce::MessageManager::callAsync ([safe]
        {
            if (safe != nullptr)
                safe->takeDownFailedEditor();
        });
    });

    // Set before creation because takeDownFailedEditor reads shownSerial to record which serial
    // failed.
    shownSerial = serial;
    hostedEditor = zorbel::createHostedEditor (*instance, zorbel::offersOwnEditor (*instance, s.pluginName), s.pluginName,
                                               hostedGuard);

    if (hostedEditor != nullptr)
    {
        hostedGuard->call ("its editor was sized", [this]
        {
            // An editor reporting no size is given 760 by 480.
            if (hostedEditor->getWidth() < 1 || hostedEditor->getHeight() < 1)
                hostedEditor->setSize (760, 480);
        });

        // Recorded so that tick can notice when the editor resizes itself.
        hostedSize = { hostedEditor->getWidth(), hostedEditor->getHeight() };
        showHostedEditorIfShowing();
    }

    // A failure in the guarded calls above is taken down now, not on the next turn of the message
    // loop.
    if (hostedGuard != nullptr && hostedGuard->hasFailed())
        takeDownFailedEditor();

    if (hostedEditor == nullptr)
        return; // failed: the words are shown

    // Unfrozen only once an editor is attached, so the window is sized to fit it.
    canvasFrozen = false;
    updateWindowForContent();
}

void ZorbelEditor::showHostedEditorIfShowing()
{
    // Waits until the editor exists, is not yet a child and this component is showing; tick
    // retries every frame.
    if (hostedEditor == nullptr || hostedGuard == nullptr || hostedEditor->getParentComponent() == this || ! isShowing())
        return;

    // Whether the editor had no window before it was added; passed on as atOnce if showing it
    // fails.
    const auto firstWindow = hostedEditor->getPeer() == nullptr;
    hostedGuard->call ("its editor was shown", [this] { addAndMakeVisible (hostedEditor.get()); });

    if (hostedGuard->hasFailed())
        takeDownFailedEditor (firstWindow);
    else
        layOutHostedEditor();
}

void ZorbelEditor::detachHostedEditor()
{
    // The effect's editor shows its window through JUCE's window embedding, which may still
    // have calls to itself queued: it goes once they have run. Taking it off calls into it.
    if (auto guard = std::exchange (hostedGuard, nullptr))
        guard->letGo ([this] { zorbel::deleteEmbeddingLater (std::move (hostedEditor)); });
    else
        zorbel::deleteEmbeddingLater (std::move (hostedEditor));

    // Cleared so that the next attach for any serial creates an editor.
    shownSerial = 0;
    hostedSize = {};
}

void ZorbelEditor::takeDownFailedEditor (bool atOnce)
{
    // Read before detachHostedEditor resets shownSerial to 0.
    const auto serial = shownSerial;
    const auto words = zorbel::takeDownIfFailed (hostedGuard, hostedEditor, atOnce);

    // Words come back only when the guard has failed; otherwise nothing changes.
    if (! words.has_value())
        return;

    detachHostedEditor();

    failedSerial = serial;
    slotWords = *words;
    canvasFrozen = false;
    updateWindowForContent();
    repaint();
}

void ZorbelEditor::layOutHostedEditor()
{
    if (hostedEditor == nullptr)
        return;

    // With no size known yet, the editor goes to the origin; otherwise it goes to hostedBounds'
    // top-left, mapped to screen and rounded to whole pixels.
    auto topLeft = hostedSize.x < 1 || hostedSize.y < 1 ? juce::Point<float>() : hostedBounds().getTopLeft();
    topLeft = topLeft.transformedBy (designToScreen());

    const auto place = [&]
    {
        const auto oldPosition = hostedEditor->getPosition();
        hostedEditor->setTransform (juce::AffineTransform());
        hostedEditor->setTopLeftPosition (juce::roundToInt (topLeft.x), juce::roundToInt (topLeft.y));

        // Embedded windows are told to follow only when the position actually changed.
        if (hostedEditor->getPosition() != oldPosition)
            zorbel::followMovedEmbeddings (*hostedEditor);
    };

    if (hostedGuard != nullptr)
        hostedGuard->call ("its editor was moved", place);
    else
        place(); // an editor of the tests' own, no effect's
}

void ZorbelEditor::updateWindowForContent()
{
    updateSceneZoom();

    const auto canvas = designCanvasSize();
    const auto width = juce::roundToInt (canvas.x * sceneZoom), height = juce::roundToInt (canvas.y * sceneZoom);

    // setSize with an unchanged size does not call resized, so it is called directly and the
    // layout still follows a new zoom.
    if (getWidth() == width && getHeight() == height)
        resized();
    else
        setSize (width, height);
}

void ZorbelEditor::resized()
{
    rollButton.setBounds (cubeHitBounds());
    rebuildRackImage();
    layOutHostedEditor();
}

void ZorbelEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshFromProcessor();
}

//==============================================================================
void ZorbelEditor::updateAnimation (float dt)
{
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;

    // The glow cycles every 3.4 s, the bob every 3.6 s and the shake every 0.5 s.
    glowPhase = std::fmod (glowPhase + dt * twoPi / 3.4f, twoPi);
    bobPhase = std::fmod (bobPhase + dt / 3.6f, 1.0f);
    shakePhase = std::fmod (shakePhase + 2.0f * dt, 1.0f);

    const auto target = mode == PresentationMode::loading ? twoPi / 1.4f : twoPi / 10.0f;
    // Eases toward the target: at dt = 1/60 s it closes 5% of the gap per frame. The target is one
    // turn per 1.4 s while loading and one per 10 s otherwise.
    spinSpeed += (target - spinSpeed) * std::min (3.0f * dt, 1.0f);
    spinAngle = std::fmod (spinAngle + spinSpeed * dt, twoPi);

    if (! confetti.empty() && clock() - revealStartMs > confettiMs)
        confetti.clear();
}

juce::RectangleList<int> ZorbelEditor::tick (double now)
{
    const auto previousFrame = lastTickMs;
    // dt is limited to 0–50 ms, so a stall or a clock going backwards does not make the animations
    // jump.
    const auto dt = juce::jlimit (0.0f, 0.05f, (float) ((now - previousFrame) / 1000.0));
    lastTickMs = now;
    updateAnimation (dt);

    if (mode == PresentationMode::revealing && now - revealStartMs >= revealMs)
    {
        finishReveal(); // repaints the whole editor
        return getLocalBounds();
    }

    showHostedEditorIfShowing();

    // The hosted editor resized itself: the window is refitted and repainted whole.
    if (hostedEditor != nullptr && (hostedEditor->getWidth() != hostedSize.x || hostedEditor->getHeight() != hostedSize.y))
    {
        hostedSize = { hostedEditor->getWidth(), hostedEditor->getHeight() };
        updateWindowForContent();
        repaint();
        return getLocalBounds();
    }

    // The frame before was drawn at the previous tick's clock: what moved is repainted both where
    // it was and where it now is.
    const auto region = zorbel::scene::tickRepaintRegion (layoutState(), { getWidth(), getHeight() }, confetti,
                                                          (float) ((previousFrame - revealStartMs) / 1000.0),
                                                          secondsSinceReveal());
    for (const auto& area : region)
        repaint (area);

    // Returned so that a caller driving tick directly knows what was repainted.
    return region;
}

void ZorbelEditor::timerCallback()
{
    tick (clock());
}

float ZorbelEditor::secondsSinceReveal() const
{
    return (float) ((lastTickMs - revealStartMs) / 1000.0);
}

//==============================================================================
zorbel::scene::LayoutState ZorbelEditor::layoutState() const
{
    return { sceneZoom, canvasFrozen, frozenCanvasSize, hostedSize, mode };
}

juce::Point<float> ZorbelEditor::canvasSizeForZoom (float z) const     { return zorbel::scene::canvasSizeForZoom (layoutState(), z); }
juce::Point<float> ZorbelEditor::designCanvasSize() const              { return canvasSizeForZoom (sceneZoom); }
juce::Rectangle<float> ZorbelEditor::slotBoundsForZoom (float z) const { return zorbel::scene::slotBoundsForZoom (layoutState(), z); }
juce::Rectangle<float> ZorbelEditor::slotBounds() const                { return slotBoundsForZoom (sceneZoom); }
juce::Rectangle<float> ZorbelEditor::faceplateBounds() const           { return zorbel::scene::faceplateBounds (layoutState()); }
juce::Rectangle<float> ZorbelEditor::hostedBounds() const              { return zorbel::scene::hostedBounds (layoutState()); }
float ZorbelEditor::cubeScale() const                                  { return zorbel::scene::cubeScale (layoutState()); }
float ZorbelEditor::captionTop() const                                 { return zorbel::scene::captionTop (layoutState()); }
juce::Point<float> ZorbelEditor::cubeCentre() const                    { return zorbel::scene::cubeCentre (layoutState()); }
float ZorbelEditor::legibleSize (float size) const                     { return zorbel::scene::legibleSize (size, sceneZoom); }

juce::AffineTransform ZorbelEditor::designToScreen() const
{
    return zorbel::scene::designToScreen (layoutState(), { getWidth(), getHeight() });
}

juce::Rectangle<int> ZorbelEditor::cubeHitBounds() const
{
    return zorbel::scene::cubeHitBounds (layoutState(), { getWidth(), getHeight() });
}

void ZorbelEditor::updateSceneZoom()
{
    if (canvasFrozen)
    {
        sceneZoom = frozenZoom;
        return;
    }

    // Falls back to 1920 by 1080 when no display matches the editor's screen bounds; otherwise the
    // user area is rounded inward to whole pixels.
    juce::Rectangle<int> area (0, 0, 1920, 1080);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        area = zorbel::scene::wholePixelsInside (display->userArea.toFloat());

    sceneZoom = zorbel::scene::fitZoom (layoutState(), area);
}

juce::Colour ZorbelEditor::pluginAccent() const
{
    const auto s = processorRef.getDisplayState();
    return zorbel::scene::accentColour (s.pluginName, s.manufacturer);
}

//==============================================================================
void ZorbelEditor::paint (juce::Graphics& g)
{
    const auto surfaceScale = zorbel::paint::LayerCache::surfaceScale (g);
    const auto toScreen = designToScreen();

    // The rack layer is neither updated nor drawn while loading.
    if (mode != PresentationMode::loading)
        rack.updateLayer (designCanvasSize(), toScreen, surfaceScale);
    cube.updateGlow (zorbel::scene::cubeGlow (layoutState()), toScreen, surfaceScale);

    // What the cube's faces will cover is painted by them alone.
    const auto frame = cubeFrame (toScreen, surfaceScale);
    // Areas the cube's faces cover; they are excluded from the clip for everything painted beneath
    // the cube.
    const auto hidden = zorbel::cube::cubeCover (frame.placement, frame.spin, frame.pixelsPerUnit());
    const auto excludeHidden = [&]
    {
        for (const auto& area : hidden)
            g.excludeClipRegion (area);
    };

    {
        // The rack's rows are drawn over every pixel of theirs, and so is the loading glow with
        // the ink under it: the ink goes only around them.
        juce::Graphics::ScopedSaveState around (g);
        // coveredArea is in component coordinates, so it is excluded before the design transform
        // is added; the cube's hidden areas are excluded after it.
        g.excludeClipRegion (mode != PresentationMode::loading ? rack.layer().coveredArea() : cube.glowLayer().coveredArea());
        g.addTransform (toScreen);
        excludeHidden();
        g.fillAll (zorbel::palette::ink);
    }

    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (toScreen);
    const auto text = sceneText();
    const auto display = processorRef.getDisplayState();

    if (mode != PresentationMode::loading)
    {
        juce::Graphics::ScopedSaveState behind (g);
        excludeHidden();
        rack.layer().draw (g, toScreen);

        if (mode == PresentationMode::revealing || mode == PresentationMode::shown)
        {
            // During the reveal the faceplate scales by popScale; once shown, it scales by 1.
            const auto pop = mode == PresentationMode::revealing ? zorbel::scene::popScale (secondsSinceReveal()) : 1.0f;
            faceplate.paint (g, faceplateBounds(), pop, faceplateReadout (display), text, toScreen, surfaceScale);
        }

        // Words appear in the slot only when an effect is shown without an editor.
        if (mode == PresentationMode::shown && hostedEditor == nullptr && slotWords.isNotEmpty())
            zorbel::scene::paintSlotWords (g, slotBounds(), slotWords, text);
    }

    // The cube, captions and confetti are drawn after the rack and faceplate, so they land on top.
    cube.paint (g, frame, hidden, text);
    zorbel::scene::paintCaptionBlock (g, captionBlock (display), text);

    if (! confetti.empty())
        zorbel::scene::paintConfetti (g, confetti, zorbel::scene::confettiOrigin (layoutState()), secondsSinceReveal());
}

void ZorbelEditor::rebuildRackImage()
{
    if (mode != PresentationMode::loading)
        rack.rebuild (designCanvasSize(), sceneZoom);
}

zorbel::scene::SceneText ZorbelEditor::sceneText()
{
    return { typefaces, sceneZoom, textLines };
}

zorbel::cube::CubePlacement ZorbelEditor::cubePlacement() const
{
    // A press counts only while the button is enabled.
    const auto pressed = rollButton.isEnabled() && rollButton.isDown();
    return zorbel::cube::placeCube (cubeCentre(), cubeScale(), mode == PresentationMode::loading, bobPhase, shakePhase, pressed);
}

zorbel::cube::CubeFrame ZorbelEditor::cubeFrame (const juce::AffineTransform& toScreen, float surfaceScale) const
{
    zorbel::cube::CubeFrame frame;
    frame.placement = cubePlacement();
    frame.spin = spinAngle;
    frame.glowPhase = glowPhase;
    frame.loading = mode == PresentationMode::loading;
    frame.toScreen = toScreen;
    frame.surfaceScale = surfaceScale;
    frame.zoom = sceneZoom;
    return frame;
}

zorbel::scene::CaptionBlock ZorbelEditor::captionBlock (const ZorbelProcessor::DisplayState& s) const
{
    zorbel::scene::CaptionBlock block;
    block.mode = mode;
    block.centreX = designCanvasSize().x / 2.0f;
    block.top = captionTop();
    block.errorText = errorText;
    block.pluginName = s.pluginName;
    block.presetName = s.presetName;
    block.accent = zorbel::scene::accentColour (s.pluginName, s.manufacturer);
    block.secondsSinceReveal = secondsSinceReveal();
    return block;
}

zorbel::scene::FaceplateReadout ZorbelEditor::faceplateReadout (const ZorbelProcessor::DisplayState& s)
{
    return { s.pluginName, s.manufacturer, s.presetName, s.detail, zorbel::scene::accentColour (s.pluginName, s.manufacturer) };
}

void ZorbelEditor::spawnConfetti()
{
    // A generator seeded by the framework: every burst differs.
    juce::Random random;
    spawnConfetti (random);
}

void ZorbelEditor::spawnConfetti (juce::Random& random)
{
    // Each burst replaces any confetti still present.
    confetti = zorbel::scene::confettiBurst (random);
}
