/*
 * Helpers for the tests: environment variables set for an object's lifetime, the JUCE message loop
 * run until a condition holds, the built bundles located and the JUCE fixture copied under a new
 * name, and pixels read from the X root window. Every X function opens a display connection of its
 * own for each call and closes it before returning. None of them shares a connection with JUCE's
 * windowing code, and nothing is kept between calls.
 */
#include "support/TestSupport.h"

#include "base/Log.h"

#include <cstdint>
#include <stdexcept>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zorbel::test
{
ScopedEnv::ScopedEnv (const char* n, const juce::String& value) : name (n)
{
    // getenv only tells set from unset, so a variable set to an empty value counts as set and is
    // restored as empty.
    if (const char* old = std::getenv (n))
    {
        hadValue = true;
        oldValue = old;
    }
    // The third argument 1 replaces any value already there.
    setenv (n, value.toRawUTF8(), 1);
}

ScopedEnv::~ScopedEnv()
{
    // Only the one value seen at construction is kept, so objects for the same name must be
    // destroyed in reverse order of creation for the first value to come back.
    if (hadValue)
        setenv (name.toRawUTF8(), oldValue.toRawUTF8(), 1);
    else
        unsetenv (name.toRawUTF8());
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    // The condition is tested before the clock, so one that already holds returns true even with a
    // time-out of zero; each failing test is followed by at most 5 ms of message dispatch.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::File appData()
{
    return zorbel::applicationDataFolder();
}

juce::File freshFolder (const juce::String& name)
{
    // An existing folder of that name is deleted with everything in it, so two calls with the same
    // name give the same, emptied folder.
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

juce::File zorbelBundle()
{
    // The binary sits in Zorbel.vst3/Contents/<architecture>.
    return juce::File (ZORBEL_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

juce::File juceFixtureBundle()
{
    // Two levels up from the binary's folder, as in zorbelBundle.
    return juce::File (ZORBEL_JUCE_FIXTURE_BINARY_DIR).getParentDirectory().getParentDirectory();
}

juce::File copyJuceFixtureBundle (const juce::File& folder, const juce::String& bundleName)
{
    const auto copy = folder.getChildFile (bundleName + ".vst3");
    // A copy left by an earlier call is removed first, so the new copy holds only the fixture's
    // files.
    copy.deleteRecursively();

    if (! juceFixtureBundle().copyDirectoryTo (copy))
        throw std::runtime_error ("could not copy the JUCE fixture to " + copy.getFullPathName().toStdString());

    // The binary is named after the bundle.
    const auto binaryFolder = copy.getChildFile ("Contents").getChildFile (juce::File (ZORBEL_JUCE_FIXTURE_BINARY_DIR).getFileName());
    const auto binary = binaryFolder.getChildFile (juceFixtureBundle().getFileNameWithoutExtension() + ".so");
    // Example: with bundleName "Second", the fixture's binary in Contents/<architecture> is
    // renamed to Second.so in that same folder.
    binary.moveFileTo (binaryFolder.getChildFile (bundleName + ".so"));
    return copy;
}

juce::String readText (const juce::File& file)
{
    return file.loadFileAsString();
}

namespace
{
/** Reads a rectangle of the root window through a connection of our own, once the server
    has handled everything sent so far. */
juce::Image readRoot (int x, int y, int width, int height)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    XSync (display, False);
    const auto root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);

    // A width of zero or less, as grabScreen passes, stands for the whole root window, and the
    // height is then taken from it as well.
    if (width <= 0)
    {
        width = attributes.width;
        height = attributes.height;
    }

    juce::Image image;

    if (auto* xi = XGetImage (display, root, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
    {
        image = juce::Image (juce::Image::RGB, width, height, false);

        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px)
            {
                const auto p = XGetPixel (xi, px, py);
                // Red, green and blue are taken from bits 16 to 23, 8 to 15 and 0 to 7 of the
                // value XGetPixel returns.
                image.setPixelAt (px, py, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff), (juce::uint8) (p & 0xff)));
            }

        XDestroyImage (xi);
    }

    XCloseDisplay (display);
    return image;
}
} // namespace

juce::Colour screenPixel (juce::Point<int> position)
{
    const auto image = readRoot (position.x, position.y, 1, 1);
    return image.isValid() ? image.getPixelAt (0, 0) : juce::Colour();
}

void raiseWindow (void* nativeWindow)
{
    if (nativeWindow == nullptr)
        return;

    if (auto* display = XOpenDisplay (nullptr))
    {
        // The X window id travels as the pointer's integer value.
        XRaiseWindow (display, (Window) reinterpret_cast<std::uintptr_t> (nativeWindow));
        // XSync makes the server handle the raise before the connection closes and the call
        // returns.
        XSync (display, False);
        XCloseDisplay (display);
    }
}

juce::Image grabScreen()
{
    // Zero sizes make readRoot read the full root window from its origin.
    return readRoot (0, 0, 0, 0);
}
} // namespace zorbel::test
