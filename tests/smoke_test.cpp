/*
 * Builds the processor through the plug-in's factory function and checks its name and single
 * program.
 */
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "support/TestSupport.h"

TEST (Smoke, ProcessorNameAndPrograms)
{
    // Declared before the processor, so JUCE stays initialised until the processor is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    EXPECT_EQ (p->getName(), "Zorbel");
    EXPECT_EQ (p->getNumPrograms(), 1);
}
