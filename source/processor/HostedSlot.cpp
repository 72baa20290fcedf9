#include "processor/HostedSlot.h"

#include "base/ExceptionText.h"
#include "base/Log.h"
#include "processor/EffectMessageThreads.h"
#include "processor/EmbeddedWindows.h"
#include "processor/HostedBuses.h"

#include <cstring>

namespace zorbel
{
namespace
{
void releaseGuarded (juce::AudioPluginInstance& effect, const juce::String& name)
{
    try
    {
        effect.releaseResources();
    }
    catch (...)
    {
        zorbelLog ("release: " + quoted (name) + " threw while it was released" + dash() + describeCurrentException());
    }
}
} // namespace

HostedSlot::~HostedSlot()
{
    // The owner takes the effect out before it goes; one left here goes the same way.
    if (effect != nullptr)
        letGo (takeOut(), description.name, false);
}

int HostedSlot::getWidestChannels() const noexcept
{
    if (effect == nullptr)
        return 1;

    return std::max ({ 1, effect->getTotalNumInputChannels(), effect->getTotalNumOutputChannels() });
}

void HostedSlot::sizeBuffer (int blockSize)
{
    const auto channels = getWidestChannels();
    const auto samples = std::max (1, blockSize);

    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
        buffer.setSize (channels, samples);
}

void HostedSlot::prepare (double sampleRate, int blockSize, const juce::AudioChannelSet& layout,
                          juce::AudioPlayHead* playHead, bool nonRealtime)
{
    if (effect == nullptr)
        return;

    if (! stopped)
    {
        try
        {
            configureHostedAudioBuses (*effect, layout);
            effect->setPlayHead (playHead);
            effect->setNonRealtime (nonRealtime);
            effect->prepareToPlay (sampleRate, blockSize);
        }
        catch (const std::exception& e)
        {
            stop (e.what());
        }
        catch (...)
        {
            stop (nullptr);
        }
    }

    latencySamples = effect->getLatencySamples();
    sizeBuffer (blockSize);
}

void HostedSlot::release()
{
    if (effect != nullptr)
        releaseGuarded (*effect, description.name);

    if (buffer.getNumChannels() > 0 || buffer.getNumSamples() > 0)
        buffer.setSize (0, 0);
}

std::unique_ptr<juce::AudioPluginInstance> HostedSlot::swap (std::unique_ptr<juce::AudioPluginInstance> next,
                                                             const juce::PluginDescription& nextDescription,
                                                             int blockSize)
{
    if (effect == nullptr && next != nullptr)
        effectMessageThreads::countHostedEffects (+1);

    auto previous = std::exchange (effect, std::move (next));
    description = nextDescription;
    stopped = false;
    latencySamples = effect != nullptr ? effect->getLatencySamples() : 0;

    sizeBuffer (blockSize);
    buffer.clear();
    return previous;
}

std::unique_ptr<juce::AudioPluginInstance> HostedSlot::takeOut()
{
    if (effect != nullptr)
        effectMessageThreads::countHostedEffects (-1);

    stopped = false;
    latencySamples = 0;

    if (buffer.getNumChannels() > 0 || buffer.getNumSamples() > 0)
        buffer.setSize (0, 0);

    return std::move (effect);
}

void HostedSlot::letGo (std::unique_ptr<juce::AudioPluginInstance> gone, const juce::String& name, bool wasPrepared)
{
    if (gone == nullptr)
        return;

    // The host may let Zorbel go from a thread that the effect's JUCE does not take for its
    // message thread, while Zorbel's own message thread is held.
    effectMessageThreads::serveHere();

    if (wasPrepared)
        releaseGuarded (*gone, name);

    // After any editor of it that is still waiting to be deleted.
    deleteAfterEmbeddings (std::move (gone));
}

//==============================================================================
HostedSlot::Outcome HostedSlot::play (const juce::AudioBuffer<float>& input, int n, juce::MidiBuffer& midi,
                                      juce::AudioPlayHead* playHead) noexcept
{
    const auto ins = effect->getTotalNumInputChannels();
    const auto outs = effect->getTotalNumOutputChannels();

    buffer.clear();

    for (int c = 0; c < std::min (input.getNumChannels(), ins); ++c)
        buffer.copyFrom (c, 0, input, c, 0, n);

    // The effect sees exactly the host's n samples: a view onto the buffer's channels, so a
    // short block does not run the effect's clock ahead with trailing silence.
    juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);

    // Costs nothing while the effect does not throw (the unwinder's tables are only read when
    // it does).
    try
    {
        effect->setPlayHead (playHead);
        effect->processBlock (block, midi);
    }
    catch (const std::exception& e)
    {
        stop (e.what());
        return Outcome::threw;
    }
    catch (...)
    {
        stop (nullptr);
        return Outcome::threw;
    }

    outputChannels = std::max (0, std::min (buffer.getNumChannels(), outs));

    for (int c = 0; c < outputChannels; ++c)
    {
        const auto* samples = buffer.getReadPointer (c);

        for (int i = 0; i < n; ++i)
            if (! std::isfinite (samples[i]))
                return Outcome::nonFinite;
    }

    return Outcome::played;
}

void HostedSlot::writeOutput (juce::AudioBuffer<float>& output, int channels, int n) const noexcept
{
    output.clear();

    for (int c = 0; c < channels; ++c)
        output.copyFrom (c, 0, buffer, c, 0, n);

    if (channels == 1 && output.getNumChannels() > 1)
        output.copyFrom (1, 0, output, 0, 0, n);
}

void HostedSlot::stop (const char* what) noexcept
{
    stopped = true;

    // One notice at a time: the text is written only while the message thread is not reading it.
    if (! stopNotice.load (std::memory_order_acquire))
    {
        std::strncpy (stopText, what != nullptr ? what : "", sizeof (stopText) - 1);
        stopText[sizeof (stopText) - 1] = 0;
        stopNotice.store (true, std::memory_order_release);
    }
}

std::optional<juce::String> HostedSlot::takeStopReason()
{
    if (! stopNotice.load (std::memory_order_acquire))
        return std::nullopt;

    auto reason = describeThrownText (stopText);
    stopNotice.store (false, std::memory_order_release);
    return reason;
}
} // namespace zorbel
