// The audio thread never allocates: every processBlock path is run with an allocation counter
// armed on the calling thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/FixtureBundles.h"
#include "support/ProcessorHarness.h"

namespace
{
thread_local bool countingAllocations = false;
std::atomic<int> allocations { 0 };

void* allocate (std::size_t size)
{
    if (countingAllocations)
        ++allocations;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

struct AllocationCounter
{
    AllocationCounter()  { allocations = 0; countingAllocations = true; }
    ~AllocationCounter() { countingAllocations = false; }
    int count() const    { return allocations.load(); }
};
} // namespace

void* operator new (std::size_t size)                                   { return allocate (size); }
void* operator new[] (std::size_t size)                                 { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept   { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void operator delete (void* p) noexcept                                 { std::free (p); }
void operator delete[] (void* p) noexcept                               { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                    { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                  { std::free (p); }

using namespace zorbel::test;

TEST (Realtime, ProcessBlockAllocatesNothingOnAnyPath)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = freshFolder ("effects");
    const auto types = describeBundle (makeFixtureBundle (folder, "Latency256", configs::latency256));
    ASSERT_FALSE (types.empty());

    auto processor = makeProcessor();
    prepare (*processor, 48000.0, 512);
    ASSERT_TRUE (rollTo (*processor, types.front()));

    auto buffer = noise (2, 512, 0.3f);
    juce::MidiBuffer midi;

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

        // Warm up once: the effect's own first block may set itself up.
        processor->processBlock (buffer, midi);

        AllocationCounter counter;
        for (int block = 0; block < 64; ++block)
        {
            juce::AudioBuffer<float> shorter (buffer.getArrayOfWritePointers(), 2, 0, 1 + (block * 37) % 512);
            processor->processBlock (block % 2 == 0 ? buffer : shorter, midi);
        }

        EXPECT_EQ (counter.count(), 0);
    }
}
