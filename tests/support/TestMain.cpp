// Every test process runs with HOME, XDG_CONFIG_HOME and TMPDIR in a folder of its own, so no
// test reads or writes the real user's folders, and no two tests share catalogue files.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
std::string makeSandbox()
{
    const char* base = std::getenv ("ZORBEL_TEST_ROOT");
    if (base == nullptr)
        base = std::getenv ("TMPDIR");
    if (base == nullptr)
        base = "/tmp";

    std::filesystem::create_directories (base);
    std::string pattern = std::string (base) + "/zorbel-test-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();

    const auto home = pattern + "/home";
    const auto tmp = pattern + "/tmp";
    std::filesystem::create_directories (home);
    std::filesystem::create_directories (tmp);
    setenv ("HOME", home.c_str(), 1);
    setenv ("TMPDIR", tmp.c_str(), 1);
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_CACHE_HOME");
    return pattern;
}
} // namespace

#if JUCE_LINUX || JUCE_BSD
// The web view's helper process is this program started again with this argument (as in JUCE's
// own application main): it must become the helper, not run the tests once more.
extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);
#endif

int main (int argc, char** argv)
{
   #if JUCE_LINUX || JUCE_BSD
    if (argc >= 2 && std::string (argv[1]) == "--juce-gtkwebkitfork-child")
        return juce_gtkWebkitMain (argc, argv);
   #endif

    // A web view's child process dies with the test; its pipe must not kill us.
    std::signal (SIGPIPE, SIG_IGN);

    ::testing::InitGoogleTest (&argc, argv);

    const bool listing = ::testing::GTEST_FLAG (list_tests);
    const auto sandbox = listing ? std::string() : makeSandbox();

    // Without an application object JUCE installs no X error handler, and a bare Xvfb would
    // make Xlib end the process on the first harmless error.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    const auto result = RUN_ALL_TESTS();

    if (! sandbox.empty() && std::getenv ("ZORBEL_KEEP_TEST_FILES") == nullptr)
    {
        std::error_code ignored;
        std::filesystem::remove_all (sandbox, ignored);
    }

    return result;
}
