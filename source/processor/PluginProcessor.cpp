#include "processor/PluginProcessor.h"

#include "base/Log.h"
#include "catalogue/Catalogue.h"
#include "processor/EffectMessageThreads.h"
#include "processor/EmbeddedWindows.h"
#include "processor/ProcessWideState.h"

ZorbelProcessor::ZorbelProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      scannerPool (std::make_unique<juce::ThreadPool> (juce::ThreadPoolOptions{}.withThreadName ("Zorbel scanner").withNumberOfThreads (1)))
{
    formatManager.addFormat (new juce::VST3PluginFormat());

    updateDisplay (Idle, "Ready for a zorbel", "Open the window or press Roll Again to choose a VST3.");

    readMatchSettings();
    zorbel::writeStartSummary (getWrapperTypeDescription (wrapperType));
}

ZorbelProcessor::~ZorbelProcessor()
{
    ++rollGeneration;
    jobState->processorGone = true;
    stopTimer();
    noticePoller.stopTimer();
    cancelPendingUpdate();
    zorbel::endScannerPool (std::move (scannerPool),
                            zorbel::jobWaitMsFrom (juce::SystemStats::getEnvironmentVariable ("ZORBEL_JOB_WAIT_MS", "10000")));
    clearHostedPlugin();

    // Weak references turn null only now: what a job posted to the message thread, and every
    // delayed call, then finds nothing.
    masterReference.clear();
}

//==============================================================================
const juce::String ZorbelProcessor::getName() const           { return "Zorbel"; }
double ZorbelProcessor::getTailLengthSeconds() const           { return tailSeconds.load(); }
bool ZorbelProcessor::acceptsMidi() const                      { return true; }
bool ZorbelProcessor::producesMidi() const                     { return true; }
bool ZorbelProcessor::isMidiEffect() const                     { return false; }
bool ZorbelProcessor::hasEditor() const                        { return true; }
int ZorbelProcessor::getNumPrograms()                          { return 1; }
int ZorbelProcessor::getCurrentProgram()                       { return 0; }
void ZorbelProcessor::setCurrentProgram (int)                  {}
const juce::String ZorbelProcessor::getProgramName (int)       { return "Zorbel"; }
void ZorbelProcessor::changeProgramName (int, const juce::String&) {}

bool ZorbelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

bool zorbel::wantsNativeEditor (const juce::String& zorbelUi)
{
    return zorbelUi.trim().toLowerCase() == "native";
}

//==============================================================================
void ZorbelProcessor::updateDisplay (Phase phase, const juce::String& title, const juce::String& detail)
{
    {
        const juce::ScopedLock sl (displayLock);
        display.phase = phase;
        display.title = title;
        display.detail = detail;
    }

    if (phase == Error)
        zorbelLog ("ERROR: " + title + (detail.isNotEmpty() ? zorbel::dash() + detail : juce::String()));

    sendChangeMessage();
}

ZorbelProcessor::DisplayState ZorbelProcessor::getDisplayState() const
{
    const juce::ScopedLock sl (displayLock);
    return display;
}

bool ZorbelProcessor::isBusy() const
{
    const auto phase = getDisplayState().phase;
    return phase == Rolling || phase == Loading;
}

juce::AudioPluginInstance* ZorbelProcessor::getHostedPluginForEditor() const
{
    const juce::ScopedLock sl (callbackLock);
    return hostedPlugin.get();
}

void ZorbelProcessor::clearHostedPlugin()
{
    const juce::ScopedLock il (instanceLock);
    const juce::ScopedLock sl (callbackLock);

    if (hostedPlugin != nullptr)
    {
        hostedPlugin->removeListener (this);

        // The host may let Zorbel go from a thread that the effect's JUCE does not take for its
        // message thread, while Zorbel's own message thread is held.
        zorbel::effectMessageThreads::serveHere();

        if (prepared)
            releaseHostedEffect();

        // After any editor of it that is still waiting to be deleted.
        zorbel::effectMessageThreads::countHostedEffects (-1);
        zorbel::deleteAfterEmbeddings (std::move (hostedPlugin));
    }

    hostedStopped = false;

    if (hostedBuffer.getNumChannels() > 0 || hostedBuffer.getNumSamples() > 0)
        hostedBuffer.setSize (0, 0);

    tailSeconds = 0.0;
    hostedLatencySamples = 0;
    resizeBanding();
    reportLatency (0);
}

//==============================================================================
// The process-wide structures of the catalogue and the presets are built when this unit is
// initialised, before any processor exists, so they outlive every processor and go in the
// reverse order at exit.
[[maybe_unused]] static const bool processWideStateBuilt = (zorbel::constructProcessWideState(), true);

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZorbelProcessor();
}
