#include "processor/HostedEditors.h"

#include "base/ExceptionText.h"
#include "base/Log.h"
#include "processor/EffectMessageThreads.h"

namespace zorbel
{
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
                                                                const juce::String& name)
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

    if (editor != nullptr)
        return editor;

    try
    {
        // Building the controls asks the effect for their names and value texts.
        return std::make_unique<juce::GenericAudioProcessorEditor> (effect);
    }
    catch (...)
    {
        zorbelLog ("editor: " + quoted (name) + " threw while its controls were shown" + dash()
                   + describeCurrentException());
        return nullptr;
    }
}
} // namespace zorbel
