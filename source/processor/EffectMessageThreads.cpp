#include "processor/EffectMessageThreads.h"

#include <atomic>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_EventLoopInternal_linux.h>

 #include <algorithm>
 #include <mutex>
 #include <vector>

 #include <sys/stat.h>
#endif

namespace zorbel::effectMessageThreads
{
namespace
{
std::atomic<int> hostedEffects { 0 };
}

void countHostedEffects (int change)
{
    hostedEffects += change;
}

bool lastEffectWouldGoUnsafely()
{
   #if JUCE_LINUX || JUCE_BSD
    if (hostedEffects.load() > 0)
        return false;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr)
        return false;

    return ! mm->isThisTheMessageThread() || juce::Thread::getCurrentThread() != nullptr;
   #else
    return false;
   #endif
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
/** A descriptor and what it was open on when it was noted: a descriptor number the effect
    closed may be reused for something of Zorbel's own, which must never be served here. */
struct Registration
{
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;

    bool operator== (const Registration& other) const noexcept
    {
        return fd == other.fd && device == other.device && inode == other.inode;
    }
};

std::optional<Registration> registrationOf (int fd)
{
    struct stat info {};

    if (fstat (fd, &info) != 0)
        return std::nullopt;

    return Registration { fd, info.st_dev, info.st_ino };
}

std::vector<Registration> registeredNow()
{
    std::vector<Registration> result;

    for (auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        if (auto r = registrationOf (fd))
            result.push_back (*r);

    return result;
}

bool contains (const std::vector<Registration>& list, const Registration& r)
{
    return std::find (list.begin(), list.end(), r) != list.end();
}

std::mutex noted;
std::vector<Registration> effects;   // guarded by `noted`
} // namespace

void noteRegistrationsOf (const std::function<void()>& create)
{
    const auto before = registeredNow();

    const auto note = [&before]
    {
        const auto after = registeredNow();
        const std::scoped_lock sl (noted);

        for (const auto& r : after)
            if (! contains (before, r) && ! contains (effects, r))
                effects.push_back (r);
    };

    try
    {
        create();
    }
    catch (...)
    {
        note();
        throw;
    }

    note();
}

void serveHere()
{
    std::vector<Registration> toServe;
    {
        const std::scoped_lock sl (noted);
        const auto now = registeredNow();

        // What is no longer registered as it was is forgotten.
        effects.erase (std::remove_if (effects.begin(), effects.end(),
                                       [&now] (const Registration& r) { return ! contains (now, r); }),
                       effects.end());
        toServe = effects;
    }

    // Each call hands the descriptor to the effects that registered it, which take this thread
    // as their message thread and deliver what is waiting for them.
    for (const auto& r : toServe)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (r.fd);
}
#else
void noteRegistrationsOf (const std::function<void()>& create)
{
    create();
}

void serveHere() {}
#endif
} // namespace zorbel::effectMessageThreads
