#pragma once

// A drag from another program, dropped on an X window through the XDND protocol (version 5),
// from a connection of its own: what a file manager or a browser does when the user drops a
// file or a link on a window.

#include <juce_core/juce_core.h>

namespace zorbel::test
{
enum class DropOutcome
{
    dropped,  // the window accepted the drag, took the data and finished
    refused,  // the window would not take it: the drag was left without a drop
    noAnswer  // the window said nothing in time
};

/** Drags `uriList` (text/uri-list, also offered as text/plain) over the X window `target` to the
    point `x`, `y` within it and drops it there if the window accepts. */
DropOutcome dropOnWindow (unsigned long target, int x, int y, const juce::String& uriList, int timeoutMs = 10000);

/** The window below `window` (an X window) that takes drops for the content of another process:
    the innermost window announcing XDND whose _NET_WM_PID is not this process's. 0 when none. */
unsigned long foreignDropTarget (unsigned long window);
} // namespace zorbel::test
