// JUCE shows the page through a helper process: this program started again with the argument
// "--juce-gtkwebkitfork-child" (or, inside a host, JUCE's small launcher that loads this plug-in
// with that argument). Nothing of it may outlive the editor or the process, and two things in
// JUCE 8.0.6 would let it: a helper whose parent died (killed, crashed) spins forever on its
// closed pipe, and a helper that is slow to leave when the editor closes is sent SIGTERM and
// then waited for until it *exits*, forever when the signal ended it. So the helper ends with
// its parent, and it leaves on SIGTERM by exiting.
//
// The web view's libraries are loaded into the process that shows the editor, too: JUCE opens
// WebKitGTK and its companions to look them up, and closes them when its last user of them goes
// (in a plug-in: when the host unloads it). Loading them starts threads of their own (WebKit's
// JavaScript engine keeps a memory scavenger) that live on after the close; once the library is
// unmapped, such a thread runs into unmapped code and takes the process down at a random later
// moment. So every one of those libraries that JUCE has opened is opened once more here with
// RTLD_NODELETE, which keeps it mapped for the life of the process.
#include "web/WebViewHelper.h"

#if defined(__linux__)

#include <dlfcn.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/prctl.h>
#include <unistd.h>

namespace zorbel::page
{
namespace
{
bool isWebViewHelper()
{
    std::ifstream in ("/proc/self/cmdline", std::ios::binary);
    const std::string arguments ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    const std::string flag ("--juce-gtkwebkitfork-child");

    for (std::size_t start = 0; start < arguments.size();)
    {
        const auto end = arguments.find ('\0', start);
        if (arguments.compare (start, (end == std::string::npos ? arguments.size() : end) - start, flag) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }

    return false;
}

void exitOnTerm (int)
{
    _exit (0);
}

bool guardWebViewHelper()
{
    if (! isWebViewHelper())
        return false;

    struct sigaction action {};
    action.sa_handler = exitOnTerm;
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);

    prctl (PR_SET_PDEATHSIG, SIGTERM);

    if (getppid() == 1) // the parent is already gone
        _exit (0);

    return true;
}

const bool guarded = guardWebViewHelper();
} // namespace

bool webViewHelperGuarded()
{
    return guarded;
}

void keepWebViewLibrariesLoaded()
{
    // The names JUCE 8.0.6's WebKitSymbols opens (either WebKitGTK 4.1 or 4.0 set). RTLD_NOLOAD
    // pins only what is already loaded: loading the other set too would put two WebKitGTKs in
    // one process. The handles are never closed, on purpose.
    for (const auto* name : { "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so",
                              "libwebkit2gtk-4.0.so", "libjavascriptcoregtk-4.0.so", "libsoup-2.4.so",
                              "libgtk-3.so", "libglib-2.0.so" })
        dlopen (name, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE);
}
} // namespace zorbel::page

#else

namespace zorbel::page
{
bool webViewHelperGuarded()
{
    return false;
}

void keepWebViewLibrariesLoaded() {}
} // namespace zorbel::page

#endif
