#pragma once

#include "core/PluginProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

/** The default editor: a web page around the hosted effect's own editor. */
class ZorbelWebEditor : public juce::AudioProcessorEditor,
                        private juce::ChangeListener
{
public:
    explicit ZorbelWebEditor (ZorbelProcessor&);
    ~ZorbelWebEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    ZorbelProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZorbelWebEditor)
};
