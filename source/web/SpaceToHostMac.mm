// The macOS side of the space bar: the host's window is the application's main window, or its
// largest visible, titled, parentless window; the events go into the application's own queue.
#if defined(__APPLE__)

#include "web/SpaceToHost.h"

#import <AppKit/AppKit.h>

bool zorbelPostSpaceToHost (void* nsView)
{
    @autoreleasepool
    {
        NSApplication* app = [NSApplication sharedApplication];

        if (app == nil)
            return false;

        NSWindow* own = nsView != nullptr ? [(NSView*) nsView window] : nil;
        NSWindow* target = [app mainWindow];

        if (target == nil || target == own)
        {
            NSWindow* best = nil;
            CGFloat bestArea = 0;

            for (NSWindow* window in [app windows])
            {
                if (window == own || ! [window isVisible] || [window parentWindow] != nil || [[window title] length] == 0)
                    continue;

                const auto frame = [window frame];
                const auto area = frame.size.width * frame.size.height;

                if (area > bestArea)
                {
                    bestArea = area;
                    best = window;
                }
            }

            target = best;
        }

        if (target == nil)
            target = own;

        if (target == nil)
            return false;

        if (own != nil)
            [own makeFirstResponder: nil];

        [target makeKeyWindow];

        const auto timestamp = [[NSProcessInfo processInfo] systemUptime];
        const auto windowNumber = [target windowNumber];

        NSEvent* down = [NSEvent keyEventWithType: NSEventTypeKeyDown location: NSZeroPoint modifierFlags: 0
                                        timestamp: timestamp windowNumber: windowNumber context: nil
                                       characters: @" " charactersIgnoringModifiers: @" " isARepeat: NO keyCode: 49];
        NSEvent* up = [NSEvent keyEventWithType: NSEventTypeKeyUp location: NSZeroPoint modifierFlags: 0
                                      timestamp: timestamp windowNumber: windowNumber context: nil
                                     characters: @" " charactersIgnoringModifiers: @" " isARepeat: NO keyCode: 49];

        if (down == nil || up == nil)
            return false;

        [app postEvent: down atStart: NO];
        [app postEvent: up atStart: NO];
        return true;
    }
}

#endif
