#pragma once

// Real X input for the GUI tests: an X server of the test's own, and pointer, wheel and keyboard
// input through the XTEST extension (what xdotool sends), and window sizes set from outside the
// program, as a user's drag does without a window manager.

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/types.h>

namespace zorbel::test
{
/** An Xvfb of this test alone (1920 by 1080), made the display of this process and of the
    processes it starts for the object's lifetime. Real input goes to whatever window lies under
    the pointer: on a screen of its own no other test's window can be there. Create it before
    JUCE opens the display (before a juce::ScopedJuceInitialiser_GUI). */
class PrivateDisplay
{
public:
    PrivateDisplay();
    ~PrivateDisplay();

    bool isRunning() const noexcept   { return pid > 0 && name.isNotEmpty(); }
    juce::String getName() const      { return name; }

private:
    pid_t pid = -1;
    juce::String name;
    juce::String previousDisplay;
    bool hadDisplay = false;

    JUCE_DECLARE_NON_COPYABLE (PrivateDisplay)
};

namespace input
{
    /** Moves the pointer to a screen position. */
    void moveTo (juce::Point<int> screenPosition);

    /** A left click at a screen position: the button is held for `holdMs`, as a hand holds it,
        while the message loop runs. */
    void click (juce::Point<int> screenPosition, int holdMs = 90);

    /** Presses the left button at `from`, moves to `to` in steps while the message loop runs,
        and lets go there. */
    void drag (juce::Point<int> from, juce::Point<int> to, int steps = 12);

    /** Turns the wheel at a screen position: positive clicks scroll down, negative up. */
    void wheel (juce::Point<int> screenPosition, int clicks);

    /** Presses and releases a key given by its X keysym name ("Tab", "space", "Return"). */
    void key (const char* keysymName);

    /** Sets the size of a top-level X window from outside, as a window manager does when the
        user drags the window's edge. */
    void resizeWindow (void* nativeWindow, int width, int height);

    /** Where a top-level X window lies on the screen, as the X server has it. */
    juce::Rectangle<int> windowArea (void* nativeWindow);
} // namespace input
} // namespace zorbel::test
