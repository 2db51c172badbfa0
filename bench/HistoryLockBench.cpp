// How long the peak log's lock is held by the side that reads the log, while the audio thread
// records into it. A writer thread meters eight channels that go over every second block (one block
// of 256 frames at 48 kHz every 0.5 ms, ten times the real rate), recording into a full log; the
// main thread, standing for the message thread, tops the reserve up, counts, reads every row, makes
// the summary, sorts both ways, shows a full batch result in the log and clears it, back to back.
// Spinning threads keep the other cores busy. At the end it prints, per operation, the longest and
// the mean time the lock was held (the longest also in the holder's processor time, which leaves
// out the times it was preempted while holding it), and the writer's longest block of recording
// (its wait for the lock included) and its mean. First, alone on its thread, it times the writer's
// blocks into a full log in the order of recording and after a sort by level, where each new entry
// has to find the oldest one by a scan of the list.
//
//     build-bench/bench/history_lock_bench [seconds (5)] [spinning threads (usable cores - 2)]

#include "engine/DbfsScale.h"
#include "engine/LevelMeasurer.h"
#include "engine/OverloadHistory.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int numChannels = 8;
constexpr double blockSeconds = 256.0 / 48000.0;
constexpr auto blockInterval = std::chrono::microseconds (500);

double microseconds (Clock::duration d)
{
    return std::chrono::duration<double, std::micro> (d).count();
}

/** A measurer whose block peak and over state the bench sets. */
class SetLevelMeasurer : public LevelMeasurer
{
public:
    explicit SetLevelMeasurer (const juce::String& nameText) : LevelMeasurer (nameText, LevelMeasurer::evenChannel) {}
    void process (const juce::AudioBuffer<float>&, int, int, juce::uint32) override {}
    void prepare() override {}

    void show (float blockPeak)
    {
        peak = blockPeak;
        overState = blockPeak >= 1.0f ? LevelMeasurer::overNow : LevelMeasurer::overHeld;
    }
};

enum Operation
{
    topUp,
    count,
    rows,
    summary,
    sortByLevel,
    sortByTime,
    showResult,
    clearLog,
    numOperations
};

constexpr const char* operationNames[numOperations] = {
    "top-up (tick)", "count",        "read every row",    "summary",
    "sort by level", "sort by time", "show batch result", "clear",
};

/** The reading thread's processor time in nanoseconds: unlike the clock, it does not run on while
    the thread is preempted. */
long long threadNanoseconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<long long> (t.tv_sec) * 1000000000LL + t.tv_nsec;
}

/** The longest and total hold of the lock per operation, by the clock and in the holder's
    processor time; all on the reading thread. */
class HoldWatcher : public OverloadHistory::LockWatcher
{
public:
    void lockTaken() noexcept override
    {
        if (depth++ == 0)
        {
            takenAt = Clock::now();
            takenAtCpu = threadNanoseconds();
        }
    }

    void lockReleasing() noexcept override
    {
        if (--depth > 0)
            return;
        const auto cpu = threadNanoseconds() - takenAtCpu;
        const auto held = Clock::now() - takenAt;
        auto& s = stats[static_cast<size_t> (current)];
        s.longest = std::max (s.longest, held);
        s.longestCpuNs = std::max (s.longestCpuNs, cpu);
        s.total += held;
        ++s.holds;
    }

    struct Stats
    {
        Clock::duration longest{}, total{};
        long long longestCpuNs = 0;
        long holds = 0;
    };

    Operation current = topUp;
    std::array<Stats, numOperations> stats{};

private:
    int depth = 0;
    Clock::time_point takenAt;
    long long takenAtCpu = 0;
};

/** Records one block of every channel: over in odd blocks, so every second block opens an entry. */
void recordBlock (OverloadHistory& history, std::vector<std::unique_ptr<SetLevelMeasurer>>& measurers, long block,
                  OverloadHistory::Writer writer)
{
    const bool over = (block & 1) != 0;
    const double seconds = static_cast<double> (block) * blockSeconds;
    bool changed = false;
    for (int c = 0; c < numChannels; ++c)
    {
        auto& m = *measurers[static_cast<size_t> (c)];
        m.show (over ? 1.0f + 0.001f * static_cast<float> ((block + c) % 97) : 0.5f);
        changed = history.recordMeasurer (c, m, seconds, writer) || changed;
    }
    if (changed && writer == OverloadHistory::Writer::audioThread)
        history.markChanged();
}

std::vector<std::unique_ptr<SetLevelMeasurer>> makeMeasurers()
{
    std::vector<std::unique_ptr<SetLevelMeasurer>> measurers;
    for (int c = 0; c < numChannels; ++c)
        measurers.push_back (std::make_unique<SetLevelMeasurer> ("ch " + juce::String (c + 1)));
    return measurers;
}

/** A full log made by a writer that may allocate. */
void fill (OverloadHistory& history, long firstBlock)
{
    auto measurers = makeMeasurers();
    for (long block = firstBlock; block < firstBlock + 2 * OverloadHistory::maxEntries + 2; ++block)
        recordBlock (history, measurers, block, OverloadHistory::Writer::mayAllocate);
}
} // namespace

/** The writer's mean processor time (us) for one block of every channel into a full log, alone on
    its thread; every second block opens an entry and pushes the oldest out. */
double meanBlockIntoAFullLog (bool sortedByLevel)
{
    OverloadHistory history;
    history.startLogging();
    fill (history, 0);
    if (sortedByLevel)
        history.sortEntries (true);

    auto measurers = makeMeasurers();
    constexpr int rounds = 200, blocksPerRound = 500; // fewer entries a round than the reserve holds
    long long total = 0;
    long block = 10000;
    for (int round = 0; round < rounds; ++round)
    {
        history.publishChanges();
        const auto start = threadNanoseconds();
        for (int b = 0; b < blocksPerRound; ++b)
            recordBlock (history, measurers, block++, OverloadHistory::Writer::audioThread);
        total += threadNanoseconds() - start;
    }
    return static_cast<double> (total) / 1000.0 / (rounds * blocksPerRound);
}

int main (int argc, char** argv)
{
    std::printf ("writer alone, mean block into a full log: %.2f us in recording order, %.2f us sorted by level\n",
                 meanBlockIntoAFullLog (false), meanBlockIntoAFullLog (true));

    const int seconds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;
    cpu_set_t usable;
    const int cores = sched_getaffinity (0, sizeof (usable), &usable) == 0 ? CPU_COUNT (&usable) : 1;
    const int spinners = argc > 2 ? std::max (0, std::atoi (argv[2])) : std::max (0, cores - 2);

    OverloadHistory history;
    history.startLogging();
    fill (history, 0);

    OverloadHistory batchResult;
    batchResult.startLogging();
    fill (batchResult, 100000);
    batchResult.stopLogging();

    HoldWatcher watcher;
    history.setLockWatcher (&watcher);

    std::atomic<bool> stop{false};
    std::vector<std::thread> spinning;
    for (int i = 0; i < spinners; ++i)
        spinning.emplace_back (
            [&]
            {
                volatile unsigned long sink = 0;
                while (! stop.load (std::memory_order_relaxed))
                    sink = sink + 1;
            });

    Clock::duration longestBlock{}, totalBlocks{};
    long blocks = 0;
    std::thread writer (
        [&]
        {
            auto measurers = makeMeasurers();
            auto next = Clock::now();
            for (long block = 10000; ! stop.load (std::memory_order_relaxed); ++block)
            {
                const auto start = Clock::now();
                recordBlock (history, measurers, block, OverloadHistory::Writer::audioThread);
                const auto took = Clock::now() - start;
                longestBlock = std::max (longestBlock, took);
                totalBlocks += took;
                ++blocks;
                next += blockInterval;
                std::this_thread::sleep_until (next);
            }
        });

    const juce::BigInteger all = (1 << numChannels) - 1;
    const auto end = Clock::now() + std::chrono::seconds (seconds);
    for (long round = 0; Clock::now() < end; ++round)
    {
        watcher.current = topUp;
        history.publishChanges();

        watcher.current = count;
        const int numRows = history.getNumEntriesForChannels (all);

        watcher.current = rows;
        for (int i = 0; i < numRows; ++i)
        {
            double time = 0.0;
            juce::String text, overText;
            bool longOver = false, isMaxRow = false;
            history.getEntryForChannels (all, i, time, text, overText, longOver, isMaxRow);
        }

        watcher.current = summary;
        (void)history.getSummaryText (all);

        if (round % 4 == 0)
        {
            watcher.current = (round % 8 == 0) ? sortByLevel : sortByTime;
            history.sortEntries (round % 8 == 0);
        }

        if (round % 16 == 0)
        {
            watcher.current = clearLog;
            history.clear();
            watcher.current = showResult;
            history.replaceEntriesWith (batchResult);
        }
    }

    stop = true;
    writer.join();
    for (auto& t : spinning)
        t.join();
    history.setLockWatcher (nullptr);

    std::printf ("peak log lock, %d s, %d spinning threads, %ld writer blocks of %d channels\n", seconds, spinners,
                 blocks, numChannels);
    std::printf ("%-20s %8s %14s %18s %12s\n", "reading side", "holds", "longest (us)", "longest cpu (us)",
                 "mean (us)");
    for (int op = 0; op < numOperations; ++op)
    {
        const auto& s = watcher.stats[static_cast<size_t> (op)];
        std::printf ("%-20s %8ld %14.1f %18.1f %12.2f\n", operationNames[op], s.holds, microseconds (s.longest),
                     static_cast<double> (s.longestCpuNs) / 1000.0,
                     s.holds > 0 ? microseconds (s.total) / static_cast<double> (s.holds) : 0.0);
    }
    std::printf ("writer: longest block of recording %.1f us, mean %.2f us\n", microseconds (longestBlock),
                 blocks > 0 ? microseconds (totalBlocks) / static_cast<double> (blocks) : 0.0);
    return 0;
}
