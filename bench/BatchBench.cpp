// How fast batch file metering runs: a 10-minute stereo 48 kHz WAV file (24 bit, low-passed noise
// with a slow level contour) metered through the batch path (file reader, worker thread, process
// core, measurer ticks) with the EBU R 128 loudness type, whose measurer runs the true-peak
// detector as well, and, in the same run, through ffmpeg's ebur128 filter with peak=true on the
// same file. Prints each one's speed as a multiple of real time and the ratio of the two:
//
//     build-bench/bench/batch_bench [minutes] [repetitions]
//
// The best of `repetitions` (default 3) counts for each. The batch path runs without its progress
// window and without the half-second pause after each file's view rebuild (a pause for the eye,
// not metering); the measurers are those the main view builds for the type. tools/bench.sh
// installs ffmpeg for this program; without it only the batch path is timed.

#include "BatchTestSupport.h"
#include "BenchMaterial.h"
#include "logging/BatchFileMetering.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace
{
constexpr double sampleRate = 48000.0;

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

bool writeMaterial (const juce::File& file, double seconds)
{
    benchmaterial::LowPassedNoise noise;
    const auto frames = static_cast<juce::int64> (seconds * sampleRate);
    return batchtest::writeWav (file, juce::AudioChannelSet::stereo(), sampleRate, frames,
                                [&noise] (int, juce::int64 frame)
                                {
                                    // A level contour of about a minute, 0 to -30 dB, over the noise: -20 to -30 LUFS.
                                    const double t = (double)frame / sampleRate;
                                    const double contour = std::pow (10.0, (-15.0 + 15.0 * std::sin (t / 10.0)) / 20.0);
                                    return static_cast<float> (contour * 0.3 * static_cast<double> (noise.next()));
                                });
}

double timeBatch (const juce::File& file, juce::String& summary)
{
    OvnPlugin processor (nullptr, OvnPlugin::Hosting::standalone);
    auto& settings = processor.getSettings();
    settings.setMeterTypeByName (settings.getMeterTypeName (MeterType::Loudness_EBU));
    settings.getCurrentMeterTypeSettings().additionalViewFlags = 0x01;
    batchtest::rebuildMeasurers (processor);

    BatchFileMetering::Options options;
    options.showProgressWindow = false;
    options.showAlert = false;
    options.settleMs = 0;
    options.rebuildView = [&processor] { batchtest::rebuildMeasurers (processor); };

    std::ostringstream discard;
    auto* previous = std::cerr.rdbuf (discard.rdbuf());
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = BatchFileMetering::run (processor, nullptr, {file.getFullPathName()}, options);
    const double elapsed = secondsSince (start);
    std::cerr.rdbuf (previous);

    if (! outcome.errors.isEmpty() || processor.getFileResults().isEmpty())
    {
        std::fprintf (stderr, "batch run failed: %s\n", outcome.errors.joinIntoString ("; ").toRawUTF8());
        std::exit (1);
    }
    summary = processor.getFileResults()[0]->summaryText;
    return elapsed;
}

double timeFfmpeg (const juce::File& file, juce::String& summary)
{
    juce::ChildProcess ffmpeg;
    const auto start = std::chrono::steady_clock::now();
    if (! ffmpeg.start (juce::StringArray{"ffmpeg", "-nostats", "-hide_banner", "-i", file.getFullPathName(),
                                          "-filter_complex", "ebur128=peak=true", "-f", "null", "-"}))
        return -1.0;
    const auto output = ffmpeg.readAllProcessOutput();
    ffmpeg.waitForProcessToFinish (-1);
    const double elapsed = secondsSince (start);
    if (ffmpeg.getExitCode() != 0)
        return -1.0;

    // The filter's final summary: integrated loudness and true peak.
    juce::StringArray lines;
    lines.addLines (output.fromLastOccurrenceOf ("Summary:", false, false));
    lines.trim();
    lines.removeEmptyStrings();
    summary = lines.joinIntoString (" ");
    return elapsed;
}
} // namespace

int main (int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof (argv[1]) : 10.0;
    const int repetitions = argc > 2 ? std::max (1, std::atoi (argv[2])) : 3;
    const double seconds = minutes * 60.0;

    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("qv-batch-bench-" + juce::String (juce::Time::currentTimeMillis()));
    folder.createDirectory();
    const auto file = folder.getChildFile ("bench.wav");
    if (! writeMaterial (file, seconds))
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    double bestBatch = 1e30, bestFfmpeg = 1e30;
    juce::String batchSummary, ffmpegSummary;
    for (int r = 0; r < repetitions; ++r)
    {
        bestBatch = std::min (bestBatch, timeBatch (file, batchSummary));
        const double f = timeFfmpeg (file, ffmpegSummary);
        if (f > 0.0)
            bestFfmpeg = std::min (bestFfmpeg, f);
    }
    folder.deleteRecursively();

    std::printf ("%.1f min of stereo 48 kHz audio, EBU R 128 with true peak, best of %d\n", minutes, repetitions);
    std::printf ("batch path : %7.3f s  %7.1f x real time   %s\n", bestBatch, seconds / bestBatch,
                 batchSummary.toRawUTF8());
    if (bestFfmpeg < 1e29)
    {
        std::printf ("ffmpeg     : %7.3f s  %7.1f x real time   %s\n", bestFfmpeg, seconds / bestFfmpeg,
                     ffmpegSummary.toRawUTF8());
        std::printf ("batch path / ffmpeg speed: %.2f\n", bestFfmpeg / bestBatch);
    }
    else
    {
        std::printf ("ffmpeg     : not available (tools/bench.sh installs it)\n");
    }
    return 0;
}
