// How many times faster than real time the loudness meters process a 10-minute 5.1 programme at
// 48 kHz in 8192-frame blocks: the programme meter, the range meter and the true-peak detector as
// the engine drives them, against libebur128 (integrated loudness, loudness range and true peak)
// on the same signal in the same block size. Run it on one core:
//
//     taskset -c 0 build-bench/bench/loudness_bench [repetitions]
//
// Each side runs `repetitions` times (default 3); the best run counts. Times are CPU time of the
// process, which a loaded machine disturbs far less than the wall clock. The readings of both are
// printed as well, as a cross-check of the two implementations.

#include "BenchMaterial.h"
#include "metering/classic/LoudnessMeters.h"
#include "metering/classic/TruePeakDetector.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr int numChannels = 6;
constexpr int blockFrames = 8192;
constexpr double programmeSeconds = 600.0;
constexpr int loopSeconds = 30; // the programme is this much distinct material, repeated
using benchmaterial::pi;

/** 30 s of 5.1 material: per channel a low-passed noise and a tone under a slow level contour
    spanning about 20 dB, so that both gates and the range have work to do. Channel 3 (LFE) is a
    low tone only. Stored per channel (planar) and interleaved. */
struct Programme
{
    std::vector<std::vector<float>> planar;
    std::vector<float> interleaved;

    Programme()
    {
        const int frames = loopSeconds * sampleRate;
        planar.assign (numChannels, std::vector<float> (static_cast<std::size_t> (frames)));
        interleaved.resize (static_cast<std::size_t> (frames) * numChannels);
        benchmaterial::LowPassedNoise noise;
        for (int c = 0; c < numChannels; ++c)
        {
            noise.restartFilter();
            for (int i = 0; i < frames; ++i)
            {
                const float lowPassed = noise.next();
                const double t = static_cast<double> (i) / sampleRate;
                const double gain = benchmaterial::contourGain (t, loopSeconds, c, -12.0);
                const double tone =
                    c == 3 ? std::sin (2.0 * pi * 60.0 * t) : 0.3 * std::sin (2.0 * pi * (220.0 + 110.0 * c) * t);
                const float value =
                    static_cast<float> (gain * (c == 3 ? tone : static_cast<double> (lowPassed) + tone));
                planar[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] = value;
                interleaved[static_cast<std::size_t> (i) * numChannels + static_cast<std::size_t> (c)] = value;
            }
        }
    }

    int frames() const { return static_cast<int> (planar[0].size()); }
};

struct Result
{
    double seconds = 1e30;
    double integrated = 0.0, range = 0.0, truePeakDb = -1e9;
};

/** The process's CPU time in seconds: unlike the wall clock, it does not count the time another
    process on a loaded machine takes the core away (both sides run on this one thread). */
double cpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}

double secondsSince (double start)
{
    return cpuSeconds() - start;
}

/** Calls block (offset into the loop, frames) for every block of the 10-minute programme. */
template <typename Block> void forEachBlock (const Programme& p, Block&& block)
{
    const auto total = static_cast<long> (programmeSeconds * sampleRate);
    long done = 0;
    int offset = 0;
    while (done < total)
    {
        const int frames =
            static_cast<int> (std::min<long> ({blockFrames, total - done, static_cast<long> (p.frames() - offset)}));
        block (offset, frames);
        done += frames;
        offset = (offset + frames) % p.frames();
    }
}

Result runOurs (const Programme& p)
{
    using namespace tnvMetering;
    Result r;
    const double start = cpuSeconds();
    CProgrammeLoudnessMeter programme;
    CHistogramBasedLoudnessRangeMeter range;
    CTruePeakDetector truePeak;
    const auto maxDuration = static_cast<std::uint64_t> (86400.0 * sampleRate + 1.0);
    if (programme.init (sampleRate, numChannels, maxDuration, blockFrames, -70.0f, -10.0f, 400.0f, 100.0f) != 0 ||
        range.init (sampleRate, numChannels, maxDuration, blockFrames, 3, -70.0f, -20.0f, 3000.0f, 100.0f) != 0 ||
        truePeak.init (numChannels, blockFrames, sampleRate, sampleRate * 4.131313131313f) != 0)
    {
        std::fprintf (stderr, "set-up failed\n");
        std::exit (1);
    }
    float maxPeak = 0.0f;
    float sink = 0.0f;
    const float* channels[numChannels];
    forEachBlock (p,
                  [&] (int offset, int frames)
                  {
                      for (int c = 0; c < numChannels; ++c)
                          channels[c] = p.planar[static_cast<std::size_t> (c)].data() + offset;
                      programme.process (channels, frames);
                      range.process (channels, frames);
                      sink +=
                          programme.getCurrentLoudness() + range.getCurrentLoudness(); // as the engine reads per block
                      truePeak.process (channels, frames, nullptr);
                      for (int c = 0; c < numChannels; ++c)
                          maxPeak = std::max (maxPeak, truePeak.getPeak (c));
                  });
    r.integrated = programme.getIntegratedLoudness();
    r.range = range.getLoudnessRange (nullptr, nullptr);
    r.truePeakDb = 20.0 * std::log10 (static_cast<double> (maxPeak));
    r.seconds = secondsSince (start);
    if (std::isnan (sink))
        std::printf ("(unreachable)\n");
    return r;
}

Result runLibebur128 (const Programme& p)
{
    Result r;
    const double start = cpuSeconds();
    ebur128_state* st =
        ebur128_init (numChannels, sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    // The same channel weights as ours: L R C LFE Ls Rs.
    const int map[numChannels] = {EBUR128_LEFT,   EBUR128_RIGHT,         EBUR128_CENTER,
                                  EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    for (int c = 0; c < numChannels; ++c)
        ebur128_set_channel (st, static_cast<unsigned> (c), map[c]);
    forEachBlock (p,
                  [&] (int offset, int frames)
                  {
                      ebur128_add_frames_float (st,
                                                p.interleaved.data() + static_cast<std::size_t> (offset) * numChannels,
                                                static_cast<std::size_t> (frames));
                  });
    ebur128_loudness_global (st, &r.integrated);
    ebur128_loudness_range (st, &r.range);
    double maxPeak = 0.0;
    for (unsigned c = 0; c < numChannels; ++c)
    {
        double peak = 0.0;
        ebur128_true_peak (st, c, &peak);
        maxPeak = std::max (maxPeak, peak);
    }
    r.truePeakDb = 20.0 * std::log10 (maxPeak);
    ebur128_destroy (&st);
    r.seconds = secondsSince (start);
    return r;
}

void print (const char* name, const Result& r)
{
    std::printf ("%-34s %8.3f s  %7.1f x real time   I %7.2f LUFS  LRA %6.2f LU  TP %6.2f dBTP\n", name, r.seconds,
                 programmeSeconds / r.seconds, r.integrated, r.range, r.truePeakDb);
}
} // namespace

int main (int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max (1, std::atoi (argv[1])) : 3;
    std::printf ("10-minute 5.1 programme at 48 kHz, blocks of %d frames, best of %d runs\n", blockFrames, repetitions);
    const Programme programme;

    Result ours, reference;
    for (int i = 0; i < repetitions; ++i)
    {
        const Result a = runOurs (programme);
        if (a.seconds < ours.seconds)
            ours = a;
        const Result b = runLibebur128 (programme);
        if (b.seconds < reference.seconds)
            reference = b;
    }
    print ("programme + range + true peak", ours);
    print ("libebur128 (I, LRA, true peak)", reference);
    std::printf ("speed ratio (ours / libebur128): %.2f\n", reference.seconds / ours.seconds);
    return 0;
}
