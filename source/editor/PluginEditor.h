#pragma once

#include "core/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The painted native window. */
class ZorbelEditor : public juce::AudioProcessorEditor,
                     private juce::ChangeListener
{
public:
    explicit ZorbelEditor (ZorbelProcessor&);
    ~ZorbelEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    ZorbelProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZorbelEditor)
};
