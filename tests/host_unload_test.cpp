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

/** Runs the host `runs` times with the effects in `folder` as the only ones the roll can find;
    returns a description of every run that did not end cleanly (empty when all did). A run that
    hangs fails as one that crashes: the host's watchdog ends it (exit code 4), or, failing that,
    the time-out here. */
juce::String runHostOver (const juce::File& folder, int runs, const juce::StringArray& options)
{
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
                     : outcome.exitCode == 4 ? juce::String ("hung")
                                       : "exit code " + juce::String (outcome.exitCode))
                 << "\n" << reportOf (outcome.output) << "\n";
    }

    return failed == 0 ? juce::String()
                       : juce::String (failed) + " of " + juce::String (runs) + " runs failed\n" + failures;
}

/** The same with one fixture effect of `effectConfig` as the only effect. */
juce::String runHost (const juce::String& effectConfig, int runs, const juce::StringArray& options)
{
    const auto folder = freshFolder ("host effects");
    makeFixtureBundle (folder, "Unload Fixture", effectConfig);
    return runHostOver (folder, runs, options);
}

/** A folder whose only effect is the one built with JUCE. */
juce::File folderWithTheJuceEffect()
{
    const auto folder = freshFolder ("host effects");
    copyJuceFixtureBundle (folder, "Juce Fixture");
    return folder;
}

/** "states=" naming projects that host, in turn, each effect of `bundles` (and the first again). */
juce::String projectsOf (const juce::Array<juce::File>& bundles)
{
    const auto folder = freshFolder ("host projects");
    juce::StringArray paths;

    for (const auto& bundle : bundles)
    {
        // Each project is made in the same fresh folder: kept apart here.
        const auto project = folder.getChildFile (bundle.getFileNameWithoutExtension() + ".state");
        projectWith (bundle).copyFileTo (project);
        paths.add (project.getFullPathName());
    }

    paths.add (paths[0]);
    return "states=" + paths.joinIntoString (",");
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

// Most effects that musicians own are built with JUCE: each brings its own copy of JUCE, whose
// message loop Zorbel's run loop serves, and takes a lock of its own JUCE when it is let go.
TEST (HostUnload, WebEditorHostingAJuceBuiltEffect)
{
    ScopedEnv ui ("ZORBEL_UI", "web");
    const auto failures = runHostOver (folderWithTheJuceEffect(), runsOr (3), { "close=resizing" });
    EXPECT_TRUE (failures.isEmpty()) << failures;
}

TEST (HostUnload, NativeEditorHostingAJuceBuiltEffect)
{
    ScopedEnv ui ("ZORBEL_UI", "native");
    const auto failures = runHostOver (folderWithTheJuceEffect(), runsOr (3), { "close=quick" });
    EXPECT_TRUE (failures.isEmpty()) << failures;
}

TEST (HostUnload, ProjectWithAJuceBuiltEffectClosedWithoutAnEditor)
{
    const auto folder = folderWithTheJuceEffect();
    const auto failures = runHostOver (folder, runsOr (3),
                                       { "editor=none", projectsOf ({ folder.getChildFile ("Juce Fixture.vst3") }) });
    EXPECT_TRUE (failures.isEmpty()) << failures;
}

TEST (HostUnload, ProjectWithAJuceBuiltEffectDeletedOnAThreadOfTheHosts)
{
    // The host's own thread serves the run loop meanwhile, but Zorbel's lock, which the deletion
    // takes, holds it there until Zorbel is gone.
    const auto folder = folderWithTheJuceEffect();
    const auto project = projectsOf ({ folder.getChildFile ("Juce Fixture.vst3") });
    const auto failures = runHostOver (folder, runsOr (3), { "editor=none", "delete=thread", project });
    EXPECT_TRUE (failures.isEmpty()) << failures;
}

TEST (HostUnload, WebEditorHostingAJuceBuiltEffectClosedJustBeforeTheUnload)
{
    // Nothing of the host's runs between closing the editor and deleting Zorbel: what the
    // editor left queued runs only once JUCE hands Zorbel's messages to a thread of its own.
    ScopedEnv ui ("ZORBEL_UI", "web");
    const auto failures = runHostOver (folderWithTheJuceEffect(), runsOr (3), { "close=quick", "after=none" });
    EXPECT_TRUE (failures.isEmpty()) << failures;
}

TEST (HostUnload, TwoInstancesHostingJuceBuiltEffects)
{
    ScopedEnv ui ("ZORBEL_UI", "web");
    const auto failures = runHostOver (folderWithTheJuceEffect(), runsOr (2), { "instances=2", "close=resizing" });
    EXPECT_TRUE (failures.isEmpty()) << failures;
}

TEST (HostUnload, EffectsReplacedBetweenAJuceBuiltOneAndAnotherBeforeTheUnload)
{
    const auto folder = folderWithTheJuceEffect();
    makeFixtureBundle (folder, "Unload Fixture", paintedEffect);
    const auto projects = projectsOf ({ folder.getChildFile ("Juce Fixture.vst3"), folder.getChildFile ("Unload Fixture.vst3") });

    for (const auto* ui : { "web", "native" })
    {
        ScopedEnv editorKind ("ZORBEL_UI", ui);
        const auto failures = runHostOver (folder, runsOr (2), { projects, "close=quick", "after=none" });
        EXPECT_TRUE (failures.isEmpty()) << ui << ": " << failures;
    }

    const auto failures = runHostOver (folder, runsOr (2), { projects, "editor=none" });
    EXPECT_TRUE (failures.isEmpty()) << "no editor: " << failures;
}
