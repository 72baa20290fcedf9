/*
 * Holds the guard that turns a throw from a hosted effect's editor or parameters into one log line
 * and a failed state, and the steps that ask for, make and take down that editor. offersOwnEditor,
 * createHostedEditor and deleteFailedEditorAtOnce first have effectMessageThreads serve the
 * calling thread, and each of them catches what the effect throws.
 */
#include "processor/HostedEditors.h"

#include "base/ExceptionText.h"
#include "base/Log.h"
#include "processor/EffectMessageThreads.h"
#include "processor/HostedControls.h"

#include <exception>
#include <utility>

namespace zorbel
{
HostedEditorGuard::HostedEditorGuard (juce::String effectName, std::function<void()> whenFailed)
    : name (std::move (effectName)), onFailure (std::move (whenFailed))
{
}

void HostedEditorGuard::noteFailure (const char* doing)
{
    // Described before the check, while the catch block's exception is still current; a later
    // throw is swallowed with no log line and no second onFailure call.
    const auto thrown = describeCurrentException();

    if (failed)
        return;

    failed = true;
    reason = thrown;
    zorbelLog ("editor: " + quoted (name) + " threw while " + doing + dash() + reason + dash()
               + "closed, its sound plays on");

    if (onFailure != nullptr)
        onFailure();
}

void deleteFailedEditorAtOnce (std::unique_ptr<juce::AudioProcessorEditor> editor)
{
    if (editor == nullptr)
        return;

    effectMessageThreads::serveHere();
    // The processor stops pointing at this editor before it goes, so that a new one can be made.
    editor->processor.editorBeingDeleted (editor.get());
    std::exception_ptr thrown;

    // Taking it off may throw from the effect: the editor is deleted all the same, and then the
    // throw passes on.
    if (auto* parent = editor->getParentComponent())
    {
        try
        {
            parent->removeChildComponent (editor.get());
        }
        catch (...)
        {
            thrown = std::current_exception();
        }
    }

    editor.reset();

    if (thrown != nullptr)
        std::rethrow_exception (thrown);
}

juce::String failedEditorWords (const juce::String& reason)
{
    return "Its window failed and was closed. The sound plays on.\n" + reason;
}

std::optional<juce::String> takeDownIfFailed (std::shared_ptr<HostedEditorGuard>& guard,
                                              std::unique_ptr<juce::AudioProcessorEditor>& editor,
                                              bool atOnce)
{
    if (guard == nullptr || ! guard->hasFailed())
        return std::nullopt;

    const auto words = failedEditorWords (guard->getReason());

    // The old guard, returned by exchange, lives until this statement ends, so letGo runs on a
    // live guard. The caller's pointer is now null, so later calls return nothing.
    if (atOnce)
        std::exchange (guard, nullptr)->letGo ([&editor] { deleteFailedEditorAtOnce (std::move (editor)); });

    return words;
}

bool offersOwnEditor (juce::AudioPluginInstance& effect, const juce::String& name)
{
    effectMessageThreads::serveHere();

    try
    {
        // JUCE's VST3 host asks the effect to make a view to find out.
        return effect.hasEditor();
    }
    catch (...)
    {
        zorbelLog ("editor: " + quoted (name) + " threw while it was asked for its editor" + dash()
                   + describeCurrentException());
        return false;
    }
}

std::unique_ptr<juce::AudioProcessorEditor> createHostedEditor (juce::AudioPluginInstance& effect,
                                                                bool ownEditor,
                                                                const juce::String& name,
                                                                const std::shared_ptr<HostedEditorGuard>& guard)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    // Making the view takes a lock of the effect's own JUCE, granted at once only on the thread
    // it takes for its message thread.
    effectMessageThreads::serveHere();

    if (ownEditor)
    {
        try
        {
            editor.reset (effect.createEditorIfNeeded()); // JUCE 8.0.6: creates it and makes it the active editor
        }
        catch (...)
        {
            zorbelLog ("editor: " + quoted (name) + " threw while it made its editor" + dash()
                       + describeCurrentException() + " - showing its controls instead");
        }
    }

    // Also reached when the effect offers no editor, or when making it returned null.
    if (editor == nullptr)
    {
        // Making the controls reads the parameters' names and value texts.
        guard->call ("its controls were shown", [&] { editor = std::make_unique<HostedControls> (effect, guard); });
    }

    return editor;
}
} // namespace zorbel
