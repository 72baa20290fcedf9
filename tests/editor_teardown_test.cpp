// What an editor leaves behind as it closes: the windows of other processes that it showed (the
// web view's page, the effect's editor) go a turn of the message loop later, the effect after its
// editor even when the host deletes the processor at once, and the web view's libraries stay
// loaded once JUCE has shut down.
#include <gtest/gtest.h>

#include "support/EditorHarness.h"
#include "support/FixtureBundles.h"
#include "support/WebEditorHarness.h"

#include <dlfcn.h>

using namespace zorbel::test;

namespace
{
/** A processor whose only folder holds a fixture effect with an editor window of its own. */
std::unique_ptr<ZorbelProcessor> processorWithAnEffect()
{
    const auto folder = freshFolder ("teardown effects");
    makeFixtureBundle (folder, "Fixture", "vendor=Maker T\nname=Teardown Tone\nsubcategories=Fx|Dynamics\n"
                                          "editor=300x200\neditorColour=ff8000\n");
    auto processor = makeProcessor();
    processor->setScanFolders ({ folder.getFullPathName() }, false);
    return processor;
}
} // namespace

TEST (EditorTeardown, TheEffectGoesAfterItsEditorWhenEditorAndProcessorGoAtOnce)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";

    for (const auto native : { false, true })
    {
        SCOPED_TRACE (native ? "native window" : "web page");
        juce::ScopedJuceInitialiser_GUI juce;
        auto processor = processorWithAnEffect();
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::function<bool()> effectShown;

        if (native)
        {
            ScopedEnv ui ("ZORBEL_UI", "native");
            auto* window = dynamic_cast<ZorbelEditor*> (processor->createEditor());
            ASSERT_NE (window, nullptr);
            editor.reset (window);
            effectShown = [window] { return ZorbelEditorTestAccess::hostedEditor (*window) != nullptr; };
        }
        else
        {
            auto window = openWebEditor (*processor);
            effectShown = [w = window.get()] { return ZorbelWebEditorTestAccess::hostedEditor (*w) != nullptr; };
            editor = std::move (window);
        }

        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_TRUE (pumpUntil (effectShown, 30000)) << logText();

        // As a host closing a project: the editor, then the processor, with no message loop in
        // between. The effect's editor still waits to be deleted; the effect must outlive it.
        editor.reset();
        processor.reset();
        pumpFor (300);

        if (! native)
        {
            EXPECT_TRUE (logText().contains ("editor: closed - the whole close took ")) << logText();
        }
    }
}

TEST (EditorTeardown, TheWebViewsLibrariesStayLoadedOnceJuceHasShutDown)
{
    constexpr const char* javaScriptCore = "libjavascriptcoregtk-4.1.so";

    {
        juce::ScopedJuceInitialiser_GUI juce;
        ScopedEnv ui ("ZORBEL_UI", "web");
        auto processor = makeProcessor();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());

        auto* loaded = dlopen (javaScriptCore, RTLD_LAZY | RTLD_NOLOAD);

        if (loaded == nullptr)
            GTEST_SKIP() << "the web view does not run on WebKitGTK 4.1 here";

        dlclose (loaded);
        editor.reset();
        pumpFor (50);
    }

    // JUCE has closed the libraries it opened for the web view; threads that WebKit started in
    // this process live on and must never find their code unmapped.
    auto* stillLoaded = dlopen (javaScriptCore, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE (stillLoaded, nullptr);

    if (stillLoaded != nullptr)
        dlclose (stillLoaded);
}
