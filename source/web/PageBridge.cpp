// The web editor's exchange with its page: the 60 ms tick, the state it pushes, the page's
// answer with its commands, slot and content size, the folder chooser and the space bar.
#include "web/WebEditor.h"

#include "base/Log.h"
#include "base/TextNesting.h"
#include "catalogue/ScanRules.h"
#include "web/PageProtocol.h"
#include "web/SpaceToHost.h"

void ZorbelWebEditor::timerCallback()
{
    // The hosted editor and the web view are brought into step on every tick, even when the pacing
    // below sends no script.
    syncHostedEditorToProcessor();
    syncToHostedEditorSize();
    nudgeWebViewWidth();

    // While the page has not answered the last script, this tick sends none.
    juce::uint32 serial = 0;

    // startEvaluation refuses while an earlier serial is still awaited, until enough ticks have
    // passed without an answer; it then hands out a fresh serial anyway.
    if (! pacing.startEvaluation (serial))
        return;

    // The callback that a result reaches may be that of an earlier script (see EvaluationPacing):
    // the pacing goes by the serial the answer carries, and the answer is handled all the same.
    browser->evaluateJavascript (buildStatePushJs (serial),
        [safe = juce::Component::SafePointer<ZorbelWebEditor> (this), serial] (juce::WebBrowserComponent::EvaluationResult result)
        {
            // The editor may have been destroyed before the web view delivers the result.
            if (safe == nullptr)
                return;

            if (result.getError() != nullptr || result.getResult() == nullptr)
            {
                // A failed evaluation or a missing result still settles this serial, so the next
                // tick can send again.
                safe->pacing.resultReached (serial, nullptr);
                return;
            }

            const auto answer = result.getResult()->toString();
            // The pacing takes the serial from the answer text, which may belong to an earlier
            // script than the one this callback was made for.
            safe->pacing.resultReached (serial, &answer);
            safe->handleBridgePayload (answer);
        });
}

bool ZorbelWebEditor::hostOwnsTransport() const
{
    // Only the standalone app owns its transport; in every plug-in wrapper the space bar and the
    // "hostTransport" flag point to the host.
    return processorRef.wrapperType != juce::AudioProcessor::wrapperType_Standalone;
}

juce::var ZorbelWebEditor::pluginStateForPage() const
{
    return zorbel::page::stateObject (processorRef.getDisplayState(),
                                      hostedEditor != nullptr,
                                      hostedWidth,
                                      hostedHeight,
                                      processorRef.getMatchInfo(),
                                      processorRef.getBandInfo(),
                                      processorRef.getScanFolders(),
                                      slotWords);
}

juce::String ZorbelWebEditor::buildStatePushJs (juce::uint32 serial) const
{
    return zorbel::page::statePushScript (zorbel::page::asciiJson (pluginStateForPage()),
                                          hostOwnsTransport(),
                                          pageIdentity,
                                          serial);
}

void ZorbelWebEditor::handleBridgePayload (const juce::String& text)
{
    const auto answer = zorbel::page::readAnswer (text);

    if (! answer.has_value())
    {
        // An oversize answer and a malformed one are logged separately, each only the first time
        // for this editor.
        if (zorbel::page::answerTooLong (text))
        {
            if (! longAnswerLogged)
            {
                zorbelLog ("editor: dropped an answer of " + juce::String ((juce::int64) text.getNumBytesAsUTF8())
                           + " bytes from the page (at most " + juce::String ((juce::int64) zorbel::page::maxAnswerBytes)
                           + " are read; said once)");
                longAnswerLogged = true;
            }
        }
        else if (! refusedAnswerLogged)
        {
            // An answer comes every tick: a page that keeps sending such text is named once.
            if (const auto refusal = zorbel::text::jsonRefusal (text); refusal != zorbel::text::Refusal::none)
            {
                zorbelLog ("editor: dropped an answer from the page" + zorbel::dash() + zorbel::text::describe (refusal)
                           + " (said once)");
                refusedAnswerLogged = true;
            }
        }

        return;
    }

    // A page that is not the configured one sends only its address; none of its commands, slot or
    // size are used.
    if (answer->away.isNotEmpty())
    {
        showingElsewhere (answer->away);
        return;
    }

    // The configured page answered, so any reload begun by showingElsewhere is over and a later
    // departure may reload again.
    whereabouts.arrived();

    if (answer->droppedCommands > 0)
    {
        // droppedCommandsLogged is set even when the message was already logged, so the line
        // appears once per editor.
        if (! droppedCommandsLogged)
            zorbelLog ("editor: dropped " + juce::String (answer->droppedCommands) + " of "
                       + juce::String (answer->droppedCommands + answer->commands.size())
                       + " commands the page sent at once (at most " + juce::String (zorbel::page::maxCommandsPerAnswer)
                       + " run per answer; said once)");

        droppedCommandsLogged = true;
    }

    // Every command runs before the slot and the size are looked at: a roll asked for here has
    // already dropped the hosted editor.
    for (const auto& command : answer->commands)
        runCommand (command);

    // The slot matters only while a hosted editor exists; an empty slot, or one equal to
    // slotBounds, causes no new layout.
    if (hostedEditor != nullptr && answer->slot.has_value())
    {
        const auto slot = *answer->slot;

        if (! slot.isEmpty() && slot != slotBounds)
            layOutHostedEditorTo (slot);
    }

    if (answer->content.has_value())
    {
        // The first answer carrying a content size is logged with the time since openedAtMs.
        if (! pageAnswered)
        {
            pageAnswered = true;
            zorbelLog ("editor: the page answered after "
                       + juce::String (juce::Time::getMillisecondCounterHiRes() - openedAtMs, 1) + " ms");
        }

        resizeToContent (*answer->content);
    }
}

void ZorbelWebEditor::showingElsewhere (const juce::String& shown)
{
    using Step = zorbel::page::PageWhereabouts::Step;

    switch (whereabouts.elsewhere (shown))
    {
        case Step::loadAgain:
            // A link or a file dropped on the window, or the page itself, took the view away,
            // also while the page was still loading.
            zorbelLog ("editor: the view went to " + shown + " - loading " + configuredAddress + " again");
            // The mark lets a later away answer show that this reload itself landed on a page with
            // another identity, which elsewhere() then reports once instead of reloading in a
            // loop.
            browser->goToURL (configuredAddress + zorbel::page::loadMark);
            break;

        case Step::reportOnce:
            zorbelLog ("editor: the loaded page " + zorbel::page::withoutLoadMark (shown) + " is not the configured one ("
                       + configuredAddress + ") - it gets no state and its commands are ignored");
            break;

        case Step::nothing:
            break;
    }
}

void ZorbelWebEditor::resizeToContent (juce::Point<int> content)
{
    // A content size of zero or less in either direction is ignored.
    if (content.x < 1 || content.y < 1)
        return;

    // This 1920 by 1080 area is used only when no display contains the editor's screen bounds.
    juce::Rectangle<int> userArea (0, 0, 1920, 1080);

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        userArea = display->userArea;

    const auto wanted = zorbel::page::editorSizeForContent (content.x, content.y, userArea);

    // Differences of at most 2 pixels in each direction leave the editor as it is, so small
    // rounding differences between page and editor do not resize it back and forth.
    if (zorbel::page::worthResizing ({ getWidth(), getHeight() }, wanted))
        setSize (wanted.x, wanted.y);
}

void ZorbelWebEditor::runCommand (const juce::var& command)
{
    // A command that is not a JSON object is skipped, and one with an unknown type does nothing.
    if (command.getDynamicObject() == nullptr)
        return;

    const auto type = command["type"].toString();

    if (type == "roll")
    {
        processorRef.requestRandomize();
    }
    else if (type == "match" || type == "peakMatch")
    {
        processorRef.setMatchEnabled ((bool) command["on"]);
    }
    else if (type == "recalibrate")
    {
        processorRef.recalibrateMatch();
    }
    else if (type == "bands")
    {
        // The page's crossovers are clamped by BandSplitter for the current sample rate, with
        // 44100 when the rate is not yet known; mask and slope are clamped to int by wholeNumber.
        const auto crossovers = zorbel::page::crossoversFromPage (command["lo"], command["hi"], processorRef.getSampleRate());
        processorRef.setBands (crossovers.lowHz,
                               crossovers.highHz,
                               zorbel::page::wholeNumber (command["mask"]),
                               zorbel::page::wholeNumber (command["slope"]));
    }
    else if (type == "solo")
    {
        processorRef.setSoloBand (zorbel::page::wholeNumber (command["band"]));
    }
    else if (type == "hostSpace")
    {
        forwardSpaceToHost();
    }
    else if (type == "addScanFolder")
    {
        chooseScanFolder();
    }
    else if (type == "removeScanFolder")
    {
        removeScanFolder (command["path"].toString());
    }
    else if (type == "useStandardFolders")
    {
        // The extra folders stay as they are; only the flag for the standard folders changes.
        const auto folders = processorRef.getScanFolders();
        processorRef.setScanFolders (folders.extra, (bool) command["on"]);
    }
    else if (type == "rescan")
    {
        processorRef.rescanFolders();
    }
}

void ZorbelWebEditor::removeScanFolder (const juce::String& path)
{
    const auto folders = processorRef.getScanFolders();
    juce::StringArray kept;

    // Every extra folder that sameFolder matches with the path is removed, and the rest are stored
    // again with the current flag.
    for (const auto& folder : folders.extra)
        if (! rack::scan::sameFolder (folder, path))
            kept.add (folder);

    processorRef.setScanFolders (kept, folders.useStandard);
}

void ZorbelWebEditor::chooseScanFolder()
{
    // While a chooser is open, further requests for one are ignored.
    if (folderChooser != nullptr)
        return;

    folderChooser = std::make_unique<juce::FileChooser> ("Where are your plug-ins?",
                                                         juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                         juce::String(),
                                                         true);

    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
        [safe = juce::Component::SafePointer<ZorbelWebEditor> (this)] (const juce::FileChooser& chooser)
        {
            if (safe == nullptr)
                return;

            // A cancelled choice gives a file that is not a directory, which addChosenFolder
            // drops.
            safe->addChosenFolder (chooser.getResult());

            // The chooser is still inside this call: it goes one message-loop turn later.
            juce::MessageManager::callAsync ([safe]
            {
                if (safe != nullptr)
                    safe->folderChooser.reset();
            });
        });
}

void ZorbelWebEditor::addChosenFolder (const juce::File& chosen)
{
    if (! chosen.isDirectory())
        return;

    const auto folders = processorRef.getScanFolders();
    auto extra = folders.extra;
    const auto path = chosen.getFullPathName();

    // The path is added only when no extra folder is the same one by sameFolder, so choosing a
    // listed folder again stores the list unchanged.
    if (! std::any_of (extra.begin(), extra.end(), [&path] (const auto& f) { return rack::scan::sameFolder (f, path); }))
        extra.add (path);

    processorRef.setScanFolders (extra, folders.useStandard);
}

void ZorbelWebEditor::forwardSpaceToHost()
{
    // In the standalone app there is no host to forward the space bar to.
    if (! hostOwnsTransport())
        return;

    const auto now = spaceClockMs();

    // At most one forward per 1200 ms: a press within that time after the last forward is dropped
    // and does not restart the interval.
    if (now - lastSpaceForwardMs < 1200.0)
        return;

    lastSpaceForwardMs = now;

    auto* peer = getPeer();
    // With no peer, a null handle is passed on.
    const auto ok = zorbelPostSpaceToHost (peer != nullptr ? peer->getNativeHandle() : nullptr);

    zorbelLog (ok ? "editor: space forwarded to the host transport"
                  : "editor: space - no host window found, transport left alone");
}
