#pragma once

// The web editor on the test's X server, with the page shipped in the built VST3 bundle, and
// what a test needs to drive it: scripts run in its page, the log, and its inner state.

#include "support/ProcessorHarness.h"
#include "web/WebEditor.h"

#include <memory>

struct ZorbelWebEditorTestAccess
{
    static juce::WebBrowserComponent& browser (ZorbelWebEditor& e)      { return *e.browser; }
    static juce::Rectangle<int> slotBounds (ZorbelWebEditor& e)         { return e.slotBounds; }
    static juce::uint64 attachedSerial (ZorbelWebEditor& e)             { return e.attachedSerial; }
    static juce::AudioProcessorEditor* hostedEditor (ZorbelWebEditor& e) { return e.hostedEditor.get(); }
    static juce::FileChooser* folderChooser (ZorbelWebEditor& e)        { return e.folderChooser.get(); }
    static int tickCount (ZorbelWebEditor& e)                           { return e.tickCount; }
    static void tick (ZorbelWebEditor& e)                               { e.timerCallback(); }
    static void stopTicks (ZorbelWebEditor& e)                          { e.stopTimer(); }
    static void startTicks (ZorbelWebEditor& e)                         { e.startTimer (60); }
    static juce::uint32 evaluationsSent (ZorbelWebEditor& e)            { return e.pacing.sent(); }
    static void setSpaceClock (ZorbelWebEditor& e, double (*clock)())   { e.spaceClockMs = clock; }
};

namespace zorbel::test
{
/** The file:// address of the page in the built VST3 bundle, with the query "plugin=1". */
juce::String shippedPageInBundle();

/** A web editor for a processor, on the desktop at (40, 40), loading the bundle's page. */
std::unique_ptr<ZorbelWebEditor> openWebEditor (ZorbelProcessor&);

/** Runs a script in the editor's page and returns its value (void on error or time-out). */
juce::var evaluateIn (juce::WebBrowserComponent&, const juce::String& script, int timeoutMs = 10000);

/** The same for a value that may hold text beyond ASCII, which JUCE 8.0.6's web view garbles on
    its way back (and then hands every later result to the wrong caller): it comes back escaped. */
juce::var pageValue (juce::WebBrowserComponent&, const juce::String& script);

/** The whole log text so far. */
juce::String logText();

/** Stops the editor's ticks and waits until the answers to those already sent have been handled:
    the web view gives back script results in the order the scripts were sent, so a round trip of
    its own comes back after all of them. */
void stopTicksAndSettle (ZorbelWebEditor&);

/** How many times a text occurs in the log. */
int logCount (const juce::String& text);

/** Waits until the log holds the text; true when it did in time. */
bool waitForLog (const juce::String& text, int timeoutMs = 20000);
} // namespace zorbel::test
