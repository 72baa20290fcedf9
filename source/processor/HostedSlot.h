// The hosted effect's place in the audio path: the instance, its buses and buffer, its
// preparation and release, and every audio call into it made under a guard.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>

namespace zorbel
{
/** Holds the hosted effect for the processor. An effect may throw from any call: one that
    throws while it is prepared or playing is stopped, called no more, and its blocks pass dry
    (the owner's fallback) until another effect takes its place.

    Threads and guards: the owner keeps the slot under two locks of its own. Putting an effect
    in or taking it out (swap, takeOut) holds both; prepare, release and play run under the
    audio thread's lock (the owner's callbackLock; the host's preparation holds it, the audio
    thread only tries it); get and getDescription need either. The stop notice is the one thing
    that crosses threads without them: the audio side raises it with its text, the message
    thread takes it (takeStopReason). */
class HostedSlot
{
public:
    HostedSlot() = default;
    ~HostedSlot();

    juce::AudioPluginInstance* get() const noexcept       { return effect.get(); }
    const juce::PluginDescription& getDescription() const { return description; }

    /** The effect's latency as it was when it was last prepared or put in, or last reported. */
    int getLatency() const noexcept                       { return latencySamples; }

    /** The effect reported a new latency. Under the owner's callbackLock. */
    void setLatency (int samples) noexcept                { latencySamples = samples; }

    /** The most channels the effect has on either side (at least 1); 1 when the slot is empty. */
    int getWidestChannels() const noexcept;

    /** Prepares the effect for the host's audio: its buses follow the host's layout, then its
        prepareToPlay, under a guard (a throw stops it). Sizes the buffer. */
    void prepare (double sampleRate, int blockSize, const juce::AudioChannelSet& layout,
                  juce::AudioPlayHead* playHead, bool nonRealtime);

    /** The effect's releaseResources (a throw is logged), and the buffer freed. */
    void release();

    /** Puts a prepared effect in and hands back the one it replaces, for the caller to let go
        (letGo) once the locks are open. The buffer is sized for `blockSize`. */
    std::unique_ptr<juce::AudioPluginInstance> swap (std::unique_ptr<juce::AudioPluginInstance> next,
                                                     const juce::PluginDescription& nextDescription,
                                                     int blockSize);

    /** Takes the effect out, leaving the slot empty, for the caller to let go. */
    std::unique_ptr<juce::AudioPluginInstance> takeOut();

    /** Lets an effect that left the slot go on the calling thread: released (if it was prepared;
        a throw is logged) and deleted after any of its editors still waiting to be deleted.
        Holds none of the owner's locks: the audio plays on meanwhile. Message side. */
    static void letGo (std::unique_ptr<juce::AudioPluginInstance> gone, const juce::String& name, bool wasPrepared);

    //==============================================================================
    // Audio thread, under the owner's callbackLock

    /** Whether a block of n samples can go through the effect. */
    bool canPlay (int n) const noexcept
    {
        return effect != nullptr && ! stopped && n <= buffer.getNumSamples();
    }

    enum class Outcome
    {
        played,     // getOutput holds the effect's output
        threw,      // the effect threw, which stopped it
        nonFinite   // the effect wrote a sample that is not a number
    };

    /** Runs the first channels of `input` through the effect, n samples. */
    Outcome play (const juce::AudioBuffer<float>& input, int n, juce::MidiBuffer& midi,
                  juce::AudioPlayHead* playHead) noexcept;

    const juce::AudioBuffer<float>& getOutput() const noexcept   { return buffer; }

    /** Channels of the last output that the effect wrote. */
    int getOutputChannels() const noexcept                        { return outputChannels; }

    /** Writes the effect's output (`channels` of it, a mono one on both sides) over `output`. */
    void writeOutput (juce::AudioBuffer<float>& output, int channels, int n) const noexcept;

    //==============================================================================
    /** Why the effect was stopped, once, on the message thread: what it threw (empty when it
        threw no std::exception). Nothing while it has not been stopped since last asked. */
    std::optional<juce::String> takeStopReason();

private:
    void stop (const char* what) noexcept;
    void sizeBuffer (int blockSize);

    std::unique_ptr<juce::AudioPluginInstance> effect;
    juce::PluginDescription description;
    juce::AudioBuffer<float> buffer;
    int latencySamples = 0;
    int outputChannels = 0;
    bool stopped = false;

    // Raised (on the audio thread too) only while clear, after stopText is written; the message
    // thread reads the text, then clears it.
    std::atomic<bool> stopNotice { false };
    char stopText[256] = {};

    JUCE_DECLARE_NON_COPYABLE (HostedSlot)
};
} // namespace zorbel
