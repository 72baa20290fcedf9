// The audio thread never allocates: every processBlock path is run with a counter armed on the
// calling thread that sees every heap allocation, whichever way it is made (malloc, calloc,
// realloc, the aligned kinds or operator new).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "support/FixtureBundles.h"
#include "support/ProcessorHarness.h"

namespace
{
thread_local bool countingAllocations = false;
std::atomic<int> allocations { 0 };

void noteAllocation() noexcept
{
    if (countingAllocations)
        ++allocations;
}

struct AllocationCounter
{
    AllocationCounter()  { allocations = 0; countingAllocations = true; }
    ~AllocationCounter() { countingAllocations = false; }
    int count() const    { return allocations.load(); }
};
} // namespace

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
// The sanitizer's allocator serves every kind of allocation, operator new included, and tells
// this hook about each one on the allocating thread. (The sanitizer runtimes export it; GCC 12
// ships no header for it.)
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                         void (*) (const volatile void*));

namespace
{
void allocationHook (const volatile void*, std::size_t) { noteAllocation(); }
void releaseHook (const volatile void*) {}

// (It takes both hooks or neither.)
const int hookInstalled = __sanitizer_install_malloc_and_free_hooks (allocationHook, releaseHook);
} // namespace
#else
// Without a sanitizer this program's malloc family stands in front of the C library's (operator
// new and JUCE's buffers end up here too).
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size)                       { noteAllocation(); return __libc_malloc (size); }
void* calloc (std::size_t count, std::size_t size)    { noteAllocation(); return __libc_calloc (count, size); }
void* realloc (void* p, std::size_t size)             { noteAllocation(); return __libc_realloc (p, size); }
void* memalign (std::size_t alignment, std::size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
void* aligned_alloc (std::size_t alignment, std::size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
void* valloc (std::size_t size)                       { noteAllocation(); return __libc_memalign (4096, size); }

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : ENOMEM;
}
}
#endif

using namespace zorbel::test;

namespace
{
struct RealtimeTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder = freshFolder ("effects");
    juce::MidiBuffer midi;

    juce::PluginDescription effect (const juce::String& name, const char* config)
    {
        return fixtureEffect (folder, name, config);
    }

    /** Runs blocks of varying length (and, every so often, one longer than prepared) once to warm
        up and then with the counter armed; returns the allocations counted. */
    int allocationsWhileProcessing (ZorbelProcessor& p, juce::AudioBuffer<float>& buffer, bool withLongBlocks = false)
    {
        const auto run = [&] (int block)
        {
            const auto length = withLongBlocks && block % 5 == 4 ? buffer.getNumSamples()
                                                                 : 1 + (block * 37) % (buffer.getNumSamples() / 2);
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, length);
            p.processBlock (part, midi);
            p.processBlockBypassed (part, midi);
        };

        for (int block = 0; block < 8; ++block)
            run (block);

        AllocationCounter counter;
        for (int block = 0; block < 64; ++block)
            run (block);

        return counter.count();
    }
};
} // namespace

TEST_F (RealtimeTest, CounterSeesEveryKindOfAllocation)
{
    // The counter itself must work, or the tests below prove nothing.
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    ASSERT_NE (hookInstalled, 0);
   #endif

    // (Through a volatile pointer: an optimiser may drop an allocation that is freed unused.)
    static void* volatile kept = nullptr;
    const std::function<void()> kinds[] = {
        [] { kept = std::malloc (16); std::free (kept); },
        [] { kept = std::calloc (4, 4); std::free (kept); },
        [] { kept = std::realloc (nullptr, 16); std::free (kept); },
        [] { kept = std::aligned_alloc (64, 64); std::free (kept); },
        [] { void* p = nullptr; if (posix_memalign (&p, 64, 64) == 0) { kept = p; std::free (kept); } },
        [] { kept = new int (1); delete static_cast<int*> (kept); },
        [] { juce::HeapBlock<float> block (32); kept = block.get(); },
    };

    for (size_t i = 0; i < std::size (kinds); ++i)
    {
        AllocationCounter counter;
        kinds[i]();
        EXPECT_GE (counter.count(), 1) << "kind " << i;
    }

    // Only the armed thread counts (the other one is started before the counter is armed: starting
    // a thread allocates on the starting thread).
    std::atomic<bool> go { false };
    std::thread other ([&go]
    {
        while (! go.load())
            std::this_thread::yield();

        std::free (std::malloc (16));
    });

    AllocationCounter counter;
    go = true;
    other.join();
    EXPECT_EQ (counter.count(), 0);
}

TEST_F (RealtimeTest, ProcessBlockAllocatesNothingOnAnyPath)
{
    auto processor = makeProcessor();
    prepare (*processor, 48000.0, 512);
    auto buffer = noise (2, 1024, 0.3f);

    {
        SCOPED_TRACE ("no effect hosted, blocks longer than prepared");
        EXPECT_EQ (allocationsWhileProcessing (*processor, buffer, true), 0);
    }

    ASSERT_TRUE (rollTo (*processor, effect ("Latency256", configs::latency256)));

    struct Path { int mask; int slope; int solo; const char* what; };
    const Path paths[] = {
        { 7, 24, 0, "full band" },
        { 2, 6, 0, "band path, 6 dB" },
        { 5, 12, 0, "band path, 12 dB" },
        { 2, 24, 0, "band path, 24 dB" },
        { 2, 24, 3, "solo" },
    };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.what);
        processor->setBands (200.0f, 2000.0f, path.mask, path.slope);
        processor->setSoloBand (path.solo);
        EXPECT_EQ (allocationsWhileProcessing (*processor, buffer, true), 0);
    }

    {
        SCOPED_TRACE ("busy lock");
        processor->setSoloBand (0);
        const juce::ScopedLock sl (ZorbelProcessorTestAccess::callbackLock (*processor));
        int counted = -1;
        std::thread audio ([&] { counted = allocationsWhileProcessing (*processor, buffer, true); });
        audio.join();
        EXPECT_EQ (counted, 0);
    }
}

TEST_F (RealtimeTest, GuardsAllocateNothingEither)
{
    // Non-finite output dropped, and output clamped at the ceiling, each raising its notice for
    // the message thread.
    struct Case { const char* name; const char* config; float amplitude; const char* notice; };
    const Case cases[] = {
        { "BrokenExciter", configs::nanEveryBlock, 0.3f, "returned a non-finite sample" },
        { "Booster", "name=Booster\ngain=8\n", 0.9f, "ran past the output ceiling" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedEnv noMatch ("ZORBEL_MATCH", "0");
        auto processor = makeProcessor();
        prepare (*processor, 48000.0, 512);
        ASSERT_TRUE (rollTo (*processor, effect (c.name, c.config)));

        auto buffer = noise (2, 1024, c.amplitude);
        EXPECT_EQ (allocationsWhileProcessing (*processor, buffer), 0);

        // ... and the notice still reaches the log, from the message thread.
        EXPECT_TRUE (pumpUntil ([&] { return readText (zorbelLogFile()).contains (c.notice); }, 5000));
    }
}
