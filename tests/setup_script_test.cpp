// scripts/setup.sh: which archive it fetches the JUCE source package from, read from the
// machine's own apt sources, and how it waits for another package manager. The script is
// sourced, which defines its functions without running it.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace
{
/** Runs the bash text after sourcing the script; its standard output. */
juce::String runWithScript (const juce::String& commands)
{
    juce::ChildProcess bash;
    const auto script = juce::File (ZORBEL_SOURCE_DIR).getChildFile ("scripts/setup.sh").getFullPathName();

    // $0 must not be the script's own path, or sourcing it would run it.
    if (! bash.start (juce::StringArray { "bash", "-c", "source \"$1\" && " + commands, "bash", script }, juce::ChildProcess::wantStdOut))
        return "could not start bash";

    return bash.readAllProcessOutput().trim();
}
} // namespace

TEST (SetupScript, FetchesFromTheDebianArchivesTheMachinesAptSourcesName)
{
    const auto folder = zorbel::test::freshFolder ("apt");
    const auto oneLine = folder.getChildFile ("a.list");
    const auto deb822 = folder.getChildFile ("b.sources");

    oneLine.replaceWithText (
        "# deb http://commented.example/debian bookworm main\n"
        "deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.internal/debian/ bookworm main contrib\n"
        "deb http://mirror.internal/debian-security bookworm-security main\n"
        "deb https://download.vendor.example/linux/debian bookworm stable\n"
        "deb cdrom:[Debian GNU/Linux 12]/ bookworm main\n"
        "deb-src http://source.only.example/debian bookworm main\n"
        "deb http://third.example/apt cloud-sdk-bookworm main\n"
        "  deb\thttp://mirror.internal/debian bookworm-updates main\n");

    deb822.replaceWithText (
        "Types: deb\n"
        "URIs: http://mirror.two/debian http://mirror.internal/debian\n"
        "Suites: bookworm-updates\n"
        "Components: main non-free-firmware\n"
        "Signed-By:\n"
        " -----BEGIN PGP PUBLIC KEY BLOCK-----\n"
        " URIs: http://inside.a.key.example/\n"
        " .\n"
        " -----END PGP PUBLIC KEY BLOCK-----\n"
        "\n"
        "Types: deb\n"
        "URIs: http://disabled.example/debian\n"
        "Suites: bookworm\n"
        "Components: main\n"
        "Enabled: no\n"
        "\n"
        "# A comment between stanzas\n"
        "types: deb-src deb\n"
        "uris:http://mirror.three/debian\n"
        "suites: bookworm\n"
        "components: contrib main\n");

    EXPECT_EQ (runWithScript ("apt_codename=bookworm debian_archives \"" + oneLine.getFullPathName() + "\" \""
                              + deb822.getFullPathName() + "\" \"" + folder.getFullPathName() + "/missing.list\""),
               "http://mirror.internal/debian\nhttp://mirror.two/debian\nhttp://mirror.three/debian");

    // Another release's archives are not this one's.
    EXPECT_EQ (runWithScript ("apt_codename=trixie debian_archives \"" + oneLine.getFullPathName() + "\""), "");
}

TEST (SetupScript, WaitsWhileAnotherPackageManagerHoldsAptsLocks)
{
    const auto count = zorbel::test::freshFolder ("apt").getChildFile ("tries");

    // A stand-in for apt-get that finds the lock taken the first two times.
    const auto fake = "busy() { n=$(( $(cat '" + count.getFullPathName() + "' 2>/dev/null || echo 0) + 1 )); echo $n > '"
                    + count.getFullPathName() + "'; if [ $n -le 2 ]; then echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. "
                      "It is held by process 4242 (apt-get)' >&2; return 100; fi; echo installed; }; "
                      "broken() { n=$(( $(cat '" + count.getFullPathName() + "' 2>/dev/null || echo 0) + 1 )); echo $n > '"
                    + count.getFullPathName() + "'; echo 'E: Unable to locate package nothing' >&2; return 100; }; ";

    const struct { const char* what; const char* settings; const char* command; const char* expected; } cases[] = {
        { "waits for the lock", "apt_lock_pause=0", "busy", "status=0 tries=3" },
        { "gives up once its patience is spent", "apt_lock_pause=0 apt_lock_patience=0", "busy", "status=100 tries=1" },
        { "another error fails at once", "apt_lock_pause=0", "broken", "status=100 tries=1" },
    };

    for (const auto& c : cases)
    {
        count.deleteFile();
        const auto output = runWithScript (fake + c.settings + "; status=0; apt_wait " + c.command
                                           + " >/dev/null || status=$?; echo \"status=$status tries=$(cat '" + count.getFullPathName() + "')\"");
        EXPECT_EQ (output, c.expected) << c.what;
    }
}

TEST (SetupScript, StopsAndNamesTheFileToConfigureWhenNoArchiveOfTheMachineServesJuce)
{
    const auto folder = zorbel::test::freshFolder ("apt");
    const auto sources = folder.getChildFile ("sources.list");
    const auto parts = folder.getChildFile ("sources.list.d");
    parts.createDirectory();

    // Runs the whole set-up with nothing to install and an empty cache of its own.
    const auto setUp = [&]
    {
        return runWithScript ("apt_codename=bookworm apt_sources_file='" + sources.getFullPathName() + "' apt_sources_dir='"
                              + parts.getFullPathName() + "' packages=() CACHE_ROOT='" + folder.getFullPathName()
                              + "/cache' JUCE_DIR='" + folder.getFullPathName() + "/cache/juce'; status=0; main >" + folder.getFullPathName()
                              + "/err 2>&1 || status=$?; echo \"status=$status\"; cat '" + folder.getFullPathName() + "/err'");
    };

    {
        sources.replaceWithText ("# nothing but a comment\n");
        const auto output = setUp();
        EXPECT_TRUE (output.startsWith ("status=1")) << output;
        EXPECT_TRUE (output.contains ("name no Debian archive")) << output;
        EXPECT_TRUE (output.contains (sources.getFullPathName())) << output;
        EXPECT_FALSE (output.contains ("looking for juce")) << output;
    }

    {
        // An archive that is named but cannot serve the package: only it is tried, nothing else.
        sources.replaceWithText ("deb file://" + folder.getFullPathName() + "/no-archive bookworm main\n");
        const auto output = setUp();
        EXPECT_TRUE (output.startsWith ("status=1")) << output;
        EXPECT_TRUE (output.contains ("none of the Debian archives")) << output;
        EXPECT_TRUE (output.contains (sources.getFullPathName())) << output;
        EXPECT_TRUE (output.contains ("setup: looking for juce 8.0.6+ds-2 in file://" + folder.getFullPathName() + "/no-archive\n")) << output;
        EXPECT_EQ (output.indexOf ("looking for juce"), output.lastIndexOf ("looking for juce")) << output;
        EXPECT_FALSE (folder.getChildFile ("cache/juce").exists());
    }
}

TEST (SetupScript, ABuildFolderConfiguredForAnotherJuceFolderOrCheckoutIsConfiguredAfresh)
{
    const auto folder = zorbel::test::freshFolder ("builds");
    const auto juce = folder.getChildFile ("cache/juce-8.0.6+ds-2").getFullPathName();
    const juce::String checkout (ZORBEL_SOURCE_DIR);

    // A failed attempt with the new JUCE folder has already written it into the top cache, while
    // the build of JUCE's tools still holds the old one.
    const struct { const char* what; juce::String configuredJuce, configuredCheckout, toolsJuce; bool afresh; } cases[] = {
        { "the same JUCE and checkout", juce, checkout, juce, false },
        { "JUCE moved with ZORBEL_CACHE or HOME", "/elsewhere/juce-8.0.6+ds-2", checkout, "/elsewhere/juce-8.0.6+ds-2", true },
        { "after a failed attempt with the new JUCE", juce, checkout, "/elsewhere/juce-8.0.6+ds-2", true },
        { "another checkout", juce, "/elsewhere/zorbel", juce, true },
    };

    for (const auto& c : cases)
    {
        const auto build = folder.getChildFile ("build");
        build.deleteRecursively();
        build.getChildFile ("CMakeCache.txt").create();
        build.getChildFile ("CMakeCache.txt").replaceWithText ("ZORBEL_JUCE_DIR:PATH=" + c.configuredJuce + "\nCMAKE_HOME_DIRECTORY:INTERNAL=" + c.configuredCheckout + "\n",
                                                              false, false, "\n");
        build.getChildFile ("CMakeFiles/Zorbel.dir/a.o").create();
        build.getChildFile ("juce/tools/CMakeCache.txt").create();
        build.getChildFile ("juce/tools/CMakeCache.txt").replaceWithText ("CMAKE_HOME_DIRECTORY:INTERNAL=" + c.toolsJuce + "\n", false, false, "\n");
        build.getChildFile ("Zorbel_artefacts/built").create();

        juce::ChildProcess bash;
        ASSERT_TRUE (bash.start (juce::StringArray { "bash", "-c", "root=\"$1\"; ZORBEL_CACHE=\"$2\"; . \"$1/scripts/common.sh\" && forget_foreign_configuration \"$3\"",
                                                     "bash", checkout, folder.getChildFile ("cache").getFullPathName(), build.getFullPathName() }));
        const auto output = bash.readAllProcessOutput();

        EXPECT_EQ (build.getChildFile ("CMakeCache.txt").exists(), ! c.afresh) << c.what;
        EXPECT_EQ (build.getChildFile ("juce/tools/CMakeCache.txt").exists(), ! c.afresh) << c.what;
        EXPECT_EQ (build.getChildFile ("CMakeFiles").exists(), ! c.afresh) << c.what;
        EXPECT_TRUE (build.getChildFile ("Zorbel_artefacts/built").exists()) << c.what;
        EXPECT_EQ (output.contains ("configuring it afresh"), c.afresh) << c.what << ": " << output;
    }
}
