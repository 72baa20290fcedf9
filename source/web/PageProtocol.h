#pragma once

// The rules of the exchange between the web editor and its page, as plain functions: the state
// object pushed on every tick, the script that carries it, the page's answer, and the editor size
// that a content size asks for. The editor (WebEditor.cpp, PageBridge.cpp) feeds them what it
// reads from the processor and acts on what they return.

#include "dsp/BandSplitter.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace zorbel::page
{
/** The state object for the page, keys in their fixed order. `editorFailure`, when not empty,
    is what the page shows in the slot of an effect whose editor failed ("editorFailure"). */
juce::var stateObject (const ZorbelProcessor::DisplayState& display,
                       bool hasEditor,
                       int editorWidth,
                       int editorHeight,
                       const MatchInfo& match,
                       const BandInfo& bands,
                       const ZorbelProcessor::ScanFolders& folders,
                       const juce::String& editorFailure = {});

/** The script evaluated in the page on every tick. It hands `stateJson` (an object's JSON text,
    from asciiJson) to the page, takes its queued commands and asks for the slot and the content
    size, and returns the answer as JSON text. It does all of that only while the page shown is
    `pageIdentity` (see PageAddress.h): on any other page it touches nothing and answers only
    with the address shown there, after awayPrefix. Either answer starts with `serial` and a
    colon ("17:{...}", "17:away:..."), so that it tells which script it answers whichever
    callback it reaches. The script and its answer hold ASCII only. */
juce::String statePushScript (const juce::String& stateJson, bool hostOwnsTransport, const juce::String& pageIdentity,
                              juce::uint32 serial);

/** The serial an answer starts with (see statePushScript); 0 when it starts with none. */
juce::uint32 answerSerial (const juce::String& text);

/** JSON text on one line, numbers with at most 15 decimal places, every character beyond ASCII
    as an escape sequence. JUCE 8.0.6's web view on Linux passes scripts and their results
    between this process and its helper as if they were ASCII: any other character garbles that
    message, which is then lost, and every later result is handed to the wrong caller. */
juce::String asciiJson (const juce::var& value);

/** What the answer of a page other than the configured one starts with, before its address. */
constexpr const char* awayPrefix = "away:";

/** The most commands one answer runs (the rest are dropped), and the longest answer read at all
    (in UTF-8 bytes): a page that floods the queue costs a tick no more than this. */
constexpr int maxCommandsPerAnswer = 64;
constexpr size_t maxAnswerBytes = 64 * 1024;

/** One answer of the page, read defensively: anything of the wrong kind reads as absent. */
struct Answer
{
    juce::Array<juce::var> commands;        // at most maxCommandsPerAnswer, in the page's order
    int droppedCommands = 0;                // those beyond the first maxCommandsPerAnswer
    std::optional<juce::Rectangle<int>> slot;
    std::optional<juce::Point<int>> content; // width, height
    juce::String away;                      // not empty: the view shows this other page (its
                                            // address, cut to 2048 characters); nothing else is set
};

/** Reads an answer, after the serial it starts with (if any): another page's address, or the
    configured page's answer; nothing when that is blank, longer than maxAnswerBytes, not JSON,
    nested too deeply or not an object. */
std::optional<Answer> readAnswer (const juce::String& text);

/** True when an answer is too long to be read. */
bool answerTooLong (const juce::String& text);

/** The crossovers of a "bands" command as the band splitter takes them at the sample rate (0
    while it is not known: read as 44100), whatever numbers, or non-numbers, the page sent. */
BandSplitter::Crossovers crossoversFromPage (const juce::var& lowHz, const juce::var& highHz, double sampleRate);

/** One evaluation in the page at a time: a tick while the last one is unanswered sends none, so
    a page that stops answering does not pile scripts up in the web view. An answer that has not
    come after maxTicksUnanswered ticks counts as lost, and the next tick sends again.

    JUCE 8.0.6's web view on Linux hands each result to the oldest callback still waiting, and
    keeps waiting a callback whose result it could not decode (or that never came): after one
    loss every result reaches the callback of the script before its own. So an answer counts for
    the script whose serial it carries, whichever callback it reached. */
class EvaluationPacing
{
public:
    static constexpr int maxTicksUnanswered = 80; // about 5 s at one tick per 60 ms

    /** Called once per tick: true when this tick sends an evaluation (it then holds `serial`). */
    bool startEvaluation (juce::uint32& serial);

    /** A result reached the callback of the evaluation `reached`: `answer` is its text, or null
        for an error. An answer counts for the serial it starts with (none: for nothing); an
        error, which carries none, counts for the evaluation whose callback it reached. */
    void resultReached (juce::uint32 reached, const juce::String* answer);

    /** The serial of the last evaluation sent (0 before the first): one more with each. */
    juce::uint32 sent() const noexcept { return lastSerial; }

private:
    void answered (juce::uint32 serial);

    juce::uint32 lastSerial = 0, awaited = 0;
    int ticksUnanswered = 0;
};

/** What the editor appends to the configured address whenever it loads it: a fragment, which a
    web view keeps when it rewrites the address or follows a redirect, and which the page shown
    then reports back with its address. A page the view went to by itself (a file dropped on the
    window, a link followed) has none. */
constexpr const char* loadMark = "#zorbel-load";

/** An address as the view reported it, without the load mark at its end. */
juce::String withoutLoadMark (const juce::String& shownAddress);

/** Where the web view is, against the configured page, and what the editor does about it. The
    configured page's own answers mark it as arrived; an answer from another page (other than
    the blank page a view shows before its first load) asks for one of these. */
class PageWhereabouts
{
public:
    enum class Step
    {
        nothing,       // still loading, being loaded again, or already reported
        loadAgain,     // the view went to another page by itself, before or after the configured
                       // one answered: load the configured page again (once until it answers)
        reportOnce     // the configured address led there (rewritten, redirected): it never
                       // shows as itself, so loading it again would go round in a circle
    };

    void arrived();

    /** `shownAddress`: the address of the page shown, as the page reported it. */
    Step elsewhere (const juce::String& shownAddress);

private:
    bool reloading = false, reported = false;
};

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
