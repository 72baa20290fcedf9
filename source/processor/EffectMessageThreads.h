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

    /** Counts the processors that host an effect: +1 when one installs its first, -1 when it
        lets its last go. Any thread. */
    void countHostedEffects (int change);

    /** Whether a hosted effect deleted here could be the process's last one while a dispatch
        of this process's own message loop may be under way. JUCE's VST3 host frees the run loop
        it shares between effects with the last of them, and a dispatch already under way then
        calls into the freed run loop for a descriptor of that effect that was ready with the
        others (JUCE 8.0.6). A host that serves the run loop itself looks every descriptor up as
        it serves it, so only this process's own loop can be caught: it runs on JUCE's plug-in
        message thread, or holds for a thread of the host's that took Zorbel's lock. Any thread. */
    bool lastEffectWouldGoUnsafely();
}
} // namespace zorbel
