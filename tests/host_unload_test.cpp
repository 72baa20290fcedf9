// A host closing a project with Zorbel in it: zorbel_test_host loads the built Zorbel.vst3
// through JUCE's VST3 format, opens its editor until a rolled fixture effect shows in it, closes
// it while the windows that other processes show inside it (the web view's page, the effect's
// editor) are being reconfigured, deletes the instance and unloads the module. Each run is a
// process of its own; any run that does not end cleanly fails the test. For measuring,
// ZORBEL_UNLOAD_RUNS sets the number of runs of each, and ZORBEL_UNLOAD_BUNDLE another build's
// Zorbel.vst3 to load.
#include <gtest/gtest.h>

#include "support/CatalogueTestSupport.h"
#include "support/FixtureBundles.h"
#include "support/TestSupport.h"

using namespace zorbel::test;

namespace
{
/** An effect whose editor paints a window of its own (another X connection, as a real effect's). */
constexpr const char* paintedEffect =
    "vendor=Maker U\nname=Unload Fixture\nsubcategories=Fx|Dynamics\neditor=320x200\neditorColour=ff8000\n";

/** The same, resizing its editor by itself now and then. */
constexpr const char* resizingEffect =
    "vendor=Maker U\nname=Unload Fixture\nsubcategories=Fx|Dynamics\neditor=320x200\neditorColour=ff8000\n"
    "editorResize=360x240@1500\neditorResizeEvery=700\n";

/** What a failed run said: from a sanitizer's report on, if there is one, else its end. */
juce::String reportOf (const juce::String& output)
{
    for (const auto* start : { "==ERROR: ", "runtime error: " })
        if (const auto at = output.indexOf (start); at >= 0)
            return output.substring (std::max (0, at - 600)).substring (0, 9000);

    return output.getLastCharacters (4000);
}

int runsOr (int usual)
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("ZORBEL_UNLOAD_RUNS", {}).getIntValue();
    return configured > 0 ? configured : usual;
}

/** Runs the host `runs` times with the effect as the only one the roll can find; returns a
    description of every run that did not end cleanly (empty when all did). */
juce::String runHost (const juce::String& effectConfig, int runs, const juce::StringArray& options)
{
    const auto folder = freshFolder ("host effects");
    makeFixtureBundle (folder, "Unload Fixture", effectConfig);
    configureOnlyFolders ({ folder.getFullPathName() });

    ScopedEnv noSpin ("ZORBEL_MIN_SPIN_MS", "0");
    ScopedEnv noPrefetch ("ZORBEL_PREFETCH", "0");
    const auto log = freshFolder ("host logs").getChildFile ("zorbel.log").getFullPathName();

    juce::String failures;
    int failed = 0;

    for (int run = 0; run < runs; ++run)
    {
        auto arguments = options;
        arguments.insert (0, log);
        arguments.insert (0, juce::SystemStats::getEnvironmentVariable ("ZORBEL_UNLOAD_BUNDLE",
                                                                        zorbelBundle().getFullPathName()));

        const auto outcome = runChild (ZORBEL_TEST_HOST, arguments, 240000);

        if (outcome.endedCleanly() && outcome.output.contains ("host: done"))
            continue;

        ++failed;
        failures << "run " << (run + 1) << ": "
                 << (outcome.signalled ? "killed by signal " + juce::String (outcome.signal)
                     : outcome.killed  ? juce::String ("did not end in time")
                                       : "exit code " + juce::String (outcome.exitCode))
                 << "\n" << reportOf (outcome.output) << "\n";
    }

    return failed == 0 ? juce::String()
                       : juce::String (failed) + " of " + juce::String (runs) + " runs failed\n" + failures;
}
} // namespace

TEST (HostUnload, WebEditorClosedWhileItsWindowIsResized)
{
    ScopedEnv ui ("ZORBEL_UI", "web");
    const auto failures = runHost (paintedEffect, runsOr (2), { "close=resizing" });
    EXPECT_TRUE (failures.isEmpty()) << failures;
}

TEST (HostUnload, WebEditorClosedWhileTheEffectResizesItsEditor)
{
    ScopedEnv ui ("ZORBEL_UI", "web");
    const auto failures = runHost (resizingEffect, runsOr (1), { "close=effect" });
    EXPECT_TRUE (failures.isEmpty()) << failures;
}

TEST (HostUnload, NativeEditorClosedWhileTheEffectResizesItsEditor)
{
    ScopedEnv ui ("ZORBEL_UI", "native");
    const auto failures = runHost (resizingEffect, runsOr (3), { "close=effect" });
    EXPECT_TRUE (failures.isEmpty()) << failures;
}

TEST (HostUnload, TwoInstancesWhoseWebEditorsOpenAndCloseInTurn)
{
    ScopedEnv ui ("ZORBEL_UI", "web");
    const auto failures = runHost (paintedEffect, runsOr (1), { "instances=2", "close=resizing" });
    EXPECT_TRUE (failures.isEmpty()) << failures;
}
