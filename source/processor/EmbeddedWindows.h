#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace zorbel
{
/** Deletes a component that shows a window of another process (the web view; a hosted effect's
    editor) once every message it has queued for itself has been delivered; or, if the message
    loop stops first, when JUCE shuts down, after which nothing queued runs. `whenDeleted` runs
    right after the deletion.

    On Linux, JUCE 8.0.6 shows such a window through an XEmbedComponent, which queues a call to
    itself, by raw pointer, each time the shown window is reconfigured, and never takes it back:
    one still queued when the component is deleted calls through freed memory on whichever thread
    next runs the message loop (in a host: the host's own thread, or JUCE's plug-in message
    thread while the host unloads the plug-in). So its embedded windows are let go at once, after
    which it queues nothing more, then it is taken off its parent, and it is deleted by a message
    queued after everything it queued. An editor also stops being its processor's active editor
    at once, so that a new one can be made meanwhile. Elsewhere than Linux the component is
    deleted at once.

    Taking it off its parent calls into what it shows, which may throw: the component is retired
    all the same, and what was thrown is thrown again from here afterwards. Call on the message
    thread. */
void deleteEmbeddingLater (std::unique_ptr<juce::Component> component, std::function<void()> whenDeleted = {});

/** Deletes a hosted effect at once; or, while anything given to deleteEmbeddingLater is still
    waiting (an editor of this effect among it, maybe), right after all of it. The process's last
    hosted effect, let go where a dispatch of this process's own message loop may be under way,
    is kept until another effect is hosted or JUCE shuts down (see effectMessageThreads). */
void deleteAfterEmbeddings (std::unique_ptr<juce::AudioPluginInstance> instance);

/** Tells every window of another process shown inside `component` where it now is: such a
    window follows its component by itself only when the size changes, not after a move. */
void followMovedEmbeddings (juce::Component& component);
} // namespace zorbel
