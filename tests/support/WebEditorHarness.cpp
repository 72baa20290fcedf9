/*
 * Opens the web editor on the desktop with the bundle's page and drives it. Scripts are evaluated
 * while the message loop runs, and their results come back through shared flags. The log file is
 * read again in full for each query.
 */
#include "support/WebEditorHarness.h"

#include "web/PageAddress.h"

namespace zorbel::test
{
juce::String shippedPageInBundle()
{
    return zorbel::page::fileAddress (zorbelBundle().getChildFile ("Contents/Resources/ui/index.html")) + "?plugin=1";
}

std::unique_ptr<ZorbelWebEditor> openWebEditor (ZorbelProcessor& processor)
{
    // With overwrite 0, a ZORBEL_UI_URL already in the environment, for example from a ScopedEnv,
    // takes precedence over the bundle's page.
    setenv ("ZORBEL_UI_URL", shippedPageInBundle().toRawUTF8(), 0);
    auto editor = std::make_unique<ZorbelWebEditor> (processor);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    return editor;
}

juce::var evaluateIn (juce::WebBrowserComponent& browser, const juce::String& script, int timeoutMs)
{
    // Shared, so the callback still has valid storage if it arrives after a time-out has returned.
    auto done = std::make_shared<bool> (false);
    auto value = std::make_shared<juce::var>();

    browser.evaluateJavascript (script, [done, value] (juce::WebBrowserComponent::EvaluationResult result)
    {
        if (auto* v = result.getResult())
            *value = *v;
        *done = true;
    });

    pumpUntil ([done] { return *done; }, timeoutMs);
    return *value;
}

juce::var pageValue (juce::WebBrowserComponent& browser, const juce::String& script)
{
    const auto ascii = "(function(){var v=eval(" + juce::JSON::toString (script) + ");"
                       "return JSON.stringify(v===undefined?null:v).replace(/[\\u007f-\\uffff]/g,"
                       "function(c){return '\\\\u'+('000'+c.charCodeAt(0).toString(16)).slice(-4);});})()";
    return juce::JSON::fromString (evaluateIn (browser, ascii).toString());
}

void stopTicksAndSettle (ZorbelWebEditor& editor)
{
    ZorbelWebEditorTestAccess::stopTicks (editor);
    evaluateIn (ZorbelWebEditorTestAccess::browser (editor), "true");
}

juce::String logText()
{
    return zorbelLogFile().loadFileAsString();
}

int logCount (const juce::String& text)
{
    const auto log = logText();
    int count = 0;

    // The search resumes after the end of each match, so overlapping matches are not counted: "aa"
    // occurs twice in "aaaa".
    for (auto at = log.indexOf (text); at >= 0; at = log.indexOf (at + text.length(), text))
        ++count;

    return count;
}

bool waitForLog (const juce::String& text, int timeoutMs)
{
    return pumpUntil ([&text] { return logText().contains (text); }, timeoutMs);
}
} // namespace zorbel::test
