#include "web/WebEditor.h"

ZorbelWebEditor::ZorbelWebEditor (ZorbelProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (900, 600);
    processor.addChangeListener (this);
    processor.ensureInitialPlugin();
}

ZorbelWebEditor::~ZorbelWebEditor()
{
    processor.removeChangeListener (this);
}

void ZorbelWebEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::darkslategrey);
    const auto state = processor.getDisplayState();
    g.setColour (juce::Colours::white);
    g.drawFittedText (state.title + "\n" + state.detail, getLocalBounds().reduced (20), juce::Justification::centred, 4);
}

void ZorbelWebEditor::resized() {}

void ZorbelWebEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}
