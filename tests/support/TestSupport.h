#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "core/Log.h"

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

/** Reads a whole text file. */
juce::String readText (const juce::File&);
} // namespace zorbel::test
