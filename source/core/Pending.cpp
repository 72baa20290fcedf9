// Operations whose full behaviour lands with later work: kept minimal so the processor
// builds and passes audio through meanwhile.
#include "core/PluginProcessor.h"

void ZorbelProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const juce::ScopedLock sl (callbackLock);
    currentSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    currentBlockSize = std::max (1, maximumBlockSize);
    prepared = true;
}

void ZorbelProcessor::releaseResources()
{
    const juce::ScopedLock sl (callbackLock);
    prepared = false;
}

void ZorbelProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
void ZorbelProcessor::getStateInformation (juce::MemoryBlock&) {}
void ZorbelProcessor::setStateInformation (const void*, int) {}
void ZorbelProcessor::ensureInitialPlugin() {}
void ZorbelProcessor::requestRandomize() {}
MatchInfo ZorbelProcessor::getMatchInfo() const { return {}; }
void ZorbelProcessor::setMatchEnabled (bool) {}
void ZorbelProcessor::recalibrateMatch() {}
BandInfo ZorbelProcessor::getBandInfo() const { return {}; }
void ZorbelProcessor::setBands (float, float, int, int) {}
void ZorbelProcessor::setSoloBand (int) {}
void ZorbelProcessor::handleAsyncUpdate() {}
void ZorbelProcessor::timerCallback() {}
void ZorbelProcessor::audioProcessorParameterChanged (juce::AudioProcessor*, int, float) {}
void ZorbelProcessor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) {}
void ZorbelProcessor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) {}
void ZorbelProcessor::audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) {}
void ZorbelProcessor::beginPluginLoadAfterMinimumSpin (const juce::PluginDescription&, int) {}
void ZorbelProcessor::beginPluginLoad (const juce::PluginDescription&, juce::MemoryBlock, bool, int) {}
void ZorbelProcessor::installHostedPlugin (std::unique_ptr<juce::AudioPluginInstance>, const juce::PluginDescription&, juce::MemoryBlock, bool, int) {}
void ZorbelProcessor::beginRandomScan (int) {}
void ZorbelProcessor::schedulePrefetchAfterSettle() {}
void ZorbelProcessor::runPrefetch() {}
int ZorbelProcessor::bandingChannels() const { return 1; }
bool ZorbelProcessor::needsSplitter() const { return false; }
void ZorbelProcessor::resizeBanding() {}
void ZorbelProcessor::clampSplitterFrequencies() {}
void ZorbelProcessor::updateLatencyFromHostedPlugin() {}
void ZorbelProcessor::applyMatch (juce::AudioBuffer<float>&, float, int, bool) {}
void ZorbelProcessor::armMatch (bool, bool) {}
void ZorbelProcessor::noteChainAdjusted() {}
void ZorbelProcessor::readMatchSettings() {}
void ZorbelProcessor::handleMatchNotices() {}
