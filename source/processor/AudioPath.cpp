// What the processor does with audio: preparing and releasing the hosted effect, running each
// block through it, confining it to some of three bands with the others dry and latency-aligned,
// soloing a band, dropping non-finite output, and taking over the effect's latency.
//
// The audio thread only ever tries callbackLock: when it is busy the block passes dry. Every
// block that passes dry comes out as late as the latency the host is told, like the effect's.
#include "processor/PluginProcessor.h"

#include "base/ExceptionText.h"
#include "base/Log.h"
#include "processor/HostedBuses.h"

#include <cstring>

void ZorbelProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const juce::ScopedLock sl (callbackLock);

    currentSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    currentBlockSize = std::max (1, maximumExpectedSamplesPerBlock);
    prepared = false;
    ++hostPreparations;

    if (hostedPlugin != nullptr)
    {
        if (! hostedStopped)
        {
            try
            {
                zorbel::configureHostedAudioBuses (*hostedPlugin, getBusesLayout().getMainInputChannelSet());
                hostedPlugin->setPlayHead (getPlayHead());
                hostedPlugin->setNonRealtime (isNonRealtime());
                hostedPlugin->prepareToPlay (currentSampleRate, currentBlockSize);
            }
            catch (const std::exception& e)
            {
                stopHostedEffect (e.what());
            }
            catch (...)
            {
                stopHostedEffect (nullptr);
            }
        }

        hostedLatencySamples = hostedPlugin->getLatencySamples();

        const auto channels = std::max ({ 1, hostedPlugin->getTotalNumInputChannels(), hostedPlugin->getTotalNumOutputChannels() });

        if (hostedBuffer.getNumChannels() != channels || hostedBuffer.getNumSamples() != currentBlockSize)
            hostedBuffer.setSize (channels, currentBlockSize);
    }

    resizeBanding();
    growInputHistory (std::max ({ 1, getTotalNumInputChannels(), getTotalNumOutputChannels() }),
                      reportedLatency.load(), currentBlockSize);
    matchArmFlags = 7;
    prepared = true;
    noticePoller.startTimer (100);
}

void ZorbelProcessor::releaseResources()
{
    const juce::ScopedLock sl (callbackLock);

    prepared = false;
    ++hostPreparations;
    noticePoller.stopTimer();

    if (hostedPlugin != nullptr)
        releaseHostedEffect();

    if (hostedBuffer.getNumChannels() > 0 || hostedBuffer.getNumSamples() > 0)
        hostedBuffer.setSize (0, 0);
}

bool ZorbelProcessor::runHostedEffect (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) noexcept
{
    // Costs nothing while the effect does not throw (the unwinder's tables are only read when
    // it does).
    try
    {
        hostedPlugin->setPlayHead (getPlayHead());
        hostedPlugin->processBlock (block, midi);
        return true;
    }
    catch (const std::exception& e)
    {
        stopHostedEffect (e.what());
    }
    catch (...)
    {
        stopHostedEffect (nullptr);
    }

    return false;
}

void ZorbelProcessor::stopHostedEffect (const char* what) noexcept
{
    hostedStopped = true;

    // One notice at a time: the text is written only while the message thread is not reading it.
    if (! stoppedNotice.load (std::memory_order_acquire))
    {
        std::strncpy (stoppedText, what != nullptr ? what : "", sizeof (stoppedText) - 1);
        stoppedText[sizeof (stoppedText) - 1] = 0;
        stoppedNotice.store (true, std::memory_order_release);
    }
}

void ZorbelProcessor::releaseHostedEffect()
{
    try
    {
        hostedPlugin->releaseResources();
    }
    catch (...)
    {
        zorbelLog ("release: " + zorbel::quoted (hostedDescription.name) + " threw while it was released"
                   + zorbel::dash() + zorbel::describeCurrentException());
    }
}

void ZorbelProcessor::handleEffectNotices()
{
    if (! stoppedNotice.load (std::memory_order_acquire))
        return;

    const auto thrown = zorbel::describeThrownText (stoppedText);
    stoppedNotice.store (false, std::memory_order_release);

    juce::String name;
    {
        const juce::ScopedLock sl (callbackLock);
        name = hostedDescription.name;
    }

    zorbelLog ("audio: " + zorbel::quoted (name) + " threw" + zorbel::dash() + thrown
               + " - stopped, its blocks pass dry until another effect is loaded");
}

//==============================================================================
int ZorbelProcessor::bandingChannels() const
{
    auto channels = std::max ({ 1, getTotalNumInputChannels(), getTotalNumOutputChannels() });

    if (hostedPlugin != nullptr)
        channels = std::max ({ channels, hostedPlugin->getTotalNumInputChannels(), hostedPlugin->getTotalNumOutputChannels() });

    return channels;
}

bool ZorbelProcessor::needsSplitter() const
{
    return bandMask != 7 || soloBand.load() != 0;
}

void ZorbelProcessor::clampSplitterFrequencies()
{
    const auto crossovers = BandSplitter::clampCrossovers (bandLowHz, bandHighHz, splitter.sampleRate);
    splitter.lowHz = crossovers.lowHz;
    splitter.highHz = crossovers.highHz;
}

void ZorbelProcessor::resizeBanding()
{
    juce::AudioBuffer<float>* bands[] = { &lowBand, &midBand, &highBand, &dryBands, &wetBands };

    if (! needsSplitter())
    {
        for (auto* band : bands)
            if (band->getNumChannels() > 0 || band->getNumSamples() > 0)
                band->setSize (0, 0);

        dryDelaySamples = 0;
        return;
    }

    const auto channels = bandingChannels();
    const auto samples = std::max (1, currentBlockSize);

    for (auto* band : bands)
        if (band->getNumChannels() != channels || band->getNumSamples() != samples)
            band->setSize (channels, samples, false, true, true);

    splitter.prepare (currentSampleRate, channels);

    if (splitter.mode != bandSlope)
    {
        splitter.mode = bandSlope;
        splitter.clearState();
    }

    clampSplitterFrequencies();
    splitter.updateCoefficients();

    dryDelaySamples = std::max (hostedLatencySamples, 0);
    dryDelay.prepare (channels, dryDelaySamples, samples);
}

//==============================================================================
void ZorbelProcessor::growInputHistory (int channels, int delay, int samplesPerBlock)
{
    {
        const juce::SpinLock::ScopedLockType sl (fallbackLock);

        // Before the first preparation there is nothing to grow: prepareToPlay sizes it.
        if (! inputHistory.isReady() && samplesPerBlock <= 0)
            return;

        if (inputHistory.isReady() && inputHistory.getNumChannels() >= channels
            && inputHistory.getMaxDelay() >= delay && inputHistory.getMaxBlock() >= samplesPerBlock)
            return;

        channels = std::max (channels, inputHistory.getNumChannels());
        delay = std::max (delay, inputHistory.getMaxDelay());
        samplesPerBlock = std::max (samplesPerBlock, inputHistory.getMaxBlock());
    }

    InputHistory larger;
    larger.prepare (channels, delay, samplesPerBlock);

    {
        const juce::SpinLock::ScopedLockType sl (fallbackLock);
        std::swap (inputHistory, larger);
    }
}

void ZorbelProcessor::reportLatency (int samples)
{
    // Room for the new delay first: a fallback block never waits for more than the history holds.
    if (samples > 0)
        growInputHistory (0, samples, 0);

    setLatencySamples (samples);
    reportedLatency = samples;
}

void ZorbelProcessor::playInputLate (juce::AudioBuffer<float>& buffer, int numSamples, bool historyHeld) noexcept
{
    if (! historyHeld)
        return;

    // A block the history takes at once was recorded on its way in; a longer one is recorded
    // and replayed chunk by chunk.
    if (numSamples > inputHistory.getMaxBlock())
        inputHistory.delayInPlace (buffer, numSamples, reportedLatency.load());
    else
        inputHistory.readDelayed (buffer, numSamples, reportedLatency.load());
}

void ZorbelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Hosts expect a bypassed effect to keep its latency: the input comes out that much later.
    const juce::SpinLock::ScopedTryLockType history (fallbackLock);

    if (history.isLocked())
        inputHistory.delayInPlace (buffer, buffer.getNumSamples(), reportedLatency.load());
}

void ZorbelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = buffer.getNumSamples();
    const juce::SpinLock::ScopedTryLockType history (fallbackLock);
    const auto historyHeld = history.isLocked() && inputHistory.isReady() && n >= 1;

    // Every block the host gives is recorded, so that any block can fall back to dry in time
    // (one too long for the history at once is recorded as it falls back: the effect takes no
    // block longer than it was prepared for either).
    const auto overlong = historyHeld && n > inputHistory.getMaxBlock();

    if (historyHeld && ! overlong)
        inputHistory.write (buffer, n);

    const juce::ScopedTryLock stl (callbackLock);

    if (! stl.isLocked())
    {
        playInputLate (buffer, n, historyHeld);
        return;
    }

    if (! prepared || n < 1)
        return;

    const auto inputPeak = buffer.getMagnitude (0, n);

    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            hostIsPlaying = position->getIsPlaying();

    const auto passDry = [&]
    {
        playInputLate (buffer, n, historyHeld);
        applyMatch (buffer, inputPeak, n, false);
    };

    if (hostedPlugin == nullptr || hostedStopped || n > hostedBuffer.getNumSamples() || overlong)
    {
        passDry();
        return;
    }

    const auto hostIns = hostedPlugin->getTotalNumInputChannels();
    const auto hostOuts = hostedPlugin->getTotalNumOutputChannels();
    const auto solo = soloBand.load();

    const auto bandPath = (bandMask != 7 || solo >= 1)
                       && lowBand.getNumSamples() >= n
                       && wetBands.getNumSamples() >= n;

    int bandChannels = 0;
    const juce::AudioBuffer<float>* source = &buffer;
    juce::AudioBuffer<float>* soloed = nullptr;

    if (bandPath)
    {
        bandChannels = std::min (wetBands.getNumChannels(), buffer.getNumChannels());

        splitter.split (buffer, lowBand, midBand, highBand, n);
        zorbel::bands::route (lowBand, midBand, highBand, bandMask, wetBands, dryBands, bandChannels, n);

        if (solo >= 1 && solo <= 3)
            soloed = solo == 1 ? &lowBand : (solo == 2 ? &midBand : &highBand);

        // The bands that bypass the effect come out as late as the effect's output; a soloed
        // band, which is all that is heard, likewise.
        if (dryDelaySamples > 0)
        {
            auto& late = soloed != nullptr ? *soloed : dryBands;
            juce::AudioBuffer<float> heard (late.getArrayOfWritePointers(), bandChannels, n);
            dryDelay.delayInPlace (heard, n, dryDelaySamples);
        }

        source = &wetBands;
    }

    hostedBuffer.clear();

    for (int c = 0; c < std::min (source->getNumChannels(), hostIns); ++c)
        hostedBuffer.copyFrom (c, 0, *source, c, 0, n);

    // The effect sees exactly the host's n samples: a view onto hostedBuffer's channels, so a
    // short block does not run the effect's clock ahead with trailing silence.
    juce::AudioBuffer<float> hostedBlock (hostedBuffer.getArrayOfWritePointers(), hostedBuffer.getNumChannels(), n);

    // An effect that throws is stopped; the host's block is still untouched then.
    if (! runHostedEffect (hostedBlock, midi))
    {
        passDry();
        return;
    }

    const auto guarded = std::min (hostedBuffer.getNumChannels(), hostOuts);

    for (int c = 0; c < guarded; ++c)
    {
        const auto* samples = hostedBuffer.getReadPointer (c);

        for (int i = 0; i < n; ++i)
        {
            if (! std::isfinite (samples[i]))
            {
                nonFiniteNotice = true;
                passDry();
                return;
            }
        }
    }

    const auto outCh = std::min ({ buffer.getNumChannels(), hostedBuffer.getNumChannels(), hostOuts });

    if (hostOuts < 1 || outCh < 1)
    {
        passDry();
        return;
    }

    bool processed = true;

    if (bandPath)
    {
        buffer.clear();

        if (soloed != nullptr)
        {
            for (int c = 0; c < bandChannels; ++c)
                buffer.copyFrom (c, 0, *soloed, c, 0, n);

            processed = false;
        }
        else
        {
            // The effect's output (a mono one on both sides) plus the dry bands.
            for (int c = 0; c < bandChannels; ++c)
            {
                const auto effectChannel = c < outCh ? c : (outCh == 1 ? 0 : -1);
                auto* out = buffer.getWritePointer (c);

                if (effectChannel >= 0)
                    juce::FloatVectorOperations::add (out, hostedBuffer.getReadPointer (effectChannel), dryBands.getReadPointer (c), n);
                else
                    juce::FloatVectorOperations::copy (out, dryBands.getReadPointer (c), n);
            }
        }
    }
    else
    {
        buffer.clear();

        for (int c = 0; c < outCh; ++c)
            buffer.copyFrom (c, 0, hostedBuffer, c, 0, n);

        if (outCh == 1 && buffer.getNumChannels() > 1)
            buffer.copyFrom (1, 0, buffer, 0, 0, n);
    }

    applyMatch (buffer, inputPeak, n, processed);
}

//==============================================================================
void ZorbelProcessor::setBands (float lowHz, float highHz, int mask, int slopeDb)
{
    const auto slope = slopeDb < 7 ? 0 : (slopeDb <= 12 ? 1 : 2);
    mask &= 7;
    if (mask == 0)
        mask = 7;

    bool topologyChanged = false;
    juce::String description;

    {
        const juce::ScopedLock il (instanceLock);
        const juce::ScopedLock sl (callbackLock);

        topologyChanged = mask != bandMask || slope != bandSlope;

        if (! topologyChanged
            && juce::approximatelyEqual (lowHz, bandLowHz)
            && juce::approximatelyEqual (highHz, bandHighHz))
            return;

        bandLowHz = lowHz;
        bandHighHz = highHz;
        bandMask = mask;
        bandSlope = slope;

        if (topologyChanged)
        {
            resizeBanding();

            if (mask < 7)
            {
                if ((mask & 1) != 0) description << "low ";
                if ((mask & 2) != 0) description << "mid ";
                if ((mask & 4) != 0) description << "high ";
                description << "(" << (int) bandLowHz << " / " << (int) bandHighHz << " Hz, " << slopeDb << " dB)";
            }
            else
            {
                description = "every band";
            }
        }
        else
        {
            clampSplitterFrequencies();
            splitter.updateCoefficients();
        }
    }

    if (topologyChanged)
    {
        zorbelLog ("bands: the plug-in is on " + description);
        adjusting = false;
        matchArmFlags = 7;
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails{}.withNonParameterStateChanged (true));
    }
    else if (matchEnabled.load())
    {
        noteChainAdjusted();
    }

    sendChangeMessage();
}

void ZorbelProcessor::setSoloBand (int band)
{
    const auto value = (band >= 1 && band <= 3) ? band : 0;

    if (soloBand.exchange (value) == value)
        return;

    {
        const juce::ScopedLock sl (callbackLock);
        resizeBanding();
    }

    sendChangeMessage();
}

BandInfo ZorbelProcessor::getBandInfo() const
{
    const juce::ScopedLock sl (callbackLock);

    BandInfo info;
    info.lowHz = bandLowHz;
    info.highHz = bandHighHz;
    info.mask = bandMask;
    info.slopeDb = bandSlope == 0 ? 6 : (bandSlope == 1 ? 12 : 24);
    info.solo = soloBand.load();
    return info;
}

//==============================================================================
void ZorbelProcessor::updateLatencyFromHostedPlugin()
{
    int latency = 0;
    {
        const juce::ScopedLock sl (callbackLock);
        latency = hostedPlugin != nullptr ? hostedPlugin->getLatencySamples() : 0;

        if (latency != hostedLatencySamples)
        {
            hostedLatencySamples = latency;
            resizeBanding();
        }
    }

    if (latency != getLatencySamples())
    {
        reportLatency (latency);
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails{}.withLatencyChanged (true));
    }
}

void ZorbelProcessor::audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails& details)
{
    if (details.latencyChanged)
    {
        latencyChanged = true;
        triggerAsyncUpdate();
    }

    if ((details.programChanged || details.nonParameterStateChanged) && isAdjustment())
        noteChainAdjusted();
}
