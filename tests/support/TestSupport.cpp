#include "support/TestSupport.h"

#include "core/Log.h"

namespace zorbel::test
{
ScopedEnv::ScopedEnv (const char* n, const juce::String& value) : name (n)
{
    if (const char* old = std::getenv (n))
    {
        hadValue = true;
        oldValue = old;
    }
    setenv (n, value.toRawUTF8(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (hadValue)
        setenv (name.toRawUTF8(), oldValue.toRawUTF8(), 1);
    else
        unsetenv (name.toRawUTF8());
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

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

juce::String readText (const juce::File& file)
{
    return file.loadFileAsString();
}
} // namespace zorbel::test
