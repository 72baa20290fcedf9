// JUCE shows the page through a helper process: this program started again with the argument
// "--juce-gtkwebkitfork-child" (or, inside a host, JUCE's small launcher that loads this plug-in
// with that argument). Nothing of it may outlive the editor or the process, and two things in
// JUCE 8.0.6 would let it: a helper whose parent died (killed, crashed) spins forever on its
// closed pipe, and a helper that is slow to leave when the editor closes is sent SIGTERM and
// then waited for until it *exits*, forever when the signal ended it. So the helper ends with
// its parent, and it leaves on SIGTERM by exiting.
#include "web/WebViewHelper.h"

#if defined(__linux__)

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
} // namespace zorbel::page

#else

namespace zorbel::page
{
bool webViewHelperGuarded()
{
    return false;
}
} // namespace zorbel::page

#endif
