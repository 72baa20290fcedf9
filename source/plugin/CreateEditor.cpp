// The one place that knows both windows: the processor's editor is the web window unless
// ZORBEL_UI asks for the native one.
#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "web/WebEditor.h"

juce::AudioProcessorEditor* ZorbelProcessor::createEditor()
{
    if (zorbel::wantsNativeEditor (juce::SystemStats::getEnvironmentVariable ("ZORBEL_UI", {})))
        return new ZorbelEditor (*this);

    return new ZorbelWebEditor (*this);
}
