/*
 * Reads the match's settings from environment variables, clamped to fixed ranges, and runs the
 * level match on top of them. Callers on any thread (setEnabled, restore, recalibrate, restart)
 * leave a request in armFlags. Once per audio block, apply takes that request, steps the phase
 * through Waiting, Measuring and Held, ramps the trim onto the block, and publishes its readings
 * through atomics. Adjustment reports reach noteAdjusted, which starts a 150 ms timer on the
 * message thread through the async updater; the timer re-arms once the reports stop for settleMs
 * or run past settleCapMs. Notices raised on the audio thread are logged later by logNotices on
 * the message thread.
 */
#include "processor/LevelMatcher.h"

#include "base/Log.h"

namespace zorbel::match
{
Settings readSettings (const std::function<juce::String (const char*, const juce::String&)>& lookup)
{
    Settings s;

    // ZORBEL_PEAK_MATCH is only the fallback of ZORBEL_MATCH, so ZORBEL_MATCH wins when both are
    // set, and "1" applies when neither is set; any value but "0" switches the match on.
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

    // The value is converted from milliseconds to seconds, then clamped to 0.1–30 s: 1500 becomes
    // 1.5 s, and 50 or a non-numeric value becomes 0.1 s.
    auto window = number ("ZORBEL_MATCH_WINDOW_MS", "1500") * 0.001;
    window = window > 30.0 ? 30.0 : window;
    s.windowSeconds = window < 0.1 ? 0.1 : window;

    s.fadeMs = juce::jlimit (0.0, 5000.0, number ("ZORBEL_MATCH_FADE_MS", "300"));
    // Each bound is clamped in dB and then made a linear gain: -60 dB gives 0.001, -24 dB about
    // 0.063 and +24 dB about 15.85.
    s.floorGain = asGain (juce::jlimit (-120.0, -20.0, number ("ZORBEL_MATCH_FLOOR_DB", "-60")));
    s.minGain = asGain (juce::jlimit (-60.0, 0.0, number ("ZORBEL_MATCH_MIN_DB", "-24")));
    s.maxGain = asGain (juce::jlimit (0.0, 60.0, number ("ZORBEL_MATCH_MAX_DB", "24")));

    s.settleMs = std::max (200, std::min (60000, lookup ("ZORBEL_MATCH_SETTLE_MS", "3000").getIntValue()));
    // The cap is never below the settle time: a settle time of 20000 with a cap of 12000 gives a
    // cap of 20000.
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

namespace zorbel
{
LevelMatcher::LevelMatcher (std::function<void()> changed)
    : onChanged (std::move (changed)),
      settings (match::readSettingsFromEnvironment()),
      matchEnabled (settings.enabled)
{
}

LevelMatcher::~LevelMatcher()
{
    stopTimer();
    cancelPendingUpdate();
}

void LevelMatcher::setEnabled (bool on)
{
    // exchange returns the old value, so setting the switch to what it already is neither logs nor
    // re-arms.
    if (matchEnabled.exchange (on) == on)
        return;

    zorbelLog (juce::String ("match: switched ") + (on ? "on" : "off"));

    if (on)
        arm (true, false);
}

void LevelMatcher::restore (bool on) noexcept
{
    matchEnabled = on;
    // 7 sets all three arm bits (measure, reset to unity, fade in), the same as arm (true, true).
    armFlags = 7;
}

void LevelMatcher::recalibrate()
{
    zorbelLog ("match: measuring the plug-in again on request");
    // Clearing adjusting makes a running settle timer stop on its next tick instead of arming a
    // second time.
    adjusting = false;
    arm (false, false);
    onChanged();
}

void LevelMatcher::arm (bool reset, bool fadeIn) noexcept
{
    // Bit 1 (always set, so the flags are never zero) asks for a new measurement, bit 2 for a
    // start from unity, bit 4 for a fade-in. For example arm (true, false) stores 3 and arm
    // (false, true) stores 5. A later request overwrites an earlier one that has not been taken
    // yet.
    armFlags = (fadeIn ? 4 : 0) + (reset ? 3 : 1);
}

void LevelMatcher::restart() noexcept
{
    adjusting = false;
    arm (true, true);
}

MatchInfo LevelMatcher::getInfo() const
{
    MatchInfo info;
    info.enabled = matchEnabled.load();
    info.state = publishedState.load();
    info.trimDb = publishedTrimDb.load();
    info.inputDb = publishedInputDb.load();
    info.outputDb = publishedOutputDb.load();
    info.settling = info.enabled && adjusting.load();
    return info;
}

//==============================================================================
void LevelMatcher::noteAdjusted()
{
    if (! matchEnabled.load())
        return;

    const auto now = juce::Time::getMillisecondCounter();
    // Each report moves lastAdjustMs forward, so settling is measured from the latest report.
    lastAdjustMs = now;

    // Only the first report of a burst records its start and asks for the timer; later reports
    // just extend the wait.
    if (adjusting.exchange (true))
        return;

    burstStartMs = now;
    timerStartRequested = true;
    triggerAsyncUpdate();
}

bool LevelMatcher::isAdjustment (juce::AudioProcessor* effect, int parameterIndex) const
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

    return true;
}

void LevelMatcher::handleAsyncUpdate()
{
    // The request is cleared even while the timer runs, so a burst of triggers starts the timer at
    // most once.
    if (timerStartRequested.exchange (false) && ! isTimerRunning())
    {
        startTimer (150);
        onChanged();
    }
}

void LevelMatcher::timerCallback()
{
    if (! adjusting.load())
    {
        stopTimer();
        return;
    }

    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction stays correct when the millisecond counter wraps.
    const auto sinceStart = now - burstStartMs.load();
    const auto sinceLast = now - lastAdjustMs.load();

    // Waiting continues while the last report is younger than settleMs and the burst is younger
    // than the cap. With 3000/12000, a control moved every second is measured again 12 s after its
    // first move.
    if (sinceLast < (juce::uint32) settings.settleMs && sinceStart < (juce::uint32) settings.settleCapMs)
        return;

    stopTimer();
    adjusting = false;

    if (matchEnabled.load())
    {
        const auto detail = sinceLast < (juce::uint32) settings.settleMs
                              ? "still reporting after " + juce::String (sinceStart) + "ms"
                              : "settled after " + juce::String (sinceLast) + "ms";

        zorbelLog ("match: the plug-in was adjusted (" + detail + ") - measuring it again");
        // The match measures again while keeping the held trim.
        arm (false, false);
        onChanged();
    }
}

void LevelMatcher::logNotices (const std::function<juce::String()>& effectName)
{
    // Each flag is cleared as it is read, so several raises between calls are logged once.
    if (heldNotice.exchange (false))
        zorbelLog ("match: input " + juce::String (publishedInputDb.load(), 1)
                   + " dBFS, plug-in " + juce::String (publishedOutputDb.load(), 1)
                   + " dBFS -> holding trim " + juce::String (publishedTrimDb.load(), 1) + " dB");

    if (nonFiniteNotice.exchange (false))
        zorbelLog ("match: " + quoted (effectName()) + " returned a non-finite sample - block dropped, input passed through");

    if (ceilingNotice.exchange (false))
        zorbelLog ("match: " + quoted (effectName()) + " ran past the output ceiling - clamped to +6 dBFS");
}

//==============================================================================
void LevelMatcher::apply (juce::AudioBuffer<float>& buffer, int numSamples, const Block& block) noexcept
{
    // The fallback rate keeps the window and fade lengths finite when the block reports no rate.
    const auto sr = block.sampleRate > 0.0 ? block.sampleRate : 44100.0;

    takeArmRequest (sr);

    // While off or soloed, smoothedGain snaps to unity and the ramp carries appliedGain back to 1
    // across the block without a step.
    const auto active = matchEnabled.load() && ! block.soloed;
    auto target = 1.0f;

    if (active)
        target = measure (block.inputPeak, buffer.getMagnitude (0, numSamples), numSamples, sr);
    else
        smoothedGain = 1.0f;

    rampGain (buffer, target, numSamples, sr);

    if (block.processed)
        holdUnderCeiling (buffer, numSamples);

    publish (active);
}

void LevelMatcher::takeArmRequest (double sampleRate) noexcept
{
    // The request is taken and cleared in one step, so a request arriving during this block waits
    // for the next one.
    const auto flags = armFlags.exchange (0);

    if (flags == 0)
        return;

    phase = Waiting;
    inPeakMax = outPeakMax = 0.0f;
    measuredSamples = 0.0;
    // Without a reset, the previous trim keeps applying until the new measurement holds.
    keepHeldTrim = (flags & 2) == 0;

    if ((flags & 2) != 0)
        heldGain = smoothedGain = 1.0f;

    if ((flags & 4) != 0)
    {
        // The fade length is in samples: 300 ms at 48 kHz gives 14400. The minimum of 1 keeps
        // rampGain's division valid.
        fadeLength = fadeRemaining = std::max (1, (int) (sampleRate * settings.fadeMs * 0.001));
        appliedGain = 0.0f;
    }
}

float LevelMatcher::measure (float inputPeak, float outputPeak, int numSamples, double sampleRate) noexcept
{
    using match::trimFor;

    // Only input above the floor starts or feeds a measurement; quiet blocks are not counted.
    if (phase == Waiting && inputPeak > settings.floorGain)
    {
        phase = Measuring;
        inPeakMax = outPeakMax = 0.0f;
        measuredSamples = 0.0;
    }

    if (phase == Measuring && inputPeak > settings.floorGain)
    {
        inPeakMax = std::max (inPeakMax, inputPeak);
        outPeakMax = std::max (outPeakMax, outputPeak);
        measuredSamples += numSamples;

        const auto window = sampleRate * settings.windowSeconds;

        // At 1.5 s and 48 kHz, 72000 samples of input above the floor are needed.
        if (measuredSamples >= window)
        {
            std::optional<float> gain;

            // If the effect's output never rises above the floor, measuring goes on until eight
            // windows (12 s by default) and then holds unity.
            if (outPeakMax > settings.floorGain)
                gain = trimFor (inPeakMax, outPeakMax, settings.minGain, settings.maxGain);
            else if (measuredSamples >= window * silentWindows)
                gain = 1.0f;

            if (gain.has_value())
            {
                heldGain = *gain;
                phase = Held;
                keepHeldTrim = false;
                heldNotice = true;
            }
        }
    }

    if (phase == Held || keepHeldTrim)
        return heldGain;

    // While measuring without a kept trim, the trim from the peaks so far applies, so the level
    // follows the measurement as it goes.
    if (inPeakMax > settings.floorGain && outPeakMax > settings.floorGain)
        return trimFor (inPeakMax, outPeakMax, settings.minGain, settings.maxGain);

    return 1.0f;
}

void LevelMatcher::rampGain (juce::AudioBuffer<float>& buffer, float target, int numSamples, double sampleRate) noexcept
{
    // This is a one-pole smoother with a 0.15 s time constant, stepped once per block: 512 samples
    // at 48 kHz give a coefficient of about 0.931.
    const auto coef = (float) std::exp ((double) numSamples / (sampleRate * -0.15));
    smoothedGain = target + (smoothedGain - target) * coef;

    auto fadeFactor = 1.0f;

    if (fadeRemaining >= 1)
    {
        fadeRemaining = std::max (fadeRemaining - numSamples, 0);
        // The fade factor rises linearly from 0 to 1 as fadeRemaining counts down.
        fadeFactor = 1.0f - (float) fadeRemaining / (float) fadeLength;
    }

    const auto newGain = smoothedGain * fadeFactor;
    const auto startGain = appliedGain;
    appliedGain = newGain;

    if (juce::exactlyEqual (startGain, 1.0f) && juce::exactlyEqual (newGain, 1.0f))
        return;

    if (buffer.getNumChannels() < 1 || numSamples < 1 || buffer.hasBeenCleared())
        return;

    // The gain ramps linearly across the block from the previous block's gain, so a change of trim
    // never steps.
    const auto step = (newGain - startGain) / (float) numSamples;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
            samples[i] *= startGain + (float) i * step;
    }
}

void LevelMatcher::holdUnderCeiling (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (buffer.getNumChannels() < 1)
        return;

    // numSamples may be larger than the buffer holds.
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
                // ±2.0 is +6 dBFS.
                samples[i] = x > 0.0f ? 2.0f : -2.0f;
                clamped = true;
            }
        }
    }

    if (clamped)
        ceilingNotice = true;
}

void LevelMatcher::publish (bool active) noexcept
{
    // While inactive, the match reports Off whatever its phase.
    publishedState = active ? phase : (int) Off;
    publishedTrimDb = match::readingDb (smoothedGain, 0.0001f);
    publishedInputDb = match::readingDb (inPeakMax, 0.00001f);
    publishedOutputDb = match::readingDb (outPeakMax, 0.00001f);
}
} // namespace zorbel
