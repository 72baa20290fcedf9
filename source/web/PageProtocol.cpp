/*
 * Implements the page protocol. stateObject packs the processor's display, match, band and
 * scan-folder state into a var, asciiJson writes it as ASCII-only JSON, and statePushScript wraps
 * that in a script which checks the page's location, applies the state, drains the page's command
 * queue and returns an answer prefixed by its serial. readAnswer splits such an answer into either
 * an away address or commands, slot and content size, clamping each number it takes.
 * EvaluationPacing matches answers to scripts by serial, PageWhereabouts decides whether a foreign
 * page is reloaded or reported, and the sizing helpers turn page sizes into editor sizes.
 */
#include "web/PageProtocol.h"

#include "base/TextNesting.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace zorbel::page
{
namespace
{
juce::String phaseName (ZorbelProcessor::Phase phase)
{
    switch (phase)
    {
        case ZorbelProcessor::Rolling:
        // Loading is shown to the page as "rolling", the same as Rolling.
        case ZorbelProcessor::Loading:  return "rolling";
        case ZorbelProcessor::Ready:    return "ready";
        case ZorbelProcessor::Error:    return "error";
        case ZorbelProcessor::Idle:     break;
    }

    // Idle, and any value outside the listed phases, reads as "idle".
    return "idle";
}

juce::String matchStateName (int state)
{
    switch (state)
    {
        case Waiting:   return "waiting";
        case Measuring: return "measuring";
        case Held:      return "held";
        // Any state other than the three listed, including the off state, reads as "off".
        default:        return "off";
    }
}

// Page geometry far beyond any screen is clamped, so that placing an editor by it cannot overflow.
int coordinate (const juce::var& value)
{
    // The limit is one million in either direction.
    return juce::jlimit (-1000000, 1000000, wholeNumber (value));
}

juce::var object()
{
    // put() relies on its target being a var made here, holding a DynamicObject.
    return juce::var (new juce::DynamicObject());
}

void put (juce::var& target, const char* key, const juce::var& value)
{
    target.getDynamicObject()->setProperty (key, value);
}
} // namespace

juce::var stateObject (const ZorbelProcessor::DisplayState& display,
                       bool hasEditor,
                       int editorWidth,
                       int editorHeight,
                       const MatchInfo& match,
                       const BandInfo& bands,
                       const ZorbelProcessor::ScanFolders& folders,
                       const juce::String& editorFailure)
{
    auto matchObject = object();
    put (matchObject, "on", match.enabled);
    put (matchObject, "state", matchStateName (match.state));
    put (matchObject, "trim", (double) match.trimDb);
    put (matchObject, "in", (double) match.inputDb);
    put (matchObject, "out", (double) match.outputDb);
    put (matchObject, "settling", match.settling);

    auto bandsObject = object();
    put (bandsObject, "lo", (double) bands.lowHz);
    put (bandsObject, "hi", (double) bands.highHz);
    put (bandsObject, "mask", bands.mask);
    put (bandsObject, "slope", bands.slopeDb);
    put (bandsObject, "solo", bands.solo);

    auto scanObject = object();
    put (scanObject, "standard", folders.standard);
    put (scanObject, "extra", folders.extra);
    put (scanObject, "missing", folders.missing);
    put (scanObject, "useStandard", folders.useStandard);
    put (scanObject, "bundles", folders.bundles);

    auto state = object();
    put (state, "phase", phaseName (display.phase));
    put (state, "name", display.pluginName);
    put (state, "maker", display.manufacturer);
    // The tag falls back to the manufacturer when there is no detail, and the preset to "Default"
    // when it has no name.
    put (state, "tag", display.detail.isNotEmpty() ? display.detail : display.manufacturer);
    put (state, "preset", display.presetName.isNotEmpty() ? display.presetName : juce::String ("Default"));
    put (state, "serial", display.serial);
    put (state, "hasEditor", hasEditor);
    put (state, "slotW", editorWidth);
    put (state, "slotH", editorHeight);
    put (state, "match", matchObject);
    put (state, "bands", bandsObject);
    put (state, "scan", scanObject);

    if (editorFailure.isNotEmpty())
        put (state, "editorFailure", editorFailure);

    // A message is sent only in the error phase: the title, or the detail when the title is empty.
    if (display.phase == ZorbelProcessor::Error)
        put (state, "message", display.title.isNotEmpty() ? display.title : display.detail);

    return state;
}

juce::String statePushScript (const juce::String& stateJson, bool hostOwnsTransport, const juce::String& pageIdentity,
                              juce::uint32 serial)
{
    // The guard reads only the page's location, which no page script can redefine, and works on
    // plain strings: a page that navigated elsewhere gets no state and gives up no commands, and
    // its answer (the serial, then its address behind a prefix no JSON text starts with) runs
    // none of its code.
    const auto identity = asciiJson (juce::var (pageIdentity));
    // For serial 42 this is "'42:", the opening quote of a JavaScript string; both returns in the
    // script start with it, so every answer begins with "42:".
    const auto answerStart = "'" + juce::String (serial) + ":";

    juce::String script;
    // The 640 bytes leave room for the fixed script text around the state.
    script.preallocateBytes ((size_t) stateJson.getNumBytesAsUTF8() + 640);
    // On a location mismatch the script returns the serial, awayPrefix and the full href, and
    // stops before setting any window property or calling the page's own functions.
    script << "(function(){"
           << "var l=window.location;if(l.protocol+'//'+l.host+l.pathname!==" << identity << ")"
           << "return " << answerStart << awayPrefix << "'+l.href;"
           << "window.ZB_native=true;"
           << "window.ZB_hostTransport=" << (hostOwnsTransport ? "true" : "false") << ";"
           << "try{ if(window.Zorbel&&window.Zorbel.applyState)"
           << "window.Zorbel.applyState(" << stateJson << "); }catch(e){}"
           << "var q=(window.ZB_cmdQueue||[]);window.ZB_cmdQueue=[];"
           << "var slot=null,content=null;"
           << "try{ if(window.Zorbel){slot=window.Zorbel.getSlotRect();"
           << "content=window.Zorbel.getContentSize();} }catch(e){}"
           // The answer in ASCII too: every other character as a JSON escape, which reads back as it was.
           << "return " << answerStart << "'+JSON.stringify({cmds:q,slot:slot,content:content}).replace(/[\\u0080-\\uffff]/g,"
              "function(c){return '\\\\u'+('000'+c.charCodeAt(0).toString(16)).slice(-4);});"
           << "})()";
    return script;
}

int wholeNumber (const juce::var& value)
{
    // A double is clamped to the int range and truncated toward zero: 3.7 gives 3, 1e12 gives the
    // largest int, and NaN gives 0.
    if (value.isDouble())
    {
        const auto d = (double) value;

        if (std::isnan (d))
            return 0;

        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
    }

    if (value.isInt64())
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(),
                                   (juce::int64) value);

    // Any other var type is left to the var's own int conversion.
    return (int) value;
}

float floatNumber (const juce::var& value)
{
    // NaN gives 0, and infinities or out-of-range values are clamped to the largest finite float
    // of that sign.
    const auto d = (double) value;

    if (std::isnan (d))
        return 0.0f;

    const auto largest = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-largest, largest, d);
}

juce::String asciiJson (const juce::var& value)
{
    return juce::JSON::toString (value, juce::JSON::FormatOptions {}.withSpacing (juce::JSON::Spacing::singleLine)
                                                                    .withMaxDecimalPlaces (15)
                                                                    .withEncoding (juce::JSON::Encoding::ascii));
}

namespace
{
// The length of the serial and colon an answer starts with (0 when it starts with none), and
// that serial (0 when it is none that a script carries).
int serialLength (const juce::String& text, juce::uint32& serial)
{
    juce::uint64 value = 0;
    int digits = 0;
    auto p = text.getCharPointer();

    // Up to 11 digits are read so that an eleventh can be seen: "123:{" gives length 4 and serial
    // 123, "5000000000:" gives length 11 but serial 0 because it exceeds the uint32 range, and
    // "abc" or twelve digits give length 0.
    for (; *p >= '0' && *p <= '9' && digits <= 10; ++p, ++digits)
        value = value * 10 + (juce::uint64) (*p - '0');

    if (*p != ':' || digits == 0 || digits > 10)
        return 0;

    serial = value <= std::numeric_limits<juce::uint32>::max() ? (juce::uint32) value : 0;
    return digits + 1;
}
} // namespace

juce::uint32 answerSerial (const juce::String& text)
{
    juce::uint32 serial = 0;
    serialLength (text, serial);
    return serial;
}

bool answerTooLong (const juce::String& text)
{
    return text.getNumBytesAsUTF8() > maxAnswerBytes;
}

std::optional<Answer> readAnswer (const juce::String& answerWithSerial)
{
    juce::uint32 serial = 0;
    // Without a serial the length is 0 and the whole text is read.
    const auto text = answerWithSerial.substring (serialLength (answerWithSerial, serial));

    if (text.startsWith (awayPrefix))
    {
        Answer answer;
        // The away address is cut to at most 2048 characters after the prefix.
        answer.away = text.substring ((int) std::strlen (awayPrefix), (int) std::strlen (awayPrefix) + 2048);
        return answer;
    }

    // Size and emptiness are checked before any parsing, so oversize text is never parsed.
    if (answerTooLong (text) || text.trim().isEmpty())
        return std::nullopt;

    const auto parsed = zorbel::text::parseJson (text);

    // (An array is an object to juce::var: only a DynamicObject is a JSON object.)
    if (parsed.getDynamicObject() == nullptr)
        return std::nullopt;

    Answer answer;

    if (const auto* commands = parsed["cmds"].getArray())
    {
        // Commands beyond maxCommandsPerAnswer are not kept; their count goes into droppedCommands
        // for the caller's log.
        const auto taken = std::min (commands->size(), maxCommandsPerAnswer);
        answer.commands.addArray (*commands, 0, taken);
        answer.droppedCommands = commands->size() - taken;
    }

    const auto& slot = parsed["slot"];

    if (slot.getDynamicObject() != nullptr)
        answer.slot = juce::Rectangle<int> (coordinate (slot["x"]), coordinate (slot["y"]),
                                            coordinate (slot["width"]), coordinate (slot["height"]));

    const auto& content = parsed["content"];

    if (content.getDynamicObject() != nullptr)
        answer.content = juce::Point<int> (coordinate (content["width"]), coordinate (content["height"]));

    return answer;
}

BandSplitter::Crossovers crossoversFromPage (const juce::var& lowHz, const juce::var& highHz, double sampleRate)
{
    // A sample rate of zero or less is read as 44100.
    return BandSplitter::clampCrossovers (floatNumber (lowHz), floatNumber (highHz), sampleRate > 0.0 ? sampleRate : 44100.0);
}

bool EvaluationPacing::startEvaluation (juce::uint32& serial)
{
    // While a serial is awaited, each tick counts up; sending resumes once maxTicksUnanswered
    // ticks have gone by, giving up on the old answer.
    if (awaited != 0 && ++ticksUnanswered < maxTicksUnanswered)
        return false;

    // Serial 0 means no serial, so the counter skips it when it wraps around.
    if (++lastSerial == 0)
        lastSerial = 1;

    awaited = serial = lastSerial;
    ticksUnanswered = 0;
    return true;
}

void EvaluationPacing::resultReached (juce::uint32 reached, const juce::String* answer)
{
    // The serial in the answer text wins over the one this callback was made for; only a failed or
    // empty result falls back to the callback's serial.
    answered (answer != nullptr ? answerSerial (*answer) : reached);
}

void EvaluationPacing::answered (juce::uint32 serial)
{
    // An answer for an older serial, or one with no serial, leaves the awaited serial waiting.
    if (serial != 0 && serial == awaited)
        awaited = 0;
}

juce::String withoutLoadMark (const juce::String& shownAddress)
{
    return shownAddress.endsWith (loadMark) ? shownAddress.dropLastCharacters ((int) std::strlen (loadMark)) : shownAddress;
}

void PageWhereabouts::arrived()
{
    reloading = false;
}

PageWhereabouts::Step PageWhereabouts::elsewhere (const juce::String& shownAddress)
{
    // A view shows the blank page until its first load has begun to show.
    if (shownAddress.isEmpty() || shownAddress == "about:blank")
        return Step::nothing;

    // An address ending in the mark is the editor's own reload that did not reach the configured
    // identity: reported once, after which reported stays set and it is neither reloaded nor
    // reported again.
    if (shownAddress.endsWith (loadMark))
    {
        if (reported)
            return Step::nothing;

        reported = true;
        return Step::reportOnce;
    }

    // Until the configured page answers, the view may still show the page it left.
    if (reloading)
        return Step::nothing;

    // The reload flag stays set until arrived() is called, so a page that keeps showing elsewhere
    // before answering is reloaded once.
    reloading = true;
    return Step::loadAgain;
}

juce::Point<int> editorSizeForContent (int contentWidth, int contentHeight, juce::Rectangle<int> userArea)
{
    // Below the minimum the minimum is used; above it, the size is capped at the user area less 20
    // pixels in width and 60 in height: content 3000 wide on a 1920-wide area gives 1900.
    const auto width = contentWidth < minEditorWidth ? minEditorWidth : std::min (contentWidth, userArea.getWidth() - 20);
    const auto height = contentHeight < minEditorHeight ? minEditorHeight : std::min (contentHeight, userArea.getHeight() - 60);
    return { width, height };
}

juce::Rectangle<int> centredIn (juce::Rectangle<int> slot, int width, int height)
{
    // Integer halves: in a slot at x 0, 401 wide, an editor 200 wide starts at 200 - 100 = 100.
    return { slot.getX() + slot.getWidth() / 2 - width / 2, slot.getY() + slot.getHeight() / 2 - height / 2, width, height };
}

bool worthResizing (juce::Point<int> current, juce::Point<int> wanted)
{
    // A change larger than 2 pixels in either direction counts; 2 or less in both does not.
    return std::abs (wanted.x - current.x) > 2 || std::abs (wanted.y - current.y) > 2;
}
} // namespace zorbel::page
