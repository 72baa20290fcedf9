#pragma once

#include "processor/HostedEditors.h"
#include "processor/PluginProcessor.h"
#include "web/PageProtocol.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

#if JUCE_LINUX || JUCE_BSD
 #include "web/HostedEditorHolder.h"
#endif

/** The default editor: the web view fills the window with Zorbel's page, and the hosted effect's
    own editor sits over the page, centred in the slot the page reports. Every 60 ms the editor
    pushes the whole state into the page and takes the page's commands back. */
class ZorbelWebEditor : public juce::AudioProcessorEditor,
                        private juce::ChangeListener,
                        private juce::Timer
{
public:
    explicit ZorbelWebEditor (ZorbelProcessor&);
    ~ZorbelWebEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    juce::WebBrowserComponent::Options makeOptions() const;

    //==============================================================================
    // The hosted effect's editor
    void syncHostedEditorToProcessor();
    void attachHostedEditor();
    void detachHostedEditor();
    /** Takes the hosted editor down after its guard caught a throw, and tells the page why;
        `atOnce` when it failed while it was first shown (see deleteFailedEditorAtOnce). */
    void takeDownFailedEditor (bool atOnce = false);
    void syncToHostedEditorSize();
    void layOutHostedEditorTo (juce::Rectangle<int> slot);

    /** Where the hosted effect's editor lies, in this editor's coordinates; empty when none. */
    juce::Rectangle<int> getHostedEditorBounds() const;

    //==============================================================================
    // The page
    juce::var pluginStateForPage() const;
    juce::String buildStatePushJs (juce::uint32 serial) const;
    bool hostOwnsTransport() const;
    void handleBridgePayload (const juce::String& answer);
    void chooseScanFolder();
    void forwardSpaceToHost();

private:
    friend struct ZorbelWebEditorTestAccess;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void applyPlacement();
    void nudgeWebViewWidth();
    void runCommand (const juce::var& command);
    void removeScanFolder (const juce::String& path);
    void addChosenFolder (const juce::File& chosen);
    void resizeToContent (juce::Point<int> content);
    void showingElsewhere (const juce::String& shownAddress);

    //==============================================================================
    ZorbelProcessor& processorRef;
    // The web view outlives the editor by a turn of the message loop (see the destructor).
    std::unique_ptr<juce::WebBrowserComponent> browser;
   #if JUCE_LINUX || JUCE_BSD
    std::unique_ptr<HostedEditorHolder> holder;
   #endif
    std::unique_ptr<juce::AudioProcessorEditor> hostedEditor;
    /** Every call of ours into the hosted editor goes through it; set while an editor is made
        or shown. */
    std::shared_ptr<zorbel::HostedEditorGuard> hostedGuard;
    std::unique_ptr<juce::FileChooser> folderChooser;
    juce::uint64 attachedSerial = 0;
    /** The install serial whose editor failed (it is not made again), and the words the page
        shows in its slot instead. */
    juce::uint64 failedSerial = 0;
    juce::String slotWords;
    int hostedWidth = 0, hostedHeight = 0;
    juce::Rectangle<int> slotBounds;
    int tickCount = 0;
    double lastSpaceForwardMs = 0.0;
    double (*spaceClockMs)() = &juce::Time::getMillisecondCounterHiRes; // tests set their own
    double openedAtMs = 0.0;
    bool pageAnswered = false;
    juce::String pageIdentity;

    // The exchange's own bookkeeping: one evaluation at a time, where the view is, and what of
    // an answer was dropped (said once).
    juce::String configuredAddress;
    zorbel::page::EvaluationPacing pacing;
    zorbel::page::PageWhereabouts whereabouts;
    bool droppedCommandsLogged = false, longAnswerLogged = false, refusedAnswerLogged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZorbelWebEditor)
};
