#include "processor/PluginProcessor.h"

#include "base/ExceptionText.h"
#include "base/Log.h"
#include "catalogue/Catalogue.h"
#include "processor/EffectSetUp.h"
#include "processor/HostedBuses.h"
#include "processor/ProcessWideState.h"
#include "processor/SavedStateRules.h"

using zorbel::quoted;

ZorbelProcessor::ZorbelProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      matcher ([this] { sendChangeMessage(); }),
      rolls (project, { [this] (bool now)
                        {
                            if (now)
                                sendSynchronousChangeMessage();
                            else
                                sendChangeMessage();
                        },
                        [this] (zorbel::RolledEffect rolled) { return install (std::move (rolled)); } })
{
    zorbel::writeStartSummary (getWrapperTypeDescription (wrapperType));
}

ZorbelProcessor::~ZorbelProcessor()
{
    noticePoller.stopTimer();
    cancelPendingUpdate();
    rolls.shutDown();
    clearHostedPlugin();

    // Weak references turn null only now: every delayed call then finds nothing.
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
    rolls.setStatus (phase, title, detail);
}

ZorbelProcessor::DisplayState ZorbelProcessor::getDisplayState() const  { return rolls.getStatus(); }
bool ZorbelProcessor::isBusy() const                                     { return rolls.isBusy(); }
void ZorbelProcessor::requestRandomize()                                 { rolls.requestRandomize(); }

void ZorbelProcessor::ensureInitialPlugin()
{
    if (zorbel::lastBundleCount.load() < 0)
        rolls.countBundlesInBackground();

    {
        const juce::ScopedLock sl (callbackLock);
        if (slot.get() != nullptr)
            return;
    }

    rolls.rollForEmptySlot();
}

juce::AudioPluginInstance* ZorbelProcessor::getHostedPluginForEditor() const
{
    const juce::ScopedLock sl (callbackLock);
    return slot.get();
}

void ZorbelProcessor::clearHostedPlugin()
{
    const juce::ScopedLock il (instanceLock);
    const juce::ScopedLock sl (callbackLock);

    if (auto* effect = slot.get())
        effect->removeListener (this);

    const auto name = slot.getDescription().name;
    zorbel::HostedSlot::letGo (slot.takeOut(), name, prepared);

    tailSeconds = 0.0;
    prepareBands();
    reportLatency (0);
}

//==============================================================================
// The audio path. The audio thread only ever tries callbackLock: when it is busy the block
// passes dry. Every block that passes dry comes out as late as the latency the host is told,
// like the effect's.

void ZorbelProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const juce::ScopedLock sl (callbackLock);

    currentSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    currentBlockSize = std::max (1, maximumExpectedSamplesPerBlock);
    prepared = false;
    ++hostPreparations;
    rolls.setAudioSettings (currentSampleRate, currentBlockSize);

    slot.prepare (currentSampleRate, currentBlockSize, getBusesLayout().getMainInputChannelSet(), getPlayHead(), isNonRealtime());

    prepareBands();
    dry.grow (std::max ({ 1, getTotalNumInputChannels(), getTotalNumOutputChannels() }), dry.getLatency(), currentBlockSize);
    matcher.startAgain();
    prepared = true;
    noticePoller.startTimer (100);
}

void ZorbelProcessor::releaseResources()
{
    const juce::ScopedLock sl (callbackLock);

    prepared = false;
    ++hostPreparations;
    noticePoller.stopTimer();
    slot.release();
}

void ZorbelProcessor::prepareBands()
{
    const auto channels = std::max ({ 1, getTotalNumInputChannels(), getTotalNumOutputChannels(), slot.getWidestChannels() });
    bands.prepare (currentSampleRate, currentBlockSize, channels, slot.getLatency());
}

void ZorbelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Hosts expect a bypassed effect to keep its latency: the input comes out that much later.
    dry.delayBypassed (buffer);
}

void ZorbelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = buffer.getNumSamples();
    zorbel::DryFallback::Block block (dry, buffer, n);

    const juce::ScopedTryLock stl (callbackLock);

    if (! stl.isLocked())
    {
        block.playLate();
        return;
    }

    if (! prepared || n < 1)
        return;

    const auto inputPeak = buffer.getMagnitude (0, n);

    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            rolls.setHostIsPlaying (position->getIsPlaying());

    const auto heard = slot.canPlay (n) && ! block.isOverlong() ? playThroughEffect (buffer, midi, n) : Heard::dry;

    if (heard == Heard::dry)
        block.playLate();

    zorbel::LevelMatcher::Block facts;
    facts.inputPeak = inputPeak;
    facts.sampleRate = currentSampleRate;
    facts.processed = heard == Heard::effect;
    facts.soloed = bands.getSolo() != 0;
    matcher.apply (buffer, n, facts);
}

ZorbelProcessor::Heard ZorbelProcessor::playThroughEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int n) noexcept
{
    const auto banded = bands.splitsBlock (n);
    const auto& toEffect = banded ? bands.split (buffer, n) : buffer;

    // An effect that throws is stopped; the host's block is still untouched then.
    switch (slot.play (toEffect, n, midi, getPlayHead()))
    {
        case zorbel::HostedSlot::Outcome::played:     break;
        case zorbel::HostedSlot::Outcome::threw:      return Heard::dry;
        case zorbel::HostedSlot::Outcome::nonFinite:  matcher.noteNonFinite(); return Heard::dry;
    }

    const auto channels = std::min (buffer.getNumChannels(), slot.getOutputChannels());

    if (channels < 1)
        return Heard::dry;

    if (banded)
        return bands.mix (buffer, slot.getOutput(), channels, n) ? Heard::effect : Heard::soloedBand;

    slot.writeOutput (buffer, channels, n);
    return Heard::effect;
}

//==============================================================================
// Bands and level match

void ZorbelProcessor::setBands (float lowHz, float highHz, int mask, int slopeDb)
{
    auto change = zorbel::BandRouter::Change::none;
    juce::String description;

    {
        const juce::ScopedLock il (instanceLock);
        const juce::ScopedLock sl (callbackLock);

        change = bands.set (lowHz, highHz, zorbel::state::maskFrom (mask), zorbel::state::slopeIndexFrom (slopeDb));

        if (change == zorbel::BandRouter::Change::topology)
            description = bands.describe (slopeDb);
    }

    if (change == zorbel::BandRouter::Change::none)
        return;

    if (change == zorbel::BandRouter::Change::topology)
    {
        zorbelLog ("bands: the plug-in is on " + description);
        matcher.restart();
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails{}.withNonParameterStateChanged (true));
    }
    else if (matcher.isEnabled())
    {
        matcher.noteAdjusted();
    }

    sendChangeMessage();
}

void ZorbelProcessor::setSoloBand (int band)
{
    if (! bands.setSolo (band))
        return;

    {
        const juce::ScopedLock sl (callbackLock);
        bands.resize();
    }

    sendChangeMessage();
}

BandInfo ZorbelProcessor::getBandInfo() const
{
    const juce::ScopedLock sl (callbackLock);
    return bands.getInfo();
}

MatchInfo ZorbelProcessor::getMatchInfo() const        { return matcher.getInfo(); }
void ZorbelProcessor::setMatchEnabled (bool on)         { matcher.setEnabled (on); }
void ZorbelProcessor::recalibrateMatch()                { matcher.recalibrate(); }

void ZorbelProcessor::logNotices()
{
    const auto hostedName = [this]
    {
        const juce::ScopedLock sl (callbackLock);
        return slot.getDescription().name;
    };

    matcher.logNotices (hostedName);

    if (const auto thrown = slot.takeStopReason())
        zorbelLog ("audio: " + quoted (hostedName()) + " threw" + zorbel::dash() + *thrown
                   + " - stopped, its blocks pass dry until another effect is loaded");
}

//==============================================================================
// The hosted effect's reports

void ZorbelProcessor::updateLatencyFromHostedPlugin()
{
    int latency = 0;
    {
        const juce::ScopedLock sl (callbackLock);
        latency = slot.get() != nullptr ? slot.get()->getLatencySamples() : 0;

        if (latency != slot.getLatency())
        {
            slot.setLatency (latency);
            prepareBands();
        }
    }

    if (latency != getLatencySamples())
    {
        reportLatency (latency);
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails{}.withLatencyChanged (true));
    }
}

void ZorbelProcessor::reportLatency (int samples)
{
    dry.setLatency (samples);
    setLatencySamples (samples);
}

void ZorbelProcessor::handleAsyncUpdate()
{
    if (latencyChanged.exchange (false))
        updateLatencyFromHostedPlugin();

    logNotices();
}

void ZorbelProcessor::audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails& details)
{
    if (details.latencyChanged)
    {
        latencyChanged = true;
        triggerAsyncUpdate();
    }

    if ((details.programChanged || details.nonParameterStateChanged) && matcher.isAdjustment())
        matcher.noteAdjusted();
}

void ZorbelProcessor::audioProcessorParameterChanged (juce::AudioProcessor* effect, int index, float)
{
    if (matcher.isAdjustment (effect, index))
        matcher.noteAdjusted();
}

void ZorbelProcessor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* effect, int index)
{
    if (matcher.isAdjustment (effect, index))
        matcher.noteAdjusted();
}

void ZorbelProcessor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* effect, int index)
{
    if (matcher.isAdjustment (effect, index))
        matcher.noteAdjusted();
}

//==============================================================================
// Installation

bool ZorbelProcessor::install (zorbel::RolledEffect rolled)
{
    if (rolled.instance == nullptr || ! rolls.isCurrent (rolled.generation))
        return true;

    auto& effect = *rolled.instance;
    const auto& name = rolled.description.name;

    // What the effect reports while it is set up here, and what it queues for the message thread
    // meanwhile (delivered before the call posted at the end), is no adjustment by the user.
    matcher.installationBegins();

    const juce::ScopeGuard settledOnceTheQueueIsThrough { [weak = juce::WeakReference<ZorbelProcessor> (this)]
    {
        const auto posted = juce::MessageManager::callAsync ([weak]
        {
            if (auto* self = weak.get())
                self->matcher.installationSettled();
        });

        if (! posted)
            if (auto* self = weak.get())
                self->matcher.installationSettled();
    } };

    // The bundle's in-flight marker stands until this installation returns: should the set-up,
    // the starting sound and its probe, or the preparation take the process down, the next
    // process strikes the bundle. Should any of them throw, the load fails here and the bundle
    // is struck at once.
    const auto failed = [&] (const juce::String& stage, const juce::String& thrown)
    {
        zorbelLog ("install: FAILED " + quoted (name) + zorbel::dash() + "it threw while " + stage + ": " + thrown);
        rolls.failLoadThatThrew (rolled.description, thrown, rolled.generation);
        return false;
    };

    // The new effect is set up and prepared for what the host has prepared Zorbel for as the
    // installation begins, and prepared again under the lock should the host have prepared or
    // released Zorbel meanwhile.
    const auto host = currentPreparation();
    zorbel::SetUpEffect setUp;

    try
    {
        setUp = zorbel::setUpEffect (effect, rolled.description, getBusesLayout().getMainInputChannelSet(), rolled.savedState,
                                     rolled.restoring, host.sampleRate, host.blockSize);
    }
    catch (...)
    {
        return failed ("it was set up", zorbel::describeCurrentException());
    }

    auto fault = prepareOutsideTheLock (effect, name, host);

    int latency = 0;

    if (! fault.has_value())
        fault = swapIn (rolled, host, latency);

    if (fault.has_value())
    {
        // What of it got prepared is released before the instance goes with the failed load.
        try
        {
            effect.releaseResources();
        }
        catch (...) {}

        return failed ("it was prepared", *fault);
    }

    announceInstalled (rolled, setUp, latency);
    return true;
}

ZorbelProcessor::HostPreparation ZorbelProcessor::currentPreparation() const
{
    const juce::ScopedLock sl (callbackLock);
    return { prepared, currentSampleRate, currentBlockSize, hostPreparations };
}

std::optional<juce::String> ZorbelProcessor::swapIn (zorbel::RolledEffect& rolled, const HostPreparation& host, int& latency)
{
    std::unique_ptr<juce::AudioPluginInstance> previous;
    juce::String previousName;
    bool previousPrepared = false;

    {
        const juce::ScopedLock il (instanceLock);
        const juce::ScopedLock sl (callbackLock);

        if (hostPreparations != host.count)
            if (auto fault = followHostPreparation (*rolled.instance, rolled.description.name, host.prepared))
                return fault;

        if (auto* current = slot.get())
            current->removeListener (this);

        previousName = slot.getDescription().name;
        previousPrepared = prepared;
        previous = slot.swap (std::move (rolled.instance), rolled.description, currentBlockSize);
        slot.get()->addListener (this);

        // The level match starts again for the new effect (the audio thread waits for this lock,
        // so it meets the new effect and the re-arm together).
        matcher.restart();
        prepareBands();
        latency = slot.getLatency();
    }

    // The previous effect goes once the audio plays the new one.
    zorbel::HostedSlot::letGo (std::move (previous), previousName, previousPrepared);
    return std::nullopt;
}

void ZorbelProcessor::announceInstalled (const zorbel::RolledEffect& rolled, const zorbel::SetUpEffect& setUp, int latency)
{
    // The user's effect is now the installed one, unless it only stands in for it: rolled by an
    // editor on its own after the restore failed (until the user asks for a roll), or restored
    // without the project's state, which the effect refused.
    project.effectInstalled (rolled.restoring ? ! setUp.projectStateTaken : rolls.wasRolledByItself (rolled.generation));

    // An infinite tail (reverbs and freezes) stays infinite, so hosts never cut it short.
    tailSeconds = std::isnan (setUp.tailSeconds) ? 0.0 : std::max (setUp.tailSeconds, 0.0);
    reportLatency (latency);

    rolls.showInstalled (rolled.description, rolled.restoring, setUp.presetName, setUp.presetIndex, setUp.presetCount);

    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails{}.withLatencyChanged (true)
                                                                     .withNonParameterStateChanged (true));
    sendChangeMessage();

    zorbelLog ("install: READY " + quoted (rolled.description.name) + zorbel::dash() + "preset " + quoted (setUp.presetName));

    rolls.prefetchAfterSettle();
}

std::optional<juce::String> ZorbelProcessor::prepareOutsideTheLock (juce::AudioPluginInstance& effect, const juce::String& name,
                                                                    const HostPreparation& host)
{
    try
    {
        effect.setPlayHead (getPlayHead());
        effect.setNonRealtime (isNonRealtime());

        if (host.prepared)
        {
            zorbelLog ("install: prepareToPlay " + quoted (name));
            effect.prepareToPlay (host.sampleRate, host.blockSize);
            zorbelLog ("install: prepareToPlay ok");
        }
    }
    catch (...)
    {
        return zorbel::describeCurrentException();
    }

    return std::nullopt;
}

std::optional<juce::String> ZorbelProcessor::followHostPreparation (juce::AudioPluginInstance& effect, const juce::String& name,
                                                                    bool hostPrepared)
{
    // The host prepared or released Zorbel meanwhile (rare): the new effect follows it here, as
    // prepareToPlay and releaseResources would have done to it, so that it never runs unprepared
    // or for another rate or block size.
    try
    {
        zorbel::configureHostedAudioBuses (effect, getBusesLayout().getMainInputChannelSet());
        effect.setPlayHead (getPlayHead());
        effect.setNonRealtime (isNonRealtime());

        if (prepared)
        {
            zorbelLog ("install: prepareToPlay again " + quoted (name) + zorbel::dash() + "the host prepared Zorbel meanwhile");
            effect.prepareToPlay (currentSampleRate, currentBlockSize);
        }
        else if (hostPrepared)
        {
            effect.releaseResources();
        }
    }
    catch (...)
    {
        return zorbel::describeCurrentException();
    }

    return std::nullopt;
}

//==============================================================================
// The project

void ZorbelProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    std::optional<juce::PluginDescription> description;
    juce::MemoryBlock hostedState;
    BandInfo bandInfo;

    {
        // Saving takes instanceLock alone, never callbackLock, so the audio keeps running through
        // the effect however long it takes to write its state. JUCE's VST3 host saves on the
        // message thread and locks it when called from elsewhere: that lock comes first, so a
        // swap waiting for instanceLock on the message thread never holds up the save it waits for.
        std::optional<juce::MessageManagerLock> messageThread;

        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
            && ! juce::MessageManager::existsAndIsLockedByCurrentThread())
            messageThread.emplace();

        const juce::ScopedLock sl (instanceLock);
        bandInfo = bands.getInfo();

        if (auto* effect = slot.get())
        {
            description = slot.getDescription();

            try
            {
                effect->getStateInformation (hostedState);
            }
            catch (...)
            {
                // Whatever it wrote before it threw is kept.
                zorbelLog ("save: " + quoted (description->name) + " threw while it saved its state"
                           + zorbel::dash() + zorbel::describeCurrentException());
            }
        }
    }

    // While the user's saved effect waits to be restored, or could not be restored, the project
    // keeps it: saving must never replace it with whatever happens to be hosted.
    if (auto kept = project.keptEffect())
    {
        description = kept->first;
        hostedState = std::move (kept->second);
    }

    zorbel::ProjectState::write (matcher.isEnabled(), bandInfo, description, hostedState, destination);
}

void ZorbelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto contents = zorbel::ProjectState::read (data, sizeInBytes);

    if (! contents.has_value())
        return;

    if (contents->matchOn.has_value())
        matcher.restore (*contents->matchOn);

    if (const auto& saved = contents->bands)
    {
        const juce::ScopedLock il (instanceLock);
        const juce::ScopedLock sl (callbackLock);
        bands.set (saved->lowHz, saved->highHz, zorbel::state::maskFrom (saved->mask), zorbel::state::slopeIndexFrom (saved->slopeDb));
    }

    // A project that holds no effect to restore: an earlier project's effect that could not be
    // restored must not be saved into it.
    if (! contents->effect.has_value())
    {
        project.projectHoldsNoEffect();
        return;
    }

    rolls.queueRestore (*contents->effect, contents->effectState);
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
