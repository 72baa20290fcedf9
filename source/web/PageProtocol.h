#pragma once

// The rules of the exchange between the web editor and its page, as plain functions: the state
// object pushed on every tick, the script that carries it, the page's answer, and the editor size
// that a content size asks for. The editor (WebEditor.cpp, PageBridge.cpp) feeds them what it
// reads from the processor and acts on what they return.

#include "core/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace zorbel::page
{
/** The state object for the page, keys in their fixed order. */
juce::var stateObject (const ZorbelProcessor::DisplayState& display,
                       bool hasEditor,
                       int editorWidth,
                       int editorHeight,
                       const MatchInfo& match,
                       const BandInfo& bands,
                       const ZorbelProcessor::ScanFolders& folders);

/** The script evaluated in the page on every tick. It hands `stateJson` (an object's JSON text,
    from asciiJson) to the page, takes its queued commands and asks for the slot and the content
    size, and returns the answer as JSON text. It does all of that only while the page shown is
    `pageIdentity` (see PageAddress.h): on any other page it touches nothing and returns null.
    The script and its answer hold ASCII only. */
juce::String statePushScript (const juce::String& stateJson, bool hostOwnsTransport, const juce::String& pageIdentity);

/** JSON text on one line, numbers with at most 15 decimal places, every character beyond ASCII
    as an escape sequence. JUCE 8.0.6's web view on Linux passes scripts and their results
    between this process and its helper as if they were ASCII: any other character garbles that
    message, which is then lost, and every later result is handed to the wrong caller. */
juce::String asciiJson (const juce::var& value);

/** One answer of the page, read defensively: anything of the wrong kind reads as absent. */
struct Answer
{
    juce::Array<juce::var> commands;
    std::optional<juce::Rectangle<int>> slot;
    std::optional<juce::Point<int>> content; // width, height
};

/** Reads an answer; nothing when it is blank, not JSON, nested too deeply or not an object. */
std::optional<Answer> readAnswer (const juce::String& text);

/** A number of the page read as a whole number: fractions dropped, values beyond int clamped,
    anything that is not a number read the way juce::var reads it. */
int wholeNumber (const juce::var& value);

/** A number of the page narrowed to float, clamped to the float range. */
float floatNumber (const juce::var& value);

/** The smallest the web editor's window gets, whatever the page asks for. */
constexpr int minEditorWidth = 520, minEditorHeight = 460;

/** The size the editor takes for a content size the page asks for (at least the smallest size),
    within the user area of the display that holds it. */
juce::Point<int> editorSizeForContent (int contentWidth, int contentHeight, juce::Rectangle<int> userArea);

/** An editor of the given size centred in a slot (halves truncated toward zero); never scaled,
    so an editor larger than the slot reaches out of it above and to the left. */
juce::Rectangle<int> centredIn (juce::Rectangle<int> slot, int width, int height);

/** True when a wanted size differs from the current one by more than 2 pixels in either direction. */
bool worthResizing (juce::Point<int> current, juce::Point<int> wanted);
} // namespace zorbel::page
