// Level match: after each new effect or adjustment, measure how much louder or quieter the
// effect makes the signal and hold a trim that brings the output peak back to the input peak.
// applyMatch runs on the audio thread; everything else talks to it through atomics.
#include "processor/PluginProcessor.h"

#include "base/Log.h"
#include "dsp/LevelMatchRules.h"

using zorbel::quoted;

namespace zorbel::match
{
// Builds the match settings from `lookup`, which returns the named value or the given fallback;
// every number is clamped, so an unreadable entry parses as 0 and lands on a bound instead of
// failing.
Settings readSettings (const std::function<juce::String (const char*, const juce::String&)>& lookup)
{
    Settings s;

    // ZORBEL_MATCH wins, and ZORBEL_PEAK_MATCH is read only as its fallback; any value other than
    // "0" leaves matching on.
    const auto switchValue = lookup ("ZORBEL_MATCH", lookup ("ZORBEL_PEAK_MATCH", "1"));
    s.enabled = switchValue.trim() != "0";

    const auto number = [&lookup] (const char* name, const char* fallback)
    {
        return lookup (name, fallback).getDoubleValue();
    };

    const auto asGain = [] (double db)
    {
        return juce::Decibels::decibelsToGain ((float) db);
    };

    // The window is given in milliseconds and kept between 0.1 s and 30 s: the default 1500 gives
    // 1.5 s, and 0 becomes 0.1 s.
    auto window = number ("ZORBEL_MATCH_WINDOW_MS", "1500") * 0.001;
    window = window > 30.0 ? 30.0 : window;
    s.windowSeconds = window < 0.1 ? 0.1 : window;

    s.fadeMs = juce::jlimit (0.0, 5000.0, number ("ZORBEL_MATCH_FADE_MS", "300"));
    // Each limit is clamped in dB and then turned into a linear gain: the default floor of -60 dB
    // becomes 0.001, min -24 dB about 0.063, and max +24 dB about 15.85.
    s.floorGain = asGain (juce::jlimit (-120.0, -20.0, number ("ZORBEL_MATCH_FLOOR_DB", "-60")));
    s.minGain = asGain (juce::jlimit (-60.0, 0.0, number ("ZORBEL_MATCH_MIN_DB", "-24")));
    s.maxGain = asGain (juce::jlimit (0.0, 60.0, number ("ZORBEL_MATCH_MAX_DB", "24")));

    s.settleMs = std::max (200, std::min (60000, lookup ("ZORBEL_MATCH_SETTLE_MS", "3000").getIntValue()));
    // The cap is clamped to 1000..120000 ms and then raised to at least settleMs, so a burst of
    // adjustments can never end before its quiet period could.
    s.settleCapMs = std::max (s.settleMs, std::max (1000, std::min (120000, lookup ("ZORBEL_MATCH_SETTLE_CAP_MS", "12000").getIntValue())));
    return s;
}

Settings readSettingsFromEnvironment()
{
    return readSettings ([] (const char* name, const juce::String& fallback)
    {
        return juce::SystemStats::getEnvironmentVariable (name, fallback);
    });
}
} // namespace zorbel::match

void ZorbelProcessor::readMatchSettings()
{
    matchSettings = zorbel::match::readSettingsFromEnvironment();
    matchEnabled = matchSettings.enabled;
}

// Bit 0 arms a new measurement, bit 1 drops the held trim back to unity, and bit 2 fades the
// output in from silence. So (false, false) gives 1, a re-measure that keeps the old trim, and the
// installation's 7 is a full reset with fade-in.
void ZorbelProcessor::armMatch (bool reset, bool fadeIn)
{
    matchArmFlags = (fadeIn ? 4 : 0) + (reset ? 3 : 1);
}

void ZorbelProcessor::applyMatch (juce::AudioBuffer<float>& buffer, float inputPeak, int numSamples, bool processed)
{
    using zorbel::match::trimFor;

    const auto sr = currentSampleRate > 0.0 ? currentSampleRate : 44100.0;

    // The exchange takes each arming exactly once on the audio thread, however many calls set it
    // since the last block.
    if (const auto flags = matchArmFlags.exchange (0); flags != 0)
    {
        matchPhase = Waiting;
        inPeakMax = outPeakMax = 0.0f;
        measuredSamples = 0.0;
        // Without a reset, the old trim keeps being applied while the new measurement runs, so the
        // level does not jump back to unity meanwhile.
        keepHeldTrim = (flags & 2) == 0;

        if ((flags & 2) != 0)
            heldGain = smoothedGain = 1.0f;

        if ((flags & 4) != 0)
        {
            // At 48 kHz the default 300 ms gives 14400 samples. appliedGain starts at 0, so the
            // first block ramps up from silence.
            fadeLength = fadeRemaining = std::max (1, (int) (sr * matchSettings.fadeMs * 0.001));
            appliedGain = 0.0f;
        }
    }

    // Soloing a band bypasses matching: the target stays unity and the smoothing is snapped back
    // to 1.
    const auto active = matchEnabled.load() && soloBand.load() == 0;
    float target = 1.0f;

    if (! active)
    {
        smoothedGain = 1.0f;
    }
    else
    {
        const auto outputPeak = buffer.getMagnitude (0, numSamples);

        // Measuring starts only once the input rises above the floor, so silence before playback
        // is never taken as a reading.
        if (matchPhase == Waiting && inputPeak > matchSettings.floorGain)
        {
            matchPhase = Measuring;
            inPeakMax = outPeakMax = 0.0f;
            measuredSamples = 0.0;
        }

        // Blocks with the input below the floor add nothing to the window: a 1.5 s window needs
        // 1.5 s of actual signal, not of elapsed time.
        if (matchPhase == Measuring && inputPeak > matchSettings.floorGain)
        {
            inPeakMax = std::max (inPeakMax, inputPeak);
            outPeakMax = std::max (outPeakMax, outputPeak);
            measuredSamples += numSamples;

            const auto window = sr * matchSettings.windowSeconds;

            if (measuredSamples >= window)
            {
                std::optional<float> gain;

                // An output that stays under the floor is held at unity only after the window has
                // run silentWindows times over; before that, measuring goes on.
                if (outPeakMax > matchSettings.floorGain)
                    gain = trimFor (inPeakMax, outPeakMax, matchSettings.minGain, matchSettings.maxGain);
                else if (measuredSamples >= window * silentWindows)
                    gain = 1.0f;

                if (gain.has_value())
                {
                    heldGain = *gain;
                    matchPhase = Held;
                    keepHeldTrim = false;
                    heldNotice = true;
                }
            }
        }

        // Until a trim is held, a provisional trim is followed from the running peaks, so the
        // correction starts before the window completes.
        if (matchPhase == Held || keepHeldTrim)
            target = heldGain;
        else if (inPeakMax > matchSettings.floorGain && outPeakMax > matchSettings.floorGain)
            target = trimFor (inPeakMax, outPeakMax, matchSettings.minGain, matchSettings.maxGain);
    }

    // One-pole smoothing with a 0.15 s time constant, applied per block: 512 samples at 48 kHz
    // gives exp(-512/7200) ≈ 0.931, closing about 7% of the gap each block.
    const auto coef = (float) std::exp ((double) numSamples / (sr * -0.15));
    smoothedGain = target + (smoothedGain - target) * coef;

    auto fadeFactor = 1.0f;

    if (fadeRemaining >= 1)
    {
        // The fade factor is the part of the fade already passed: for 14400 samples, the first
        // 512-sample block leaves 13888 and gives about 0.036.
        fadeRemaining = std::max (fadeRemaining - numSamples, 0);
        fadeFactor = 1.0f - (float) fadeRemaining / (float) fadeLength;
    }

    const auto newGain = smoothedGain * fadeFactor;
    const auto startGain = appliedGain;
    appliedGain = newGain;

    // The gain moves linearly across the block from the last block's gain to the new one, so a
    // change never lands as a step. The work is skipped at exact unity, and on a cleared buffer,
    // which holds only zeros.
    if ((! juce::exactlyEqual (startGain, 1.0f) || ! juce::exactlyEqual (newGain, 1.0f)) && buffer.getNumChannels() > 0 && numSamples >= 1 && ! buffer.hasBeenCleared())
    {
        const auto step = (newGain - startGain) / (float) numSamples;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* samples = buffer.getWritePointer (c);

            for (int i = 0; i < numSamples; ++i)
                samples[i] *= startGain + (float) i * step;
        }
    }

    // Only the effect's own output is guarded. A non-finite sample becomes 0, and one past ±2.0
    // (about +6 dBFS) is clamped, and either raises the notice that the message thread logs.
    if (processed && buffer.getNumChannels() > 0)
    {
        const auto count = std::min (buffer.getNumSamples(), numSamples);
        bool clamped = false;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* samples = buffer.getWritePointer (c);

            for (int i = 0; i < count; ++i)
            {
                const auto x = samples[i];

                if (! std::isfinite (x))
                {
                    samples[i] = 0.0f;
                    clamped = true;
                }
                else if (x > 2.0f || x < -2.0f)
                {
                    samples[i] = x > 0.0f ? 2.0f : -2.0f;
                    clamped = true;
                }
            }
        }

        if (clamped)
            ceilingNotice = true;
    }

    // Published for the message thread through atomics; when matching is inactive, the state reads
    // Off whatever phase the measurement is in.
    publishedState = active ? matchPhase : (int) Off;
    publishedTrimDb = zorbel::match::readingDb (smoothedGain, 0.0001f);
    publishedInputDb = zorbel::match::readingDb (inPeakMax, 0.00001f);
    publishedOutputDb = zorbel::match::readingDb (outPeakMax, 0.00001f);
}

//==============================================================================
void ZorbelProcessor::noteChainAdjusted()
{
    if (! matchEnabled.load())
        return;

    const auto now = juce::Time::getMillisecondCounter();
    lastAdjustMs = now;

    // Only the first call of a burst stamps its start and asks for the settle timer; later calls
    // just push lastAdjustMs forward.
    if (adjusting.exchange (true))
        return;

    burstStartMs = now;
    timerStartRequested = true;
    triggerAsyncUpdate();
}

bool ZorbelProcessor::isAdjustment (juce::AudioProcessor* effect, int parameterIndex) const
{
    // What the effect reports while it is being installed (taking a restored state, being
    // prepared) is its own doing, not the user's.
    if (installationsSettling.load() > 0)
        return false;

    // Meters and the like arrive as parameters the host may not automate (VST3's read-only
    // flag): they move by themselves, many times a second.
    if (effect != nullptr && parameterIndex >= 0)
        if (auto* parameter = effect->getParameters()[parameterIndex])
            return parameter->isAutomatable();

    // A null effect, a negative index or an index with no parameter counts as an adjustment.
    return true;
}

void ZorbelProcessor::audioProcessorParameterChanged (juce::AudioProcessor* effect, int index, float)
{
    if (isAdjustment (effect, index))
        noteChainAdjusted();
}

void ZorbelProcessor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* effect, int index)
{
    if (isAdjustment (effect, index))
        noteChainAdjusted();
}

void ZorbelProcessor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* effect, int index)
{
    if (isAdjustment (effect, index))
        noteChainAdjusted();
}

void ZorbelProcessor::NoticePoller::timerCallback()
{
    // Runs on the message thread and drains the flags that the audio thread raised.
    processor.handleMatchNotices();
    processor.handleEffectNotices();
}

void ZorbelProcessor::handleMatchNotices()
{
    if (heldNotice.exchange (false))
        zorbelLog ("match: input " + juce::String (publishedInputDb.load(), 1)
                   + " dBFS, plug-in " + juce::String (publishedOutputDb.load(), 1)
                   + " dBFS -> holding trim " + juce::String (publishedTrimDb.load(), 1) + " dB");

    // The name is read under callbackLock because the installation replaces hostedDescription
    // under that lock.
    const auto hostedName = [this]
    {
        const juce::ScopedLock sl (callbackLock);
        return hostedDescription.name;
    };

    if (nonFiniteNotice.exchange (false))
        zorbelLog ("match: " + quoted (hostedName()) + " returned a non-finite sample - block dropped, input passed through");

    if (ceilingNotice.exchange (false))
        zorbelLog ("match: " + quoted (hostedName()) + " ran past the output ceiling - clamped to +6 dBFS");
}

void ZorbelProcessor::timerCallback()
{
    if (! adjusting.load())
    {
        stopTimer();
        return;
    }

    const auto now = juce::Time::getMillisecondCounter();
    const auto sinceStart = now - burstStartMs.load();
    const auto sinceLast = now - lastAdjustMs.load();

    // The timer waits for settleMs of quiet, but no longer than settleCapMs from the burst's
    // start. With 3000 and 12000, a control moved every second still re-measures 12 s after the
    // burst began.
    if (sinceLast < (juce::uint32) matchSettings.settleMs && sinceStart < (juce::uint32) matchSettings.settleCapMs)
        return;

    stopTimer();
    adjusting = false;

    if (matchEnabled.load())
    {
        const auto detail = sinceLast < (juce::uint32) matchSettings.settleMs
                              ? "still reporting after " + juce::String (sinceStart) + "ms"
                              : "settled after " + juce::String (sinceLast) + "ms";

        zorbelLog ("match: the plug-in was adjusted (" + detail + ") - measuring it again");
        // The re-measure keeps the held trim in place while it runs and does not fade.
        armMatch (false, false);
        sendChangeMessage();
    }
}

void ZorbelProcessor::setMatchEnabled (bool on)
{
    // Setting the current value again does nothing, so a repeated "on" does not restart a
    // measurement.
    if (matchEnabled.exchange (on) == on)
        return;

    zorbelLog (juce::String ("match: switched ") + (on ? "on" : "off"));

    // Switching on restarts from unity, because a trim held before matching was switched off may
    // no longer fit.
    if (on)
        armMatch (true, false);
}

void ZorbelProcessor::recalibrateMatch()
{
    zorbelLog ("match: measuring the plug-in again on request");
    // Clearing adjusting makes the settle timer stop on its next tick, without arming a second
    // measurement.
    adjusting = false;
    armMatch (false, false);
    sendChangeMessage();
}

MatchInfo ZorbelProcessor::getMatchInfo() const
{
    MatchInfo info;
    info.enabled = matchEnabled.load();
    info.state = publishedState.load();
    info.trimDb = publishedTrimDb.load();
    info.inputDb = publishedInputDb.load();
    info.outputDb = publishedOutputDb.load();
    // A settle still under way is reported only while matching is on.
    info.settling = info.enabled && adjusting.load();
    return info;
}
