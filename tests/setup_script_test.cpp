// scripts/setup.sh: which archive it fetches the JUCE source package from, read from the
// machine's own apt sources, and how it waits for another package manager; scripts/common.sh:
// how the scripts configure a build folder that another configure left. The scripts are
// sourced, which defines their functions without running them.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <filesystem>

namespace
{
/** Runs the bash text after sourcing the script; its standard output. */
juce::String runWithScript (const juce::String& commands)
{
    // Only standard output is captured, so a command whose error messages matter must redirect
    // them into a file or into standard output itself, as the set-up test does.
    juce::ChildProcess bash;
    // ZORBEL_SOURCE_DIR is the checkout folder, so the script under test is the checkout's own,
    // not an installed copy.
    const auto script = juce::File (ZORBEL_SOURCE_DIR).getChildFile ("scripts/setup.sh").getFullPathName();

    // $0 must not be the script's own path, or sourcing it would run it.
    if (! bash.start (juce::StringArray { "bash", "-c", "source \"$1\" && " + commands, "bash", script }, juce::ChildProcess::wantStdOut))
        return "could not start bash";

    // readAllProcessOutput returns once bash closes its output; trimming drops the final newline,
    // so the expectations are written without one.
    return bash.readAllProcessOutput().trim();
}
} // namespace

// The expected list is de-duplicated and ordered by first appearance across the files in the order
// given. The one-line file's trailing slash and tab-indented line still yield
// mirror.internal/debian. A file that does not exist adds nothing and does not fail the call.
TEST (SetupScript, FetchesFromTheDebianArchivesTheMachinesAptSourcesName)
{
    // A fresh folder keeps each run from seeing files left by an earlier one.
    const auto folder = zorbel::test::freshFolder ("apt");
    const auto oneLine = folder.getChildFile ("a.list");
    const auto deb822 = folder.getChildFile ("b.sources");

    // Only two entries of this file appear in the expected output: the bookworm main line and the
    // indented bookworm-updates line, which names the same archive. Comments, https, cdrom,
    // deb-src and other suites do not appear.
    oneLine.replaceWithText (
        "# deb http://commented.example/debian bookworm main\n"
        "deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.internal/debian/ bookworm main contrib\n"
        "deb http://mirror.internal/debian-security bookworm-security main\n"
        "deb https://download.vendor.example/linux/debian bookworm stable\n"
        "deb cdrom:[Debian GNU/Linux 12]/ bookworm main\n"
        "deb-src http://source.only.example/debian bookworm main\n"
        "deb http://third.example/apt cloud-sdk-bookworm main\n"
        "  deb\thttp://mirror.internal/debian bookworm-updates main\n");

    // The URIs line inside the key block, the Enabled: no stanza and the comment line contribute
    // nothing. The last stanza, with lowercase keys, no space after "uris:" and deb listed second,
    // still contributes mirror.three.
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

    // A prefix assignment before a bash function call holds for that call, so apt_codename is set
    // only while debian_archives runs.
    EXPECT_EQ (runWithScript ("apt_codename=bookworm debian_archives \"" + oneLine.getFullPathName() + "\" \""
                              + deb822.getFullPathName() + "\" \"" + folder.getFullPathName() + "/missing.list\""),
               "http://mirror.internal/debian\nhttp://mirror.two/debian\nhttp://mirror.three/debian");

    // Another release's archives are not this one's.
    EXPECT_EQ (runWithScript ("apt_codename=trixie debian_archives \"" + oneLine.getFullPathName() + "\""), "");
}

TEST (SetupScript, WaitsWhileAnotherPackageManagerHoldsAptsLocks)
{
    // The call count lives in a file, which the echo after apt_wait reads back. Deleting it before
    // each case makes the first call read nothing and count from 0.
    const auto count = zorbel::test::freshFolder ("apt").getChildFile ("tries");

    // A stand-in for apt-get that finds the lock taken the first two times.
    const auto fake = "busy() { n=$(( $(cat '" + count.getFullPathName() + "' 2>/dev/null || echo 0) + 1 )); echo $n > '"
                    + count.getFullPathName() + "'; if [ $n -le 2 ]; then echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. "
                      "It is held by process 4242 (apt-get)' >&2; return 100; fi; echo installed; }; "
                      "broken() { n=$(( $(cat '" + count.getFullPathName() + "' 2>/dev/null || echo 0) + 1 )); echo $n > '"
                    + count.getFullPathName() + "'; echo 'E: Unable to locate package nothing' >&2; return 100; }; ";

    // Each case's settings are shell assignments run before apt_wait. "busy" fails with a lock
    // message on its first two calls, and "broken" always fails with a message that is not about a
    // lock.
    const struct { const char* what; const char* settings; const char* command; const char* expected; } cases[] = {
        { "waits for the lock", "apt_lock_pause=0", "busy", "status=0 tries=3" },
        { "gives up once its patience is spent", "apt_lock_pause=0 apt_lock_patience=0", "busy", "status=100 tries=1" },
        { "another error fails at once", "apt_lock_pause=0", "broken", "status=100 tries=1" },
    };

    for (const auto& c : cases)
    {
        count.deleteFile();
        // Starting status at 0 and setting it only after "||" records apt_wait's exit status
        // without ending the command list. The command's own output is discarded, so only the
        // status line is left.
        const auto output = runWithScript (fake + c.settings + "; status=0; apt_wait " + c.command
                                           + " >/dev/null || status=$?; echo \"status=$status tries=$(cat '" + count.getFullPathName() + "')\"");
        EXPECT_EQ (output, c.expected) << c.what;
    }
}

// packages=() and a cache under the test folder let main run without installing anything or
// touching the user's cache.
TEST (SetupScript, StopsAndNamesTheFileToConfigureWhenNoArchiveOfTheMachineServesJuce)
{
    const auto folder = zorbel::test::freshFolder ("apt");
    const auto sources = folder.getChildFile ("sources.list");
    const auto parts = folder.getChildFile ("sources.list.d");
    parts.createDirectory();

    // Runs the whole set-up with nothing to install and an empty cache of its own.
    const auto setUp = [&]
    {
        // main's standard output and errors go into a file that is printed after the status line,
        // so the output always begins with "status=".
        return runWithScript ("apt_codename=bookworm apt_sources_file='" + sources.getFullPathName() + "' apt_sources_dir='"
                              + parts.getFullPathName() + "' packages=() CACHE_ROOT='" + folder.getFullPathName()
                              + "/cache' JUCE_DIR='" + folder.getFullPathName() + "/cache/juce'; status=0; main >" + folder.getFullPathName()
                              + "/err 2>&1 || status=$?; echo \"status=$status\"; cat '" + folder.getFullPathName() + "/err'");
    };

    {
        // A sources file naming no archive must stop main before it looks for the package
        // anywhere.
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
        // Equal first and last positions, with the line already found above, mean exactly one
        // archive was tried.
        EXPECT_EQ (output.indexOf ("looking for juce"), output.lastIndexOf ("looking for juce")) << output;
        // A failed look-up must leave no JUCE folder in the cache.
        EXPECT_FALSE (folder.getChildFile ("cache/juce").exists());
    }
}

TEST (SetupScript, ABuildFolderConfiguredForAnotherJuceFolderCheckoutOrGeneratorIsConfiguredAfresh)
{
    const auto folder = zorbel::test::freshFolder ("builds");
    // The cache folder is reached through a link, as under a home folder on a linked path: JUCE's
    // tools record their folder by its physical path.
    const auto physicalJuce = folder.getChildFile ("physical-cache/juce-8.0.6+ds-2");
    ASSERT_TRUE (physicalJuce.createDirectory());
    // The link is folder/cache and points at physical-cache, so juce below is the same folder
    // reached by its linked path.
    ASSERT_TRUE (physicalJuce.getParentDirectory().createSymbolicLink (folder.getChildFile ("cache"), true));
    const auto juce = folder.getChildFile ("cache/juce-8.0.6+ds-2").getFullPathName();
    const juce::String checkout (ZORBEL_SOURCE_DIR);
    const juce::String elsewhere ("/elsewhere/juce-8.0.6+ds-2");

    // The top cache records the checkout, the JUCE folder and the generator, which are the three
    // things the cases vary.
    const auto topCache = [] (const juce::String& checkoutFolder, const juce::String& juceFolder, const char* generator)
    {
        return "CMAKE_HOME_DIRECTORY:INTERNAL=" + checkoutFolder + "\nZORBEL_JUCE_DIR:PATH=" + juceFolder
             + "\nCMAKE_GENERATOR:INTERNAL=" + generator + "\n";
    };
    const auto toolsCache = [] (const juce::String& juceFolder, const char* generator)
    {
        return "CMAKE_HOME_DIRECTORY:INTERNAL=" + juceFolder + "\nCMAKE_GENERATOR:INTERNAL=" + generator + "\n";
    };

    // Either cache may be there without the other: a configure stopped after the top cache was
    // dropped has already written the tools' one; a failed attempt with the new JUCE folder has
    // already moved the top cache to it, while the tools' one still holds the old folder.
    const struct { const char* what; juce::String top, tools; bool afresh; } cases[] = {
        { "the same JUCE, checkout and generator", topCache (checkout, juce, "Ninja"), toolsCache (physicalJuce.getFullPathName(), "Ninja"), false },
        { "the tools' cache naming the link", topCache (checkout, juce, "Ninja"), toolsCache (juce, "Ninja"), false },
        { "only the tools' cache, of this JUCE", {}, toolsCache (physicalJuce.getFullPathName(), "Ninja"), false },
        { "only the top cache, of this JUCE", topCache (checkout, juce, "Ninja"), {}, false },
        { "JUCE moved with ZORBEL_CACHE or HOME", topCache (checkout, elsewhere, "Ninja"), toolsCache (elsewhere, "Ninja"), true },
        { "after a failed attempt with the new JUCE", topCache (checkout, juce, "Ninja"), toolsCache (elsewhere, "Ninja"), true },
        { "a configure stopped after the top cache was dropped", {}, toolsCache (elsewhere, "Ninja"), true },
        { "only the top cache, of another JUCE", topCache (checkout, elsewhere, "Ninja"), {}, true },
        { "another checkout", topCache ("/elsewhere/zorbel", juce, "Ninja"), toolsCache (juce, "Ninja"), true },
        { "configured by hand with another generator", topCache (checkout, juce, "Unix Makefiles"), toolsCache (juce, "Unix Makefiles"), true },
        { "only the tools' cache, of another generator", {}, toolsCache (juce, "Unix Makefiles"), true },
    };

    // Each case starts from an empty build folder holding only the caches it names.
    for (const auto& c : cases)
    {
        const auto build = folder.getChildFile ("build");
        build.deleteRecursively();
        const auto top = build.getChildFile ("CMakeCache.txt");
        const auto tools = build.getChildFile ("juce/tools/CMakeCache.txt");
        for (const auto& [file, text] : { std::pair { top, c.top }, std::pair { tools, c.tools } })
        {
            // An empty text stands for a cache that is absent.
            if (text.isEmpty())
                continue;
            // The arguments write plain text without a byte-order mark and with "\n" line endings,
            // as CMake's own caches have.
            ASSERT_TRUE (file.create().wasOk() && file.replaceWithText (text, false, false, "\n"));
        }
        // An object under CMakeFiles and a built artefact show what a fresh configure removes and
        // what it keeps.
        build.getChildFile ("CMakeFiles/Zorbel.dir/a.o").create();
        build.getChildFile ("Zorbel_artefacts/built").create();

        juce::ChildProcess bash;
        // $1 is the checkout, $2 the cache folder by its linked path, and $3 the build folder.
        // common.sh reads root and ZORBEL_CACHE when it is sourced.
        ASSERT_TRUE (bash.start (juce::StringArray { "bash", "-c", "root=\"$1\"; ZORBEL_CACHE=\"$2\"; . \"$1/scripts/common.sh\" && forget_foreign_configuration \"$3\"",
                                                     "bash", checkout, folder.getChildFile ("cache").getFullPathName(), build.getFullPathName() }));
        const auto output = bash.readAllProcessOutput();

        // A cache survives only if it was there and the folder was not configured afresh.
        EXPECT_EQ (top.exists(), c.top.isNotEmpty() && ! c.afresh) << c.what;
        EXPECT_EQ (tools.exists(), c.tools.isNotEmpty() && ! c.afresh) << c.what;
        // Configuring afresh removes CMakeFiles, while Zorbel_artefacts stays in every case.
        EXPECT_EQ (build.getChildFile ("CMakeFiles").exists(), ! c.afresh) << c.what;
        EXPECT_TRUE (build.getChildFile ("Zorbel_artefacts/built").exists()) << c.what;
        EXPECT_EQ (output.contains ("configuring it afresh"), c.afresh) << c.what << ": " << output;
    }
}

// Unlike the test above, this one runs CMake for real, so it needs the JUCE the suite itself was
// built with.
TEST (SetupScript, TheScriptsConfigureABuildFolderLeftByAStoppedOrForeignConfigureAfresh)
{
    // The run command's own configure, with the set-up's JUCE in a cache folder of this test,
    // reached through a link.
    const auto folder = zorbel::test::freshFolder ("configure");
    const auto cache = folder.getChildFile ("cache");
    ASSERT_TRUE (cache.createDirectory());
    // ZORBEL_JUCE_DIR is the physical JUCE folder, and the link created in the test cache points
    // at it.
    const juce::File physicalJuce (ZORBEL_JUCE_DIR);
    const auto juce = cache.getChildFile ("juce-8.0.6+ds-2").getFullPathName();
    ASSERT_TRUE (physicalJuce.createSymbolicLink (juce::File (juce), true));
    // Another home folder's JUCE, which only the caches still name.
    const auto otherJuce = folder.getChildFile ("other-home/.cache/zorbel/juce-8.0.6+ds-2").getFullPathName();

    const auto build = folder.getChildFile ("build");
    const auto top = build.getChildFile ("CMakeCache.txt");
    const auto tools = build.getChildFile ("juce/tools/CMakeCache.txt");

    // JUCE's tools are compiled through the set-up's compiler cache, as the suite's own build's were.
    auto compilerCache = physicalJuce.getSiblingFile ("ccache");
    // A ccache folder beside that JUCE is used if there is one; otherwise a folder in this test's
    // cache is used.
    if (! compilerCache.isDirectory())
        compilerCache = cache.getChildFile ("ccache");

    struct Run { int status; juce::String output; };
    const auto configure = [&]
    {
        juce::ChildProcess bash;
        // An existing CCACHE_DIR is kept. Merging errors into standard output makes the
        // "configuring it afresh" message visible in the output.
        if (! bash.start (juce::StringArray { "bash", "-c", "set -euo pipefail; root=\"$1\"; ZORBEL_CACHE=\"$2\"; export CCACHE_DIR=\"${CCACHE_DIR:-$3}\"; "
                                                            ". \"$1/scripts/common.sh\"; configure_build \"$4\" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORBEL_TESTS=OFF 2>&1",
                                              "bash", ZORBEL_SOURCE_DIR, cache.getFullPathName(), compilerCache.getFullPathName(), build.getFullPathName() }))
            return Run { -1, "could not start bash" };
        auto output = bash.readAllProcessOutput();
        // The exit code is only meaningful once the process has finished, so this waits without a
        // time limit.
        bash.waitForProcessToFinish (-1);
        return Run { (int) bash.getExitCode(), output };
    };
    // The entry returns the text after the first "=" on the line that starts with the name and
    // type. It is empty when no such line exists.
    const auto entry = [] (const juce::File& cacheFile, const juce::String& name)
    {
        for (const auto& line : juce::StringArray::fromLines (cacheFile.loadFileAsString()))
            if (line.startsWith (name + "="))
                return line.fromFirstOccurrenceOf ("=", false, false);
        return juce::String();
    };
    const auto configuredForThisJuce = [&]
    {
        EXPECT_EQ (entry (top, "ZORBEL_JUCE_DIR:PATH"), juce);
        std::error_code error;
        // equivalent compares the files themselves, so the tools' cache may name the physical
        // folder rather than the link. The error_code overload returns false instead of throwing
        // when a path is missing.
        EXPECT_TRUE (std::filesystem::equivalent (entry (tools, "CMAKE_HOME_DIRECTORY:INTERNAL").toStdString(), ZORBEL_JUCE_DIR, error))
            << entry (tools, "CMAKE_HOME_DIRECTORY:INTERNAL");
    };

    {
        SCOPED_TRACE ("a configure under another home folder, stopped after the tools' cache was written");
        // Only the tools' cache exists, naming a JUCE folder that does not exist, as a configure
        // would leave it if stopped before writing the top cache.
        ASSERT_TRUE (tools.create().wasOk()
                     && tools.replaceWithText ("CMAKE_HOME_DIRECTORY:INTERNAL=" + otherJuce + "\nCMAKE_GENERATOR:INTERNAL=Ninja\n", false, false, "\n"));
        const auto run = configure();
        ASSERT_EQ (run.status, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("configuring it afresh")) << run.output;
        configuredForThisJuce();
    }

    {
        SCOPED_TRACE ("the folder it configured");
        // Configuring the same folder again must keep it, since nothing it records has changed.
        const auto run = configure();
        ASSERT_EQ (run.status, 0) << run.output;
        EXPECT_FALSE (run.output.contains ("configuring it afresh")) << run.output;
        configuredForThisJuce();
    }

    {
        SCOPED_TRACE ("a folder configured under another home folder");
        // Only the JUCE entries are rewritten, and the rest of each cache stays as CMake wrote it.
        // The change must still be noticed.
        for (const auto& [file, name] : { std::pair { top, "ZORBEL_JUCE_DIR:PATH=" }, std::pair { tools, "CMAKE_HOME_DIRECTORY:INTERNAL=" } })
        {
            auto lines = juce::StringArray::fromLines (file.loadFileAsString());
            for (auto& line : lines)
                if (line.startsWith (name))
                    line = name + otherJuce;
            ASSERT_TRUE (file.replaceWithText (lines.joinIntoString ("\n"), false, false, "\n"));
        }
        const auto run = configure();
        ASSERT_EQ (run.status, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("configuring it afresh")) << run.output;
        configuredForThisJuce();
    }
}
