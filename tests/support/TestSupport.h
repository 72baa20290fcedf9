#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "base/Log.h"

#include <functional>

namespace zorbel::test
{
/** Sets an environment variable for the lifetime of the object. */
class ScopedEnv
{
public:
    ScopedEnv (const char* name, const juce::String& value);
    ~ScopedEnv();

private:
    juce::String name;
    bool hadValue = false;
    juce::String oldValue;
};

/** Runs the message loop until the condition holds or the time-out passes; true when it held. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000);

/** Runs the message loop for a while. */
void pumpFor (int milliseconds);

/** The application-data folder of this test process ("VELK Zorbel" in the sandbox). */
juce::File appData();

/** A fresh folder inside the test's sandbox. */
juce::File freshFolder (const juce::String& name);

/** The built Zorbel.vst3 bundle. */
juce::File zorbelBundle();

/** The built "Juce Fixture.vst3": a small effect built with JUCE itself (tests/fixtures/juce). */
juce::File juceFixtureBundle();

/** Copies the JUCE-built fixture effect into `folder` as <bundleName>.vst3 and returns the copy.
    Each copy is a module of its own, with its own copy of JUCE, when loaded. */
juce::File copyJuceFixtureBundle (const juce::File& folder, const juce::String& bundleName);

/** Reads a whole text file. */
juce::String readText (const juce::File&);

/** What the X server shows on the screen (the root window) at a point, after every window has
    been drawn; transparent black when there is no display. Works under Xvfb without a window
    manager, and also with editors that draw through OpenGL. */
juce::Colour screenPixel (juce::Point<int> screenPosition);

/** Puts a native window (an X11 window id) above its siblings, for probes of a screen that
    other tests share. */
void raiseWindow (void* nativeWindow);

/** The whole screen as an image (empty without a display), for probes of many pixels and for
    saving a screenshot. */
juce::Image grabScreen();
} // namespace zorbel::test
