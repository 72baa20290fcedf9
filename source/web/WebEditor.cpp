// The web editor's window: construction and timed teardown, layout, and the life of the hosted
// effect's editor over the page. The exchange with the page is in PageBridge.cpp.
#include "web/WebEditor.h"

#include "base/Log.h"
#include "processor/EmbeddedWindows.h"
#include "processor/HostedEditors.h"
#include "web/PageAddress.h"
#include "web/PageProtocol.h"
#include "web/WebViewHelper.h"

using zorbel::quoted;

namespace
{
// Formats a duration with one decimal place, so 12.345 ms is logged as "12.3".
juce::String milliseconds (double ms)
{
    return juce::String (ms, 1);
}
} // namespace

// The browser is built in the initialiser list from makeOptions(), and openedAtMs records when the
// editor opened.
ZorbelWebEditor::ZorbelWebEditor (ZorbelProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      browser (std::make_unique<juce::WebBrowserComponent> (makeOptions())),
      openedAtMs (juce::Time::getMillisecondCounterHiRes())
{
    [[maybe_unused]] const volatile bool helperProcess = zorbel::page::webViewHelperGuarded();
    zorbel::page::keepWebViewLibrariesLoaded();
    setOpaque (true);
    addAndMakeVisible (*browser);

    const auto address = zorbel::page::pageAddress (juce::SystemStats::getEnvironmentVariable ("ZORBEL_UI_URL", {}),
                                                    zorbel::page::shippedPageAddress(),
                                                    zorbel::page::buildStamp());
    // The page identity comes from the resolved address. statePushScript compares the page shown
    // against it, and configuredAddress is the address loaded again when the view wanders off.
    pageIdentity = zorbel::page::pageIdentity (address);
    configuredAddress = address;

    zorbelLog ("editor: loading " + address);
    // The load mark is appended only here. The page reports it back with its address, which tells
    // a load of ours from a page the view reached by itself.
    browser->goToURL (address + zorbel::page::loadMark);

    setResizable (true, true);
    // The minimum comes from the same constants that editorSizeForContent uses, so the window
    // never refuses a size the page protocol would pick.
    setResizeLimits (zorbel::page::minEditorWidth, zorbel::page::minEditorHeight, 2600, 1700);
    setSize (960, 812);

    // The listener is registered before ensureInitialPlugin, so a change that call announces
    // reaches changeListenerCallback.
    processorRef.addChangeListener (this);
    processorRef.ensureInitialPlugin();

    // One tick every 60 ms. EvaluationPacing counts in these ticks: 80 unanswered ticks is about
    // 4.8 s.
    startTimer (60);
}

ZorbelWebEditor::~ZorbelWebEditor()
{
    const auto t0 = juce::Time::getMillisecondCounterHiRes();

    // The timer stops and the listener goes first, so no tick or processor change reaches an
    // editor that is being torn down.
    stopTimer();
    processorRef.removeChangeListener (this);

    // The name is read before detaching, for the log line below.
    const auto name = processorRef.getDisplayState().pluginName;
    const auto hadEditor = hostedEditor != nullptr;
    const auto t1 = juce::Time::getMillisecondCounterHiRes();
    // Timed from t1 rather than t0, so the log separates the effect's own teardown from the rest
    // of the close.
    detachHostedEditor();

    if (hadEditor)
        zorbelLog ("editor: closing - " + quoted (name) + " gave up its editor in "
                   + milliseconds (juce::Time::getMillisecondCounterHiRes() - t1) + " ms");

    zorbelLog ("editor: closing - body done in " + milliseconds (juce::Time::getMillisecondCounterHiRes() - t0)
               + " ms, WebView2 teardown next");

    // The web view shows the page's window through JUCE's window embedding, which may still
    // have calls to itself queued: it goes once they have run.
    zorbel::deleteEmbeddingLater (std::move (browser), [t0]
    {
        zorbelLog ("editor: closed - the whole close took "
                   + milliseconds (juce::Time::getMillisecondCounterHiRes() - t0) + " ms");
    });
}

juce::WebBrowserComponent::Options ZorbelWebEditor::makeOptions() const
{
    return juce::WebBrowserComponent::Options();
}

void ZorbelWebEditor::paint (juce::Graphics& g)
{
    // The window is declared opaque, so every pixel must be painted; the browser covers it once
    // laid out.
    g.fillAll (juce::Colour (0xff091418));
}

void ZorbelWebEditor::resized()
{
    // After the destructor has moved the browser away, this pointer is null.
    if (browser != nullptr)
        browser->setBounds (getLocalBounds());

    // Without a reported slot the hosted editor keeps its current place.
    if (hostedEditor != nullptr && ! slotBounds.isEmpty())
        applyPlacement();
}

//==============================================================================
void ZorbelWebEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    syncHostedEditorToProcessor();
}

void ZorbelWebEditor::syncHostedEditorToProcessor()
{
    const auto state = processorRef.getDisplayState();

    // Any phase but Ready removes the hosted editor and its failure words. failedSerial is kept,
    // so the same failed effect is not retried when Ready returns.
    if (state.phase != ZorbelProcessor::Ready)
    {
        if (hostedEditor != nullptr)
            detachHostedEditor();

        slotWords.clear();
        return;
    }

    // attachedSerial is 0 whenever nothing is attached, so any nonzero new serial triggers an
    // attach.
    const auto serial = (juce::uint64) state.serial;

    // An effect whose editor failed keeps its words in the slot; another roll brings another.
    if (serial != attachedSerial && serial != failedSerial)
        attachHostedEditor();
}

// The guard is taken out first, so a failure reported during teardown no longer points here. With
// a guard, deletion waits until the guard lets go.
void ZorbelWebEditor::detachHostedEditor()
{
    // The effect's editor shows its window through JUCE's window embedding, too. Taking it off
    // calls into it.
    if (auto guard = std::exchange (hostedGuard, nullptr))
        guard->letGo ([this] { zorbel::deleteEmbeddingLater (std::move (hostedEditor)); });
    else
        zorbel::deleteEmbeddingLater (std::move (hostedEditor));

   #if JUCE_LINUX || JUCE_BSD
    holder.reset();
   #endif

    // A later editor starts from nothing: no serial, no size, and no slot until the page reports
    // one again.
    attachedSerial = 0;
    hostedWidth = hostedHeight = 0;
    slotBounds = {};
}

void ZorbelWebEditor::takeDownFailedEditor (bool atOnce)
{
    // Read before detachHostedEditor, which zeroes attachedSerial.
    const auto serial = attachedSerial;
    const auto words = zorbel::takeDownIfFailed (hostedGuard, hostedEditor, atOnce);

    if (! words.has_value())
        return;

    detachHostedEditor();

    // Recording the serial stops syncHostedEditorToProcessor from attaching this failed effect
    // again. slotWords is what the page then shows in the slot.
    failedSerial = serial;
    slotWords = *words;
}

void ZorbelWebEditor::attachHostedEditor()
{
    const auto state = processorRef.getDisplayState();

    if (state.phase != ZorbelProcessor::Ready)
        return;

    // Any previous editor goes first; this also clears slotBounds.
    detachHostedEditor();
    slotWords.clear();

    auto* plugin = processorRef.getHostedPluginForEditor();

    if (plugin == nullptr)
        return;

    const auto offersEditor = zorbel::offersOwnEditor (*plugin, state.pluginName);
    zorbelLog ("editor: create begin " + quoted (state.pluginName) + " (hasEditor=" + (offersEditor ? "1" : "0") + ")");

    // A throw inside the editor's own callbacks is taken down on the next turn of the message
    // loop, out of them; one inside a call of ours here at once, below.
    hostedGuard = std::make_shared<zorbel::HostedEditorGuard> (state.pluginName, [safe = juce::Component::SafePointer<ZorbelWebEditor> (this)]
    {
        // Posted and checked through a SafePointer, because the editor may be gone by the time the
        // message loop runs it.
        juce::MessageManager::callAsync ([safe]
        {
            if (safe != nullptr)
                safe->takeDownFailedEditor();
        });
    });

    // Set before creation, so even a creation that fails counts as this serial's attempt and is
    // not repeated on every change message.
    attachedSerial = (juce::uint64) state.serial;
    hostedEditor = zorbel::createHostedEditor (*plugin, offersEditor, state.pluginName, hostedGuard);

    if (hostedEditor != nullptr)
    {
        zorbelLog ("editor: create ok " + quoted (state.pluginName) + " " + juce::String (hostedEditor->getWidth())
                   + "x" + juce::String (hostedEditor->getHeight()));

        hostedGuard->call ("its editor was sized", [this]
        {
            // A hosted editor that reports no size gets 760x480.
            if (hostedEditor->getWidth() < 1 || hostedEditor->getHeight() < 1)
                hostedEditor->setSize (760, 480);
        });

        // At least 1 each, so applyPlacement never centres a zero-sized editor.
        hostedWidth = std::max (1, hostedEditor->getWidth());
        hostedHeight = std::max (1, hostedEditor->getHeight());

       #if JUCE_LINUX || JUCE_BSD
        // On Linux the holder shows the editor and calls back on size changes. Elsewhere the
        // editor is a direct child, and childBoundsChanged does that job.
        holder = std::make_unique<HostedEditorHolder> (*this, [this] { syncToHostedEditorSize(); }, hostedGuard);
        holder->show (*hostedEditor);
       #else
        hostedGuard->call ("its editor was shown", [this] { addAndMakeVisible (*hostedEditor); });
       #endif

        // Until the page reports a slot, the editor waits at the window's origin.
        applyPlacement();
    }

    // Everything above showed it for the first time.
    if (hostedGuard->hasFailed())
        takeDownFailedEditor (true);
}

void ZorbelWebEditor::syncToHostedEditorSize()
{
    if (hostedEditor == nullptr)
        return;

    const auto width = hostedEditor->getWidth();
    const auto height = hostedEditor->getHeight();

    // Zero sizes and repeats are ignored: a second 800x600 report after 800x600 does nothing.
    if (width < 1 || height < 1 || (width == hostedWidth && height == hostedHeight))
        return;

    zorbelLog ("editor: hosted resized " + juce::String (width) + "x" + juce::String (height));
    hostedWidth = width;
    hostedHeight = height;

    if (! slotBounds.isEmpty())
        applyPlacement();
}

void ZorbelWebEditor::childBoundsChanged (juce::Component* child)
{
    if (child != nullptr && child == hostedEditor.get())
        syncToHostedEditorSize();
}

void ZorbelWebEditor::layOutHostedEditorTo (juce::Rectangle<int> slot)
{
    // Stored even with no editor, but the next attach clears it.
    slotBounds = slot;

    if (hostedEditor != nullptr)
        applyPlacement();
}

juce::Rectangle<int> ZorbelWebEditor::getHostedEditorBounds() const
{
    if (hostedEditor == nullptr)
        return {};

   #if JUCE_LINUX || JUCE_BSD
    return holder != nullptr ? holder->getAreaInOwner() : juce::Rectangle<int>();
   #else
    return hostedEditor->getBounds();
   #endif
}

void ZorbelWebEditor::applyPlacement()
{
    if (hostedEditor == nullptr)
        return;

    // Slot (100,50,400,300) with an editor of 200x100 gives (200,150,200,100). With no slot the
    // editor keeps its position and only takes its size.
    const auto area = ! slotBounds.isEmpty() ? zorbel::page::centredIn (slotBounds, hostedWidth, hostedHeight)
                                             : getHostedEditorBounds().withSize (hostedWidth, hostedHeight);

   #if JUCE_LINUX || JUCE_BSD
    if (holder != nullptr)
        holder->placeIn (area);
   #else
    // Called through the guard, so a throw from the effect's editor is caught and marked as a
    // failure.
    hostedGuard->call ("its editor was moved", [&] { hostedEditor->setBounds (area); });
   #endif
}

void ZorbelWebEditor::nudgeWebViewWidth()
{
    // Acts only during the first 25 ticks. On ticks 2, 7, 15 and 23 it narrows the browser by one
    // pixel and restores it, so the web view gets two size changes.
    if (tickCount > 24)
        return;

    const auto n = tickCount++;

    if ((n == 2 || n == 7 || n == 15 || n == 23) && getWidth() >= 3)
    {
        browser->setBounds (getLocalBounds().withTrimmedRight (1));
        browser->setBounds (getLocalBounds());
    }
}
