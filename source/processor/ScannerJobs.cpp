#include "processor/ScannerJobs.h"

#include "base/Log.h"

#include <thread>

namespace zorbel
{
namespace
{
std::atomic<int> poolsStillEnding { 0 };
} // namespace

void endScannerPool (std::unique_ptr<juce::ThreadPool> pool, int waitMs)
{
    if (pool == nullptr || pool->removeAllJobs (true, waitMs))
        return;   // every job has ended: the pool's idle thread stops at once

    // Destroying the pool now would wait again and then kill its thread in the middle of its
    // job. The job holds nothing of the processor, so it may finish later.
    zorbelLog ("scanner: a job is still running after " + juce::String (waitMs)
               + " ms - it is left to finish on its own");

    auto* orphan = pool.release();
    ++poolsStillEnding;

    try
    {
        std::thread ([orphan]
        {
            orphan->removeAllJobs (true, -1);
            delete orphan;
            --poolsStillEnding;
        }).detach();
    }
    catch (...)
    {
        // No thread to wait with: the pool stays, its job runs to its end, its thread idles.
    }
}

int scannerPoolsStillEnding() noexcept
{
    return poolsStillEnding.load();
}
} // namespace zorbel
