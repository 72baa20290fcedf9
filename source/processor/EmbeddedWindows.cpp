#include "processor/EmbeddedWindows.h"

#include "processor/EffectMessageThreads.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <deque>
#include <exception>

namespace
{
/** One thing waiting to be deleted, with what runs after it. */
struct Retiree
{
    juce::uint64 id = 0;
    std::unique_ptr<juce::Component> component;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::function<void()> whenDeleted;

    ~Retiree()
    {
        // Deleted on whichever thread runs this process's messages now, which after the host let
        // the last Zorbel go is a new thread of JUCE's own.
        if (component != nullptr || instance != nullptr)
            zorbel::effectMessageThreads::serveHere();

        component.reset();
        instance.reset();

        if (whenDeleted != nullptr)
            whenDeleted();
    }
};

/** Everything waiting, in the order it came. Deleted with JUCE's other singletons when JUCE
    shuts down (in a plug-in: when the host lets its last instance go), before the windowing
    system it needs; by then nothing that is still queued will ever run. */
class Retirement final : private juce::DeletedAtShutdown
{
public:
    Retirement() = default;

    ~Retirement() override
    {
        // JUCE shuts down on the thread that let the last Zorbel go. When that is not the thread
        // that ran Zorbel's messages last (JUCE's own plug-in message thread, stopped by now, or
        // one that the host served Zorbel's run loop on), nothing would run what the deletions
        // below hand to the message thread and wait for: this thread takes that part over.
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->isThisTheMessageThread())
            mm->setCurrentThreadAsMessageThread();

        while (auto first = takeFirst())
            first.reset();

        letKeptEffectsGo();
        clearSingletonInstance();
    }

    void add (std::unique_ptr<Retiree> retiree)
    {
        // Numbered across the whole process, so that a message of an earlier JUCE session can
        // never release something of a later one.
        static std::atomic<juce::uint64> lastId { 0 };
        const auto id = retiree->id = ++lastId;
        {
            const juce::ScopedLock sl (lock);
            waiting.push_back (std::move (retiree));
        }

        // Delivered after everything queued before it.
        const auto queued = juce::MessageManager::callAsync ([id]
        {
            if (auto* self = getInstanceWithoutCreating())
                self->release (id);
        });

        // Without a message loop nothing is queued that could still call into it.
        if (! queued)
            release (id);
    }

    bool isHolding() const
    {
        const juce::ScopedLock sl (lock);
        return ! waiting.empty();
    }

    /** Keeps an effect until it can go without pulling the run loop out from under a dispatch
        under way: until another effect is hosted, or JUCE shuts down. */
    void keep (std::unique_ptr<juce::AudioPluginInstance> instance)
    {
        const juce::ScopedLock sl (lock);
        kept.push_back (std::move (instance));
    }

    /** Deletes the effects kept so far. */
    void letKeptEffectsGo()
    {
        std::deque<std::unique_ptr<juce::AudioPluginInstance>> going;
        {
            const juce::ScopedLock sl (lock);
            std::swap (going, kept);
        }

        if (going.empty())
            return;

        zorbel::effectMessageThreads::serveHere();

        while (! going.empty())
            going.pop_front();
    }

    JUCE_DECLARE_SINGLETON_INLINE (Retirement, false)

private:
    void release (juce::uint64 id)
    {
        std::unique_ptr<Retiree> found;
        {
            const juce::ScopedLock sl (lock);
            const auto it = std::find_if (waiting.begin(), waiting.end(), [id] (const auto& r) { return r->id == id; });

            if (it == waiting.end())
                return;

            found = std::move (*it);
            waiting.erase (it);
        }

        const auto unsafe = zorbel::effectMessageThreads::lastEffectWouldGoUnsafely();

        if (unsafe && found->instance != nullptr)
            keep (std::move (found->instance));

        if (! unsafe)
            letKeptEffectsGo();

        // Deleted outside the lock: a deletion may hand over more.
    }

    std::unique_ptr<Retiree> takeFirst()
    {
        const juce::ScopedLock sl (lock);

        if (waiting.empty())
            return nullptr;

        auto first = std::move (waiting.front());
        waiting.pop_front();
        return first;
    }

    juce::CriticalSection lock;
    std::deque<std::unique_ptr<Retiree>> waiting;
    std::deque<std::unique_ptr<juce::AudioPluginInstance>> kept;

    JUCE_DECLARE_NON_COPYABLE (Retirement)
};

#if JUCE_LINUX || JUCE_BSD
/** Calls `act` on every window embedding inside `c`, `c` itself included. */
template <typename Act>
void forEachEmbedding (juce::Component& c, Act&& act)
{
    if (auto* embedding = dynamic_cast<juce::XEmbedComponent*> (&c))
        act (*embedding);

    for (auto* child : c.getChildren())
        forEachEmbedding (*child, act);
}

/** Makes every embedding inside `c` give its window back; it queues nothing more afterwards. */
void letGoOfEmbeddedWindows (juce::Component& c)
{
    forEachEmbedding (c, [] (juce::XEmbedComponent& embedding) { embedding.removeClient(); });
}
#endif
} // namespace

namespace zorbel
{
void deleteEmbeddingLater (std::unique_ptr<juce::Component> component, std::function<void()> whenDeleted)
{
    if (component == nullptr)
    {
        if (whenDeleted != nullptr)
            whenDeleted();

        return;
    }

    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (component.get()))
        editor->processor.editorBeingDeleted (editor);

   #if JUCE_LINUX || JUCE_BSD
    // Before it leaves its parent: taking it off calls into what it shows (JUCE's VST3 window
    // asks the effect for its size), which then runs with its window already let go, so that a
    // window it makes meanwhile lies outside ours and is never taken in again.
    letGoOfEmbeddedWindows (*component);
   #endif

    // Taking it off may throw (from the effect): it is retired all the same, then the caller
    // hears of it.
    std::exception_ptr thrown;

    if (auto* parent = component->getParentComponent())
    {
        try
        {
            parent->removeChildComponent (component.get());
        }
        catch (...)
        {
            thrown = std::current_exception();
        }
    }

   #if JUCE_LINUX || JUCE_BSD
    auto retiree = std::make_unique<Retiree>();
    retiree->component = std::move (component);
    retiree->whenDeleted = std::move (whenDeleted);
    Retirement::getInstance()->add (std::move (retiree));
   #else
    component.reset();

    if (whenDeleted != nullptr)
        whenDeleted();
   #endif

    if (thrown != nullptr)
        std::rethrow_exception (thrown);
}

void deleteAfterEmbeddings (std::unique_ptr<juce::AudioPluginInstance> instance)
{
    auto* retirement = Retirement::getInstanceWithoutCreating();

    if (effectMessageThreads::lastEffectWouldGoUnsafely())
    {
        if (instance != nullptr)
            Retirement::getInstance()->keep (std::move (instance));

        return;
    }

    // An effect kept earlier can go now that it would not be the last.
    if (retirement != nullptr)
        retirement->letKeptEffectsGo();

    if (instance == nullptr)
        return;

    if (retirement == nullptr || ! retirement->isHolding())
    {
        instance.reset();
        return;
    }

    auto retiree = std::make_unique<Retiree>();
    retiree->instance = std::move (instance);
    retirement->add (std::move (retiree));
}

void followMovedEmbeddings (juce::Component& component)
{
   #if JUCE_LINUX || JUCE_BSD
    forEachEmbedding (component, [] (juce::XEmbedComponent& embedding) { embedding.updateEmbeddedBounds(); });
   #else
    juce::ignoreUnused (component);
   #endif
}
} // namespace zorbel
