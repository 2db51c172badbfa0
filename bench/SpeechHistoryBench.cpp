// What speech-gated loudness costs the audio thread after a reader's hold, and what a long
// speech-gated measurement costs in memory. A loudness measurer with speech gating meters recorded
// speech (looped) in stereo at 48 kHz.
//
//     build/bench/speech_history_bench catchup [rounds (20)]
//     build/bench/speech_history_bench memory [minutes (60)]
//
// catchup: blocks of 256 frames back to back on this thread, timed one by one. In every round a
// reader on another thread takes the speech-gated meter and holds it for 0.9 s of audio (170
// blocks); a reset comes 0.1 s into the hold. The reader then either reads as any reader does
// ("reader reads") or lets go without feeding what waited ("reader leaves"). Printed, median and
// worst over the rounds: the slowest of the 400 blocks between two holds (those that complete a
// classifier frame) and the slowest of the 60 blocks after a hold; and the median block. No real
// time: the blocks follow each other as fast as they are metered.
//
// memory: the heap in use (mallinfo2) before and after metering the given minutes in blocks of
// 8192 frames, per hour of audio; the measurer's tick comes once per second of audio.

#include "SpeechMaterial.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "settings/MeterSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double sampleRate = 48000.0;

/** The recorded speech of the speech classifier's tests at 48 kHz, half scale, both channels. */
juce::AudioBuffer<float> makeSpeech()
{
    return benchmaterial::readSpeech (juce::File (juce::String (QV_SPEECH_FIXTURE_DIR) + "/speech_16k.wav"),
                                      sampleRate);
}

/** The measurer's group tick where the measurer has one (the tick keeps storage topped up). */
template <typename M> auto tick (M& m, int) -> decltype (m.tickedByGroup(), void())
{
    m.tickedByGroup();
}
template <typename M> void tick (M&, long) {}

/** Feeds the looped speech in blocks of n frames. */
struct Feeder
{
    Feeder (LoudnessLevelMeasurer& m, const juce::AudioBuffer<float>& s, int n) : measurer (m), speech (s), block (2, n)
    {
    }

    /** Meters one block; its duration in milliseconds. */
    double next()
    {
        const int n = block.getNumSamples();
        if (position + n > speech.getNumSamples())
            position = 0;
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, speech, c, position, n);
        position += n;
        const auto began = Clock::now();
        measurer.process (block, 0, n, 1000);
        return std::chrono::duration<double, std::milli> (Clock::now() - began).count();
    }

    LoudnessLevelMeasurer& measurer;
    const juce::AudioBuffer<float>& speech;
    juce::AudioBuffer<float> block;
    int position = 0;
};

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct LeftBacklog : std::exception
{
};

/** Holds the speech-gated meter from a reader thread until let go. */
class Hold
{
public:
    Hold (LoudnessLevelMeasurer& m, bool leaveBacklog) : path (m.getSpeechGatedPath())
    {
        path.setReaderHoldHook (
            [this, leaveBacklog]
            {
                std::unique_lock<std::mutex> lock (mutex);
                if (holding)
                    return;
                holding = true;
                changed.notify_all();
                changed.wait (lock, [this] { return letGo; });
                if (leaveBacklog)
                    throw LeftBacklog();
            });
        reader = std::thread (
            [&m]
            {
                try
                {
                    m.getLoudnessValue (LoudnessLevelMeasurer::dialogueIntegrated, nullptr, nullptr);
                }
                catch (const LeftBacklog&)
                {
                }
            });
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return holding; });
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            letGo = true;
        }
        changed.notify_all();
        reader.join();
        path.setReaderHoldHook (nullptr);
    }

private:
    SpeechGatedLoudnessPath& path;
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, letGo = false;
    std::thread reader;
};

int catchUp (const juce::AudioBuffer<float>& speech, int rounds)
{
    constexpr int blockSize = 256;
    constexpr int heldBlocks = 170; // 0.9 s
    constexpr int resetAfter = 19;  // 0.1 s into the hold
    constexpr int blocksAfter = 60; // watched after the hold
    constexpr int blocksBetween = 400;

    for (const bool leave : {false, true})
    {
        MeterSettings settings; // meter channels 0 and 1 on inputs 0 and 1
        LoudnessLevelMeasurer measurer ("EBU", 2, true, &settings, 86400.0);
        measurer.setSampleRate (sampleRate);
        measurer.prepare();
        Feeder feeder (measurer, speech, blockSize);
        for (int b = 0; b < 2000; ++b)
            feeder.next();

        std::vector<double> plain, worstAfter;
        for (int r = 0; r < rounds; ++r)
        {
            for (int b = 0; b < blocksBetween; ++b)
                plain.push_back (feeder.next());
            tick (measurer, 0);

            Hold hold (measurer, leave);
            for (int b = 0; b < heldBlocks; ++b)
            {
                if (b == resetAfter)
                    measurer.reset();
                feeder.next();
            }
            hold.release();
            double worst = 0.0;
            for (int b = 0; b < blocksAfter; ++b)
                worst = std::max (worst, feeder.next());
            worstAfter.push_back (worst);
        }

        // Between holds the slowest blocks are those that complete a classifier frame.
        std::vector<double> worstPlain;
        for (std::size_t from = 0; from < plain.size(); from += blocksBetween)
            worstPlain.push_back (*std::max_element (plain.begin() + static_cast<long> (from),
                                                     plain.begin() + static_cast<long> (from + blocksBetween)));
        std::printf ("%s: slowest block between holds: median %.3f ms, worst %.3f ms; slowest block after the "
                     "hold: median %.3f ms, worst %.3f ms; median block %.3f ms (%d rounds, blocks of %d)\n",
                     leave ? "reader leaves" : "reader reads ", median (worstPlain),
                     *std::max_element (worstPlain.begin(), worstPlain.end()), median (worstAfter),
                     *std::max_element (worstAfter.begin(), worstAfter.end()), median (plain), rounds, blockSize);
    }
    return 0;
}

int memory (const juce::AudioBuffer<float>& speech, int minutes)
{
    constexpr int blockSize = 8192;
    MeterSettings settings;
    LoudnessLevelMeasurer measurer ("EBU", 2, true, &settings, 86400.0);
    measurer.setSampleRate (sampleRate);
    measurer.prepare();
    Feeder feeder (measurer, speech, blockSize);
    for (int b = 0; b < 100; ++b)
        feeder.next();

    const auto before = mallinfo2().uordblks;
    const auto blocks = static_cast<long long> (minutes * 60.0 * sampleRate / blockSize);
    const auto blocksPerSecond = static_cast<long long> (sampleRate / blockSize);
    const auto began = Clock::now();
    for (long long b = 0; b < blocks; ++b)
    {
        feeder.next();
        if (b % blocksPerSecond == 0)
            tick (measurer, 0);
    }
    const double seconds = std::chrono::duration<double> (Clock::now() - began).count();
    const auto after = mallinfo2().uordblks;
    const double grown = static_cast<double> (after) - static_cast<double> (before);
    std::printf ("%d minutes of speech-gated measurement: heap grew by %.2f MB, %.2f MB per hour "
                 "(metered in %.1f s)\n",
                 minutes, grown / 1.0e6, grown / 1.0e6 * 60.0 / minutes, seconds);
    bool invalid = true;
    const float dialogue = measurer.getLoudnessValue (LoudnessLevelMeasurer::dialogueIntegrated, nullptr, &invalid);
    std::printf ("dialogue IL %.2f LUFS%s\n", static_cast<double> (dialogue), invalid ? " (no value)" : "");
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto speech = makeSpeech();
    if (speech.getNumSamples() == 0)
    {
        std::printf ("speech fixture not found\n");
        return 1;
    }
    const bool memoryRun = argc > 1 && std::strcmp (argv[1], "memory") == 0;
    const int count = argc > 2 ? std::max (1, std::atoi (argv[2])) : (memoryRun ? 60 : 20);
    return memoryRun ? memory (speech, count) : catchUp (speech, count);
}
