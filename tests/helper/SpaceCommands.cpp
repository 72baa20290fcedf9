// A helper command for the space bar: this process stands in for a plug-in that its host runs
// in a child process, with an editor window of its own on the display named by DISPLAY.
#include "helper/HelperCommands.h"

#include "web/SpaceToHost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <iostream>

#include <unistd.h>

bool runSpaceCommand (const juce::String& command, const juce::StringArray&, int& exitCode)
{
    if (command != "post-space")
        return false;

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::cout << "no display" << std::endl;
        exitCode = 1;
        return true;
    }

    const auto own = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 300, 200, 0, 0, 0);
    XStoreName (display, own, "Zorbel");
    const unsigned long pid = (unsigned long) getpid();
    XChangeProperty (display, own, XInternAtom (display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (&pid), 1);
    XMapWindow (display, own);
    XSync (display, False);

    const auto sent = zorbelPostSpaceToHost (reinterpret_cast<void*> (own));
    std::cout << (sent ? "sent" : "not sent") << std::endl;

    XDestroyWindow (display, own);
    XCloseDisplay (display);
    exitCode = 0;
    return true;
}
