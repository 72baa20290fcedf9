#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace zorbel
{
/** Lets hosted effects built with JUCE be let go from whichever thread lets them go.

    JUCE's VST3 host offers each effect a run loop, which this process's JUCE message loop
    serves. A JUCE-built effect given one stops its own message thread and takes as its message
    thread the thread that last served its file descriptors; its teardown (and the making and
    deleting of its editor) then takes a lock of its own copy of JUCE that only that thread can
    grant. When a host deletes Zorbel from another thread, it holds Zorbel's message thread in
    Zorbel's own lock meanwhile; and when the last Zorbel instance goes, JUCE hands Zorbel's
    messages to a new thread of its own: either way the effect waits for a thread that never
    serves it again, and the host hangs for good. (JUCE 8.0.6, a JUCE plug-in hosting JUCE-built
    effects on Linux.)

    So Zorbel notes which of its run loop's descriptors each instantiation brought, and, before
    it lets an effect or an effect's editor go, serves those descriptors once on the thread that
    is about to do it, as a run loop would: the effect then takes that thread for its message
    thread, and its lock is granted at once. Elsewhere than Linux these do nothing. */
namespace effectMessageThreads
{
    /** Instantiates through `create` (which may throw; the exception passes through) and notes
        what the new instance registered with the run loop meanwhile. Call on the thread that
        serves the run loop (the message thread). */
    void noteRegistrationsOf (const std::function<void()>& create);

    /** Serves, once, every descriptor that a hosted effect registered and that is still the
        one it registered, on the calling thread. Call right before releasing or deleting a
        hosted effect or its editor, and before making its editor. */
    void serveHere();
}
} // namespace zorbel
