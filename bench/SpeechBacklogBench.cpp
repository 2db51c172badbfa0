// Whether the speech-gated loudness path loses audio on a loaded machine. A feeder thread meters
// recorded speech (looped) in stereo at 48 kHz in blocks of 256 frames on the audio clock (one block every 5.33 ms,
// late blocks back to back, as a device callback catches up), a reader thread reads every dialogue
// value (dialogue-gated integrated loudness and range, speech share) at the group tick rate of
// 100 Hz, and spinning threads keep every core busy. At the end it prints the samples the path
// dropped, the busy share of all cores over the run, and the feeder's and reader's worst delays.
//
//     build-bench/bench/speech_backlog_bench [seconds (60)] [spinning threads (one per core)]
//
// The feeder asks for real-time scheduling (SCHED_FIFO) as an audio thread would and says whether
// it got it; without it the feeder competes with the spinners like any other thread.

#include "BenchMaterial.h"
#include "SpeechMaterial.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "settings/MeterSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int tickMs = 10; // the measurer manager's 100 ticks per second
constexpr int loopSeconds = 10;
using benchmaterial::pi;

/** Busy and total jiffies of all cores together (the first line of /proc/stat). */
struct CpuTimes
{
    unsigned long long busy = 0, total = 0;
};

CpuTimes readCpuTimes()
{
    std::ifstream stat ("/proc/stat");
    std::string line;
    std::getline (stat, line);
    std::istringstream fields (line);
    std::string cpu;
    fields >> cpu;
    CpuTimes t;
    unsigned long long value = 0;
    for (int i = 0; fields >> value; ++i)
    {
        t.total += value;
        if (i != 3 && i != 4) // idle and iowait
            t.busy += value;
    }
    return t;
}

/** The recorded speech of the speech classifier's tests (espeak-ng, 16 kHz) at 48 kHz, half
    scale, on both channels, looped; a low-passed noise and a tone when it cannot be read. */
juce::AudioBuffer<float> makeMaterial()
{
    auto speech =
        benchmaterial::readSpeech (juce::File (juce::String (QV_SPEECH_FIXTURE_DIR) + "/speech_16k.wav"), sampleRate);
    if (speech.getNumSamples() > 0)
        return speech;

    std::printf ("speech fixture not found: metering noise and a tone\n");
    const int frames = loopSeconds * static_cast<int> (sampleRate);
    juce::AudioBuffer<float> material (2, frames);
    benchmaterial::LowPassedNoise noise;
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / sampleRate;
        const double gain = benchmaterial::contourGain (t, loopSeconds, 0, -6.0);
        const double tone = 0.3 * std::sin (2.0 * pi * 220.0 * t);
        const auto x = static_cast<float> (gain * (static_cast<double> (noise.next()) + tone));
        material.setSample (0, i, x);
        material.setSample (1, i, x);
    }
    return material;
}

bool askForRealTime()
{
    sched_param p{};
    p.sched_priority = std::max (1, sched_get_priority_max (SCHED_FIFO) - 10);
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &p) == 0;
}
} // namespace

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 60;
    const int spinners =
        argc > 2 ? std::max (0, std::atoi (argv[2])) : static_cast<int> (std::thread::hardware_concurrency());

    MeterSettings settings; // meter channels 0 and 1 on inputs 0 and 1
    LoudnessLevelMeasurer measurer ("EBU", 2, true, &settings, 86400.0);
    measurer.setSampleRate (sampleRate);
    measurer.prepare();
    if (measurer.hasConfigurationFailed())
    {
        std::printf ("configuration failed: %s\n", measurer.getConfigurationError().toRawUTF8());
        return 1;
    }

    const auto material = makeMaterial();
    const int numBlocks = static_cast<int> (seconds * sampleRate) / blockSize;

    std::atomic<bool> stop{false};
    std::vector<std::thread> spinning;
    for (int i = 0; i < spinners; ++i)
        spinning.emplace_back (
            [&stop]
            {
                volatile unsigned long long n = 0;
                while (! stop.load (std::memory_order_relaxed))
                    n = n + 1;
            });

    const auto cpuBefore = readCpuTimes();
    const auto start = Clock::now() + std::chrono::milliseconds (50);

    std::atomic<bool> feederRealTime{false};
    double worstFeederLateMs = 0.0;
    std::thread feeder (
        [&]
        {
            feederRealTime = askForRealTime();
            juce::AudioBuffer<float> block (2, blockSize);
            const int loopBlocks = material.getNumSamples() / blockSize;
            for (int b = 0; b < numBlocks; ++b)
            {
                const auto due =
                    start + std::chrono::microseconds (static_cast<long long> (1.0e6 * b * blockSize / sampleRate));
                std::this_thread::sleep_until (due);
                const double lateMs = std::chrono::duration<double, std::milli> (Clock::now() - due).count();
                worstFeederLateMs = std::max (worstFeederLateMs, lateMs);
                const int offset = (b % loopBlocks) * blockSize;
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, material, c, offset, blockSize);
                measurer.process (block, 0, blockSize, static_cast<juce::uint32> (b * blockSize / 48));
            }
        });

    std::atomic<bool> feederDone{false};
    double worstReadMs = 0.0;
    long long reads = 0;
    float lastDialogue = 0.0f, lastRange = 0.0f;
    juce::String lastShare;
    std::thread reader (
        [&]
        {
            for (auto due = start; ! feederDone.load(); due += std::chrono::milliseconds (tickMs))
            {
                std::this_thread::sleep_until (due);
                const auto began = Clock::now();
                bool underRange = false, invalid = false;
                lastDialogue =
                    measurer.getLoudnessValue (LoudnessLevelMeasurer::dialogueIntegrated, &underRange, &invalid);
                lastRange = measurer.getLoudnessValue (LoudnessLevelMeasurer::dialogueRange, &underRange, &invalid);
                lastShare = measurer.getSpeechPercentageText();
                worstReadMs =
                    std::max (worstReadMs, std::chrono::duration<double, std::milli> (Clock::now() - began).count());
                ++reads;
            }
        });

    feeder.join();
    feederDone = true;
    reader.join();
    const auto cpuAfter = readCpuTimes();
    stop = true;
    for (auto& t : spinning)
        t.join();

    const double busyShare = static_cast<double> (cpuAfter.busy - cpuBefore.busy) /
                             static_cast<double> (std::max (1ull, cpuAfter.total - cpuBefore.total));
    std::printf ("audio: %d s at %.0f Hz in blocks of %d (%d blocks), feeder real-time: %s\n", seconds, sampleRate,
                 blockSize, numBlocks, feederRealTime.load() ? "yes" : "no");
    std::printf ("load: %d spinning threads on %u cores, all cores busy %.1f %% of the run\n", spinners,
                 std::thread::hardware_concurrency(), 100.0 * busyShare);
    std::printf ("reader: %lld reads of every dialogue value, worst read %.1f ms\n", reads, worstReadMs);
    std::printf ("feeder: worst lateness of a block %.1f ms\n", worstFeederLateMs);
    std::printf ("last read: dialogue IL %.2f LUFS, dialogue LRA %.2f LU, speech %s\n",
                 static_cast<double> (lastDialogue), static_cast<double> (lastRange), lastShare.toRawUTF8());
    std::printf ("samples dropped: %lld\n",
                 static_cast<long long> (measurer.getSpeechGatedPath().getNumDroppedSamples()));
    return 0;
}
