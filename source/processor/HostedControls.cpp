/*
 * Shows one row per parameter of a hosted effect in a scrolling list. A row's slider and typed
 * text write values through the shared guard. Parameter listeners, called on any thread, only flag
 * their row. The editor's 100 ms timer redraws the flagged rows on the message thread. Once the
 * guard has failed, the timer stops and no row calls into the effect again.
 */
#include "processor/HostedControls.h"

namespace zorbel
{
/** One parameter: its name, a slider and its value text. */
class HostedControls::Row final : public juce::Component,
                                  private juce::AudioProcessorParameter::Listener
{
public:
    Row (juce::AudioProcessorParameter& p, HostedEditorGuard& g) : parameter (p), guard (g)
    {
        name.setText (parameter.getName (64), juce::dontSendNotification);
        name.setMinimumHorizontalScale (0.6f);
        addAndMakeVisible (name);

        const auto steps = parameter.getNumSteps();
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        // A discrete parameter snaps to its steps in the normalised range: with 5 steps the
        // interval is 1/4, so the slider takes 0, 0.25, 0.5, 0.75 and 1; one step, or a continuous
        // parameter, moves freely.
        slider.setRange (0.0, 1.0, parameter.isDiscrete() && steps > 1 ? 1.0 / (steps - 1) : 0.0);
        slider.setValue (parameter.getValue(), juce::dontSendNotification);
        slider.onDragStart = [this] { guard.call ("its controls set a value", [this] { parameter.beginChangeGesture(); }); };
        slider.onDragEnd = [this] { guard.call ("its controls set a value", [this] { parameter.endChangeGesture(); }); };
        // refresh moves the slider without notification, so only the user's moves reach this point
        // and nothing the effect reports is written back to it.
        slider.onValueChange = [this] { write ((float) slider.getValue()); };
        addAndMakeVisible (slider);

        // Edited on double-click only; losing focus keeps what was typed rather than discarding
        // it.
        value.setEditable (false, true, false);
        value.setJustificationType (juce::Justification::centredRight);
        value.setMinimumHorizontalScale (0.6f);
        value.onTextChange = [this] { typed (value.getText()); };
        addAndMakeVisible (value);

        parameter.addListener (this);
        refresh();
    }

    ~Row() override
    {
        parameter.removeListener (this);
    }

    void resized() override
    {
        auto area = getLocalBounds().reduced (6, 4);
        name.setBounds (area.removeFromLeft (area.getWidth() * 35 / 100));
        value.setBounds (area.removeFromRight (96));
        slider.setBounds (area);
    }

    /** Message thread. */
    void refreshIfChanged()
    {
        // The && keeps the flag set while the text is being typed in, so the typing is not
        // overwritten and the change is still shown once editing ends.
        if (! value.isBeingEdited() && changed.exchange (false))
            refresh();
    }

private:
    void refresh()
    {
        slider.setValue (parameter.getValue(), juce::dontSendNotification);

        juce::String text;

        // When reading the text throws, the label keeps its old text and the guard has failed.
        if (guard.call ("its controls showed a value", [&] { text = parameter.getCurrentValueAsText(); }))
        {
            const auto unit = parameter.getLabel();
            // For example, text "-6.0" with unit "dB" shows as "-6.0 dB".
            value.setText (unit.isNotEmpty() ? text + " " + unit : text, juce::dontSendNotification);
        }
    }

    void write (float newValue)
    {
        guard.call ("its controls set a value", [&] { parameter.setValueNotifyingHost (newValue); });
    }

    void typed (const juce::String& text)
    {
        float newValue = 0.0f;

        // A typed value is written only when the effect could read it, as a gesture of its own.
        if (guard.call ("its controls read a typed value", [&] { newValue = parameter.getValueForText (text); }))
        {
            guard.call ("its controls set a value", [&]
            {
                parameter.beginChangeGesture();
                parameter.setValueNotifyingHost (newValue);
                parameter.endChangeGesture();
            });
        }

        // What the effect made of it, in its own words.
        changed = true;
    }

    // Any thread.
    void parameterValueChanged (int, float) override   { changed = true; }
    void parameterGestureChanged (int, bool) override  {}

    juce::AudioProcessorParameter& parameter;
    HostedEditorGuard& guard;
    juce::Label name, value;
    juce::Slider slider;
    std::atomic<bool> changed { false };

    JUCE_DECLARE_NON_COPYABLE (Row)
};

//==============================================================================
HostedControls::HostedControls (juce::AudioPluginInstance& effect, std::shared_ptr<HostedEditorGuard> guardToUse)
    : juce::AudioProcessorEditor (effect), guard (std::move (guardToUse))
{
    for (auto* parameter : effect.getParameters())
    {
        rows.push_back (std::make_unique<Row> (*parameter, *guard));
        rowHolder.addAndMakeVisible (*rows.back());
    }

    // At least one row high, so an effect without parameters still gets a visible editor: 0
    // parameters give 32 px, and 20 give 640 px of rows shown in a 400 px window that scrolls.
    const auto contentHeight = std::max (rowHeight, (int) rows.size() * rowHeight);
    rowHolder.setSize (width, contentHeight);
    // Not owned by the viewport: rowHolder is a member and is deleted with the editor.
    viewport.setViewedComponent (&rowHolder, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    setSize (width, std::min (contentHeight, maxHeight));

    // As often as JUCE's own controls look.
    startTimer (100);
}

HostedControls::~HostedControls()
{
    stopTimer();
}

void HostedControls::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void HostedControls::resized()
{
    viewport.setBounds (getLocalBounds());
    // Rows shrink to the width left beside the vertical scroll bar when it shows.
    rowHolder.setSize (viewport.getMaximumVisibleWidth(), rowHolder.getHeight());

    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, (int) i * rowHeight, rowHolder.getWidth(), rowHeight);
}

void HostedControls::timerCallback()
{
    // A failed guard would refuse every call anyway, so the ticks stop.
    if (guard->hasFailed())
    {
        stopTimer();
        return;
    }

    for (auto& row : rows)
        row->refreshIfChanged();
}
} // namespace zorbel
