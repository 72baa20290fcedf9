#pragma once

/** Hands a space-bar press to the host's window, for the host's transport: picks the host's
    window, makes it the active, focused window and sends it a space key press and release.
    `nativeWindow` is the editor's native window (an NSView on macOS, an X11 window on Linux) or
    null when the editor is not on screen. True when both key events were sent; the host may
    still ignore them. Message thread only. */
bool zorbelPostSpaceToHost (void* nativeWindow);
