// The hosted effect's controls, shown in place of an editor of its own.
#pragma once

#include "processor/HostedEditors.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace zorbel
{
/** A row per parameter of the effect: its name, a slider and its value as the effect writes it,
    which can be typed over (double-click). Made here rather than taken from JUCE so that every
    call it makes into the effect goes through the editor's guard: the value texts it reads
    (getParamStringByValue), a typed text read back (getParamValueByString) and the values it
    writes (setParamNormalized). Once the guard has failed it calls nothing more.

    Everything runs on the message thread but for the parameters' value listeners, which may be
    called on any thread and only set each row's atomic `changed`. */
class HostedControls final : public juce::AudioProcessorEditor,
                             private juce::Timer
{
public:
    HostedControls (juce::AudioPluginInstance& effect, std::shared_ptr<HostedEditorGuard> guard);
    ~HostedControls() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int rowHeight = 32, width = 400, maxHeight = 400;

private:
    class Row;

    /** Shows the values that changed since the last tick. */
    void timerCallback() override;

    const std::shared_ptr<HostedEditorGuard> guard;
    juce::Component rowHolder;
    std::vector<std::unique_ptr<Row>> rows;
    juce::Viewport viewport; // goes first, before what it shows

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostedControls)
};
} // namespace zorbel
