#include "editor/PluginEditor.h"

ZorbelEditor::ZorbelEditor (ZorbelProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (900, 600);
    processor.addChangeListener (this);
    processor.ensureInitialPlugin();
}

ZorbelEditor::~ZorbelEditor()
{
    processor.removeChangeListener (this);
}

void ZorbelEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const auto state = processor.getDisplayState();
    g.setColour (juce::Colours::white);
    g.drawFittedText (state.title + "\n" + state.detail, getLocalBounds().reduced (20), juce::Justification::centred, 4);
}

void ZorbelEditor::resized() {}

void ZorbelEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}
