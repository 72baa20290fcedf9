// The hosted effect's editor for either window, made under a guard, and the guard that every
// later call into that editor or into the effect's parameters from a window goes through: an
// effect may throw from being asked for its editor, from making it, and from everything a window
// does with it afterwards.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>

namespace zorbel
{
/** The calls a window makes into the hosted effect's editor, and those its controls make into
    the effect's parameters, each made under a catch-all. JUCE's VST3 window calls the effect's
    view (attached, getSize, canResize, checkSizeConstraint, onSize) when it is added to a
    window, shown, sized, moved and taken off; the controls read and write parameter values and
    texts. The first throw is logged (once), its reason kept, and `onFailure` called at once,
    inside the failed call: the window then takes the editor down on a later turn of the message
    loop and shows the reason. After a throw, or once the editor is let go, `call` reaches the
    effect no more.

    One guard per shown editor, shared by the window and the controls it shows (which may
    outlive the window while they wait to be deleted). Message thread only; no lock. */
class HostedEditorGuard
{
public:
    HostedEditorGuard (juce::String effectName, std::function<void()> onFailure);

    /** Runs `toEffect` unless the editor has failed or been let go; true when it ran and
        returned. `doing` completes "threw while" in the log line ("its editor was shown"). */
    template <typename Call>
    bool call (const char* doing, Call&& toEffect)
    {
        if (failed || letGoOf)
            return false;

        try
        {
            toEffect();
            return true;
        }
        catch (...)
        {
            noteFailure (doing);
            return false;
        }
    }

    /** Runs `takeOff`, which takes the editor off its window, whatever happened before, and
        notes what it throws as `call` does (logged only when nothing was before). After it,
        `call` runs nothing. */
    template <typename Call>
    void letGo (Call&& takeOff)
    {
        letGoOf = true;

        try
        {
            takeOff();
        }
        catch (...)
        {
            noteFailure ("its editor was taken off");
        }
    }

    bool hasFailed() const noexcept                  { return failed; }

    /** What the effect threw, for the window's words; empty while it has thrown nothing. */
    const juce::String& getReason() const noexcept   { return reason; }

private:
    /** Inside a catch block. */
    void noteFailure (const char* doing);

    const juce::String name;
    const std::function<void()> onFailure;
    juce::String reason;
    bool failed = false, letGoOf = false;

    JUCE_DECLARE_NON_COPYABLE (HostedEditorGuard)
};

/** Takes an effect's editor that failed while it was first shown off its parent and deletes it
    at once, instead of through deleteEmbeddingLater. Giving it its first window made JUCE's VST3
    window queue a call that asks the effect for its size again (for the scale of that window),
    which would throw outside any guard of ours; nothing of its window embedding can have been
    queued yet, as no event of that window has been handled. What taking it off throws is thrown
    again afterwards. Message thread. */
void deleteFailedEditorAtOnce (std::unique_ptr<juce::AudioProcessorEditor> editor);

/** The words a window shows in its slot once the effect's editor failed and was taken down. */
juce::String failedEditorWords (const juce::String& reason);

/** Once `guard` has failed: the words for the slot. With `atOnce` (the editor failed while it was
    first shown) the editor is deleted here at once (deleteFailedEditorAtOnce) and the guard let
    go; otherwise the window takes the editor down as it takes any editor down. Nothing while
    the guard has not failed. Message thread. */
std::optional<juce::String> takeDownIfFailed (std::shared_ptr<HostedEditorGuard>& guard,
                                              std::unique_ptr<juce::AudioProcessorEditor>& editor,
                                              bool atOnce);

/** Whether the effect offers an editor of its own; false (and logged) when asking throws.
    Message thread. */
bool offersOwnEditor (juce::AudioPluginInstance& effect, const juce::String& name);

/** The effect's own editor when it offers one; otherwise, or when making it throws (logged),
    the effect's controls (HostedControls), which make their calls through `guard`. Null when
    those throw while they are made too: the guard has failed then. Message thread. */
std::unique_ptr<juce::AudioProcessorEditor> createHostedEditor (juce::AudioPluginInstance& effect,
                                                                bool ownEditor,
                                                                const juce::String& name,
                                                                const std::shared_ptr<HostedEditorGuard>& guard);
} // namespace zorbel
