// Helper commands that run a whole processor, or the catalogue's shared files, in a process of
// their own: for a bundle that may take its host down while it loads, for text that may
// overflow a parser's stack, and for several processes working on the same files at once.
#include "helper/HelperCommands.h"

#include "catalogue/CatalogueState.h"
#include "processor/PluginProcessor.h"

#include <iostream>

namespace
{
void printDisplay (const ZorbelProcessor& processor)
{
    const auto state = processor.getDisplayState();
    std::cout << "phase=" << (int) state.phase << "\n"
              << "title=" << state.title << "\n"
              << "detail=" << state.detail << "\n"
              << "plugin=" << state.pluginName << std::endl;
}

void pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

std::unique_ptr<ZorbelProcessor> makeProcessor()
{
    setenv ("ZORBEL_MIN_SPIN_MS", "0", 0);
    setenv ("ZORBEL_PREFETCH", "0", 0);
    return std::unique_ptr<ZorbelProcessor> (dynamic_cast<ZorbelProcessor*> (createPluginFilter()));
}

/** Rolls once and reports how the roll ended. */
void roll()
{
    auto processor = makeProcessor();
    processor->requestRandomize();
    pumpUntil ([&] { const auto phase = processor->getDisplayState().phase;
                     return phase == ZorbelProcessor::Ready || phase == ZorbelProcessor::Error; }, 30000);
    printDisplay (*processor);
}

/** Hands the file's bytes to the processor as a host's saved state and reports the outcome. */
void restore (const juce::File& stateFile)
{
    juce::MemoryBlock state;
    stateFile.loadFileAsData (state);

    auto processor = makeProcessor();
    processor->setStateInformation (state.getData(), (int) state.getSize());
    std::cout << "restoring=" << (processor->isBusy() ? 1 : 0) << std::endl;

    pumpUntil ([&] { return ! processor->isBusy(); }, 30000);
    printDisplay (*processor);
}

/** Holds a marker line for the bundle until the release file appears. */
void holdMarker (const juce::String& bundle, const juce::File& release)
{
    const zorbel::InFlightMarker marker (bundle);
    std::cout << "holding" << std::endl;

    for (int i = 0; i < 6000 && ! release.exists(); ++i)
        juce::Thread::sleep (10);
}

/** Leaves a marker line of a process that is gone for each bundle, one at a time, and strikes
    it at once: many read-modify-writes of the shared files in a row. */
void strikeMany (const juce::String& prefix, int count)
{
    // No Linux process ever has this id (it is above the largest a kernel hands out).
    const zorbel::ProcessStamp gone { 4194304, 1 };

    for (int i = 0; i < count; ++i)
    {
        zorbel::noteInFlight (prefix + juce::String (i) + ".vst3", gone);
        zorbel::strikeLeftoverMarkers();
    }
}
/** Marks and clears a marker line of this process for each bundle, one at a time, as loads
    do: many read-modify-writes of the marker file in a row. */
void markAndClear (const juce::String& prefix, int count)
{
    for (int i = 0; i < count; ++i)
        const zorbel::InFlightMarker marker (prefix + juce::String (i) + ".vst3");
}
} // namespace

bool runProcessorCommand (const juce::String& command, const juce::StringArray& arguments, int& exitCode)
{
    exitCode = 0;

    if (command == "roll")
        roll();
    else if (command == "restore" && arguments.size() == 1)
        restore (juce::File (arguments[0]));
    else if (command == "history")
    {
        // Read before anything is printed: the read may log a line of its own.
        const auto plugins = zorbel::currentRollHistory().plugins.size();
        std::cout << "plugins=" << plugins << std::endl;
    }
    else if (command == "hold-marker" && arguments.size() == 2)
        holdMarker (arguments[0], juce::File (arguments[1]));
    else if (command == "strike-many" && arguments.size() == 2)
        strikeMany (arguments[0], arguments[1].getIntValue());
    else if (command == "mark-and-clear" && arguments.size() == 2)
        markAndClear (arguments[0], arguments[1].getIntValue());
    else
        return false;

    return true;
}
