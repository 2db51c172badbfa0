// Batch metering of generated audio files through the processor's core, without a window: the
// worker runs on its own thread while the test's message thread dispatches its posted steps.

#include "logging/BatchFileMetering.h"
#include "BatchTestSupport.h"
#include "ModalRobot.h"
#include "logging/CheckedAudioFile.h"
#include "logging/FileMeteringWorker.h"
#include "logging/LiveInputMute.h"
#include "logging/LogFile.h"
#include "logging/LogTextProvider.h"
#include "support/ThreadWait.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace batchfilemeteringtest
{

using namespace batchtest;

namespace
{
constexpr double rate = 48000.0;

/** What the settings held while one file was metered (seen from the view's rebuild). */
struct FileSettings
{
    juce::StringArray labels;  ///< labels of the routed display entries
    juce::String peakLogChans; ///< as a bit string
    juce::String weights;      ///< channel weight codes
    juce::AudioChannelSet busLayout;
    bool batchProcessing = false;
    int displayType = 0;
};

/** The processor, its text provider and a record of every rebuild the worker asked for. */
struct Rig
{
    Rig()
    {
        processor.getSettings().lastPeakLogFolder = juce::String();
        rebuildMeasurers (processor);
        options.showProgressWindow = false;
        options.showAlert = false;
        options.settleMs = 0;
        options.rebuildView = [this]
        {
            auto& s = processor.getSettings();
            FileSettings seen;
            for (auto* entry : s.channelDisplays)
                if (entry != nullptr && entry->channelNum >= 0)
                    seen.labels.add (entry->label);
            seen.peakLogChans = s.peakLogChans->toString (2);
            seen.weights = MeterSettings::channelWeightsToText (s.channelWeights);
            seen.busLayout = processor.getBus (true, 0)->getCurrentLayout();
            seen.batchProcessing = s.getCurrentMeterTypeSettings().batchProcessing;
            seen.displayType = s.getCurrentMeterTypeSettings().displayType;
            rebuilds.push_back (seen);
            if (throwOnRebuild == (int)rebuilds.size())
                throw std::runtime_error ("rebuild failed");
            rebuildMeasurers (processor);
        };
    }

    BatchFileMetering::Outcome run (const juce::StringArray& paths, bool withLogs = true)
    {
        return BatchFileMetering::run (processor, withLogs ? &provider : nullptr, paths, options);
    }

    const OverloadHistory* result (const juce::String& fileName)
    {
        for (auto* r : processor.getFileResults())
            if (r->fileName == fileName)
                return r;
        return nullptr;
    }

    OvnPlugin processor{nullptr, OvnPlugin::Hosting::standalone};
    LogTextProvider provider{processor.getSettings()};
    BatchFileMetering::Options options;
    std::vector<FileSettings> rebuilds;
    int throwOnRebuild = 0; ///< 1-based rebuild that throws; 0: none
};

/** Captures what is written to standard error while it lives. */
struct StandardErrorCapture
{
    StandardErrorCapture() : previous (std::cerr.rdbuf (text.rdbuf())) {}
    ~StandardErrorCapture() { std::cerr.rdbuf (previous); }
    std::ostringstream text;
    std::streambuf* previous;
};

juce::String settingsXml (OvnPlugin& processor)
{
    return processor.getSettings().createXml()->toString();
}

/** An encoder of MP3 files among the installed programs, or an empty text. */
juce::String findMp3Encoder()
{
    for (const char* name : {"lame", "ffmpeg"})
    {
        juce::ChildProcess which;
        if (which.start (juce::StringArray{"which", name}) && which.readAllProcessOutput().trim().isNotEmpty())
            return name;
    }
    return {};
}

bool encodeMp3 (const juce::String& encoder, const juce::File& wav, const juce::File& mp3)
{
    juce::StringArray args;
    if (encoder == "lame")
        args = {"lame", "--quiet", wav.getFullPathName(), mp3.getFullPathName()};
    else
        args = {"ffmpeg", "-loglevel", "error", "-y", "-i", wav.getFullPathName(), mp3.getFullPathName()};
    juce::ChildProcess process;
    return process.start (args) && process.waitForProcessToFinish (20000) && process.getExitCode() == 0 &&
           mp3.existsAsFile();
}
} // namespace

//==============================================================================
TEST (BatchFileMetering, MetersEveryKindOfFileAndRestoresEverySetting)
{
    TempFolder folder;
    Rig rig;
    using Set = juce::AudioChannelSet;
    const auto quiet = tone (-30.0, rate);
    const juce::int64 frames = 24000; // half a second

    // The stereo file goes over on its left channel only: a -3 dBFS burst from 0.2 s to 0.3 s on
    // a BBC meter whose over level is -10 dBFS (reference -18 dB, over +8 dB).
    const auto burst = tone (-3.0, rate);
    const Generator stereoWithOver = [&] (int channel, juce::int64 frame)
    { return channel == 0 && frame >= 9600 && frame < 14400 ? burst (channel, frame) : quiet (channel, frame); };

    struct Row
    {
        const char* name;
        std::function<bool (const juce::File&)> write;
        bool metered;             ///< gets a result with its own peak log
        bool refused;             ///< gets a result without metering
        juce::StringArray labels; ///< routed channels while it was metered
        const char* weights;
        const char* summaryStart;
    };

    const std::vector<Row> rows = {
        {"mono.wav",
         [&] (const juce::File& f) { return writeWav (f, Set::mono(), rate, frames, quiet); },
         true,
         false,
         {"c"},
         "0",
         "0 OVERS, max: C ("},
        {"stereo over.wav",
         [&] (const juce::File& f) { return writeWav (f, Set::stereo(), rate, frames, stereoWithOver); },
         true,
         false,
         {"l", "r"},
         "0;0",
         "1 OVERS, max: L ("},
        {"five.wav",
         [&] (const juce::File& f) { return writeWav (f, Set::create5point0(), rate, frames, quiet); },
         true,
         false,
         {"l", "r", "c", "ls", "rs"},
         "0;0;0;1;1",
         "0 OVERS"},
        {"fiveone.wav",
         [&] (const juce::File& f) { return writeWav (f, Set::create5point1(), rate, frames, quiet); },
         true,
         false,
         {"l", "r", "c", "lfe", "ls", "rs"},
         "0;0;0;2;1;1",
         "0 OVERS"},
        {"quad.wav",
         [&] (const juce::File& f) { return writeWav (f, Set::quadraphonic(), rate, frames, quiet); },
         true,
         false,
         {"#1", "#2", "#3", "#4"},
         "0;0;0;0",
         "0 OVERS"},
        {"music.wav",
         [&] (const juce::File& f) { return writeWav (f, Set::create6point0Music(), rate, frames, quiet); },
         false,
         true,
         {},
         "",
         "No supported channel layout found!"},
        {"noise.wav",
         [] (const juce::File& f) { return f.replaceWithText ("this is no audio file"); },
         false,
         false,
         {},
         "",
         ""},
        {"cut.wav",
         [&] (const juce::File& f)
         { return writeWav (f, Set::stereo(), rate, frames, quiet, 16) && truncateWavData (f, 4 * 10000); },
         true,
         false,
         {"l", "r"},
         "0;0",
         "Read error after 9600 of 24000 samples! 0 OVERS"},
        {"empty.wav", [] (const juce::File& f) { return f.replaceWithData (nullptr, 0); }, false, false, {}, "", ""},
        {"tone.aif",
         [&] (const juce::File& f) { return writeAiff (f, Set::stereo(), rate, frames, quiet); },
         true,
         false,
         {"l", "r"},
         "0;0",
         "0 OVERS"},
        {"tone.flac",
         [&] (const juce::File& f)
         {
             juce::FlacAudioFormat flac;
             return writeAudio (flac, f, Set::stereo(), rate, 24, frames, quiet);
         },
         true,
         false,
         {"l", "r"},
         "0;0",
         "0 OVERS, max: L ("},
        {"tone.ogg",
         [&] (const juce::File& f)
         {
             juce::OggVorbisAudioFormat ogg;
             return writeAudio (ogg, f, Set::stereo(), rate, 16, frames, quiet);
         },
         true,
         false,
         {"l", "r"},
         "0;0",
         "0 OVERS, max: L ("},
    };

    juce::StringArray paths;
    for (const auto& row : rows)
    {
        ASSERT_TRUE (row.write (folder.file (row.name))) << row.name;
        paths.add (folder.file (row.name).getFullPathName());
    }

    // The MP3 file beside the WAV files needs an encoder on the machine (lame, from
    // tools/packages.txt); the worker reads it with the framework's decoder.
    const auto encoder = findMp3Encoder();
    bool haveMp3 = false;
    if (encoder.isEmpty())
    {
        ADD_FAILURE() << "the MP3 row needs lame (tools/packages.txt) or ffmpeg";
    }
    else
    {
        const auto source = folder.file ("mp3source.wav.tmp");
        ASSERT_TRUE (writeWav (source, Set::stereo(), rate, 48000, quiet, 16));
        haveMp3 = encodeMp3 (encoder, source, folder.file ("song.mp3"));
        ASSERT_TRUE (haveMp3);
        source.deleteFile();
        paths.add (folder.file ("song.mp3").getFullPathName());
    }

    // An older summary log in the folder gets the new one appended.
    const auto summaryLog = folder.file (LogFile::summaryLogFileName);
    ASSERT_TRUE (summaryLog.replaceWithText ("an earlier run\r\n"));

    auto& settings = rig.processor.getSettings();
    settings.lastPeakLogFolder = folder.folder.getFullPathName(); // the one setting a run changes
    const auto before = settingsXml (rig.processor);
    const auto busBefore = rig.processor.getBus (true, 0)->getCurrentLayout();

    StandardErrorCapture capture;
    const auto outcome = rig.run (paths);
    const auto standardError = juce::String (capture.text.str());

    // Results: one per file that could be opened, in run order.
    juce::StringArray resultNames;
    for (auto* r : rig.processor.getFileResults())
        resultNames.add (r->fileName);
    juce::StringArray expectedNames;
    for (const auto& row : rows)
        if (row.metered || row.refused)
            expectedNames.add (row.name);
    if (haveMp3)
        expectedNames.add ("song.mp3");
    EXPECT_EQ (resultNames, expectedNames);

    int rebuild = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto peakLog = LogFile::getPeakLogFile (folder.file (row.name));
        const auto* result = rig.result (row.name);

        if (row.metered)
        {
            ASSERT_NE (result, nullptr);
            ASSERT_LT (rebuild, (int)rig.rebuilds.size());
            const auto& seen = rig.rebuilds[(size_t)rebuild++];
            EXPECT_EQ (seen.labels, row.labels);
            EXPECT_EQ (seen.weights, row.weights);
            EXPECT_EQ (seen.peakLogChans, juce::String::repeatedString ("1", row.labels.size()));
            EXPECT_EQ (seen.busLayout.size(), row.labels.size());
            EXPECT_TRUE (seen.batchProcessing);
            EXPECT_EQ (seen.displayType, 110);
            EXPECT_TRUE (result->summaryText.startsWith (row.summaryStart)) << result->summaryText;
            ASSERT_TRUE (peakLog.existsAsFile());
            EXPECT_TRUE (peakLog.loadFileAsString().contains ("  " + result->summaryText))
                << peakLog.loadFileAsString() << "\n---\n"
                << result->summaryText;
        }
        else if (row.refused)
        {
            ASSERT_NE (result, nullptr);
            EXPECT_EQ (result->summaryText, row.summaryStart);
            // Nothing of the file before it: no event, no maximum.
            juce::BigInteger everyChannel;
            everyChannel.setRange (0, OverloadHistory::numChannels, true);
            EXPECT_EQ (result->getNumEntriesForChannels (everyChannel), 1);
            for (const auto& maximum : result->channelMaxima)
                EXPECT_FALSE (maximum.hasMax);
            EXPECT_FALSE (peakLog.exists());
        }
        else
        {
            EXPECT_EQ (result, nullptr);
            EXPECT_FALSE (peakLog.exists());
        }
    }

    // The stereo file's over is in its log, at 0.2 s, on the left channel only.
    const auto stereoLog = LogFile::getPeakLogFile (folder.file ("stereo over.wav")).loadFileAsString();
    EXPECT_TRUE (stereoLog.contains ("00:00:00:2")) << stereoLog;
    EXPECT_TRUE (stereoLog.contains ("(L)\t")) << stereoLog;

    // Every failure is in the final message, in the order it arose.
    const juce::StringArray expectedErrors{
        "music.wav: No supported channel layout found!",
        "Failed to open noise.wav. Please check it is a valid WAV or AIFF file.",
        "cut.wav: the audio could not be read after sample 9600 of 24000; the result covers the part before.",
        "Failed to open empty.wav. Please check it is a valid WAV or AIFF file.",
    };
    EXPECT_EQ (outcome.errors, expectedErrors);

    // One summary log, appended, listing every result.
    const auto summary = summaryLog.loadFileAsString();
    EXPECT_TRUE (summary.startsWith ("an earlier run\r\n"));
    for (const auto& name : expectedNames)
        EXPECT_TRUE (summary.contains ("  file name: " + name)) << name;

    // Every setting as before, the input bus, the timer and the meters too.
    EXPECT_EQ (settingsXml (rig.processor), before);
    EXPECT_FALSE (settings.getCurrentMeterTypeSettings().batchProcessing);
    EXPECT_EQ (rig.processor.getBus (true, 0)->getCurrentLayout(), busBefore);
    EXPECT_TRUE (rig.processor.getMeasurerManager().isTimerRunning());
    EXPECT_EQ (rig.processor.getMeasurerManager().getTicksPerSecond(), 30);
    EXPECT_FALSE (rig.processor.isSuspended());

    // The diagnostic line counts the frames metered.
    const std::regex line ("Processed ([0-9]+) samples in [0-9.e+-]+ seconds\\.\n");
    std::smatch match;
    const auto errorText = standardError.toStdString();
    ASSERT_TRUE (std::regex_search (errorText, match, line)) << errorText;
    const juce::int64 expectedFrames = 8 * frames + 9600 + (haveMp3 ? 48000 : 0);
    if (! haveMp3) // the decoder's length of an MP3 file differs from the source's
    {
        EXPECT_EQ (std::stoll (match[1].str()), expectedFrames);
    }
}

TEST (BatchFileMetering, EbuTech3341Case1LogsMinus23LufsIntegrated)
{
    // EBU Tech 3341, test case 1: a 1 kHz sine on both channels at -23 dBFS for 20 s reads
    // -23.0 LUFS integrated on the EBU R 128 meter.
    TempFolder folder;
    Rig rig;
    auto& settings = rig.processor.getSettings();
    settings.setMeterTypeByName (settings.getMeterTypeName (MeterType::Loudness_EBU));
    settings.getCurrentMeterTypeSettings().additionalViewFlags = 0x01; // absolute unit: LUFS
    rebuildMeasurers (rig.processor);

    const auto file = folder.file ("3341-1.wav");
    ASSERT_TRUE (writeWav (file, juce::AudioChannelSet::stereo(), rate, 20 * 48000, tone (-23.0, rate)));

    const auto outcome = rig.run ({file.getFullPathName()});
    EXPECT_TRUE (outcome.errors.isEmpty()) << outcome.errors.joinIntoString ("\n");

    const auto* result = rig.result ("3341-1.wav");
    ASSERT_NE (result, nullptr);
    EXPECT_TRUE (result->summaryText.contains ("IL: -23.0 LUFS")) << result->summaryText;
    // The loudness results run straight into the count of overs.
    EXPECT_TRUE (result->summaryText.contains (" LUFS0 OVERS") || result->summaryText.contains ("dBTP0 OVERS"))
        << result->summaryText;

    const auto log = LogFile::getPeakLogFile (file).loadFileAsString();
    EXPECT_TRUE (log.contains ("IL: -23.0 LUFS")) << log;
    EXPECT_EQ (settings.currentType, MeterType::Loudness_EBU);
}

TEST (BatchFileMetering, CancelDuringTheFirstOfThreeFilesLeavesOnePartialResult)
{
    TempFolder folder;
    Rig rig;
    juce::StringArray paths;
    for (const char* name : {"one.wav", "two.wav", "three.wav"})
    {
        ASSERT_TRUE (writeWav (folder.file (name), juce::AudioChannelSet::stereo(), rate, 48000, tone (-20.0, rate)));
        paths.add (folder.file (name).getFullPathName());
    }

    // "Cancel" pressed once 0.25 s of the first file is metered.
    rig.options.cancelWhen = [] (juce::int64 done) { return done >= 12000; };
    const auto before =
        (rig.processor.getSettings().lastPeakLogFolder = folder.folder.getFullPathName(), settingsXml (rig.processor));
    const auto outcome = rig.run (paths);

    EXPECT_TRUE (outcome.errors.isEmpty());
    ASSERT_EQ (rig.processor.getFileResults().size(), 1);
    const auto* result = rig.processor.getFileResults()[0];
    EXPECT_EQ (result->fileName, "one.wav");
    // Not a clean result: its summary says how much was metered.
    EXPECT_TRUE (result->summaryText.startsWith ("Cancelled after 12000 of 48000 samples! 0 OVERS"))
        << result->summaryText;
    // The maximum is that of the part metered: the history ends at 0.25 s.
    EXPECT_NEAR (rig.processor.getOverloadHistory().currentTime.get(), 0.24, 0.011);
    EXPECT_TRUE (LogFile::getPeakLogFile (folder.file ("one.wav")).existsAsFile());
    EXPECT_FALSE (LogFile::getPeakLogFile (folder.file ("two.wav")).exists());
    EXPECT_EQ (settingsXml (rig.processor), before);
}

TEST (BatchFileMetering, ACancelFromOutsideEndsTheRunAsCancelDoesThenCallsBack)
{
    // A quit request that comes while a run holds the message thread, with and without the
    // progress window: the file in hand stops where it is and keeps its result and its peak log,
    // the rest is skipped, the summary log is written, every setting comes back, no alert is shown
    // (its lines go to standard error), and the caller's continuation runs once, after all that.
    TempFolder folder;
    juce::StringArray paths{folder.file ("missing.wav").getFullPathName()};
    for (const char* name : {"one.wav", "two.wav"})
    {
        ASSERT_TRUE (writeWav (folder.file (name), juce::AudioChannelSet::stereo(), rate, 48000, tone (-20.0, rate)));
        paths.add (folder.file (name).getFullPathName());
    }

    for (const bool withWindow : {false, true})
    {
        SCOPED_TRACE (withWindow ? "behind the progress window" : "without a window");
        for (const char* name : {"one.wav", "two.wav"})
            LogFile::getPeakLogFile (folder.file (name)).deleteFile();
        LogFile::getSummaryLogFile (folder.file ("one.wav")).deleteFile();

        Rig rig;
        rig.options.showProgressWindow = withWindow;
        rig.options.showAlert = true;
        rig.processor.getSettings().lastPeakLogFolder = folder.folder.getFullPathName();
        const auto before = settingsXml (rig.processor);
        EXPECT_FALSE (BatchFileMetering::cancelActiveRun ([] { FAIL() << "no run is going"; }));

        // Once 0.25 s of the first file is metered, the request comes on the message thread; the
        // worker waits for it there, so that the file stops after this very block.
        std::atomic<bool> requested{false};
        int continuations = 0;
        juce::String settingsAtContinuation;
        bool liveAtContinuation = false;
        rig.options.cancelWhen = [&] (juce::int64 done)
        {
            if (done < 12000 || requested)
                return false;
            juce::MessageManager::callAsync (
                [&]
                {
                    EXPECT_TRUE (BatchFileMetering::cancelActiveRun (
                        [&]
                        {
                            ++continuations;
                            settingsAtContinuation = settingsXml (rig.processor);
                            liveAtContinuation = rig.processor.getMeasurerManager().isTimerRunning();
                        }));
                    requested = true;
                });
            EXPECT_TRUE (testsupport::waitUntil ([&] { return requested.load(); }));
            return false;
        };

        ModalRobot robot ("OK"); // would close an alert, and write its title down
        StandardErrorCapture standardError;
        const auto outcome = rig.run (paths);

        EXPECT_EQ (continuations, 1);
        EXPECT_EQ (settingsAtContinuation, before);
        EXPECT_TRUE (liveAtContinuation);
        EXPECT_TRUE (robot.titles.isEmpty()) << robot.titles.joinIntoString (", ");
        EXPECT_EQ (outcome.errors, juce::StringArray{FileMeteringWorker::makeOpenFailureText ("missing.wav")});
        EXPECT_TRUE (
            juce::String (standardError.text.str()).contains (FileMeteringWorker::makeOpenFailureText ("missing.wav")))
            << standardError.text.str();

        ASSERT_EQ (rig.processor.getFileResults().size(), 1);
        const auto* result = rig.processor.getFileResults()[0];
        EXPECT_EQ (result->fileName, "one.wav");
        EXPECT_TRUE (result->summaryText.startsWith ("Cancelled after 12000 of 48000 samples!")) << result->summaryText;
        EXPECT_TRUE (LogFile::getPeakLogFile (folder.file ("one.wav"))
                         .loadFileAsString()
                         .contains ("Cancelled after 12000 of 48000 samples!"));
        EXPECT_FALSE (LogFile::getPeakLogFile (folder.file ("two.wav")).exists());
        EXPECT_TRUE (LogFile::getSummaryLogFile (folder.file ("one.wav")).loadFileAsString().contains ("one.wav"));
        EXPECT_FALSE (BatchFileMetering::cancelActiveRun ([] { FAIL() << "the run is over"; }));
    }
}

TEST (BatchFileMetering, TheLastBlockIsMeteredEvenWhenItIsTheOnlyOne)
{
    // Files shorter than a block, or whose over lies in the last, partial block.
    TempFolder folder;
    Rig rig;
    const auto loud = tone (-3.0, rate);
    const auto quiet = tone (-40.0, rate);

    struct Row
    {
        const char* name;
        juce::int64 frames;
        juce::int64 burstFrom;
    };
    const Row rows[] = {
        {"short.wav", 300, 0},          // less than one 480-frame block
        {"tail.wav", 4800 + 200, 4800}, // the over only in the final 200 frames
    };

    juce::StringArray paths;
    for (const auto& row : rows)
    {
        const Generator g = [&] (int c, juce::int64 f) { return f >= row.burstFrom ? loud (c, f) : quiet (c, f); };
        ASSERT_TRUE (writeWav (folder.file (row.name), juce::AudioChannelSet::stereo(), rate, row.frames, g));
        paths.add (folder.file (row.name).getFullPathName());
    }

    rig.run (paths, false);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto* result = rig.result (row.name);
        ASSERT_NE (result, nullptr);
        EXPECT_TRUE (result->summaryText.startsWith ("1 OVERS")) << result->summaryText;
    }
}

TEST (BatchFileMetering, RefusesSampleRatesOutsideTheRangeInsteadOfHanging)
{
    TempFolder folder;
    Rig rig;
    struct Row
    {
        const char* name;
        double fileRate;
        bool refused;
    };
    const Row rows[] = {{"50hz.wav", 50.0, true}, {"99hz.wav", 99.0, true}, {"100hz.wav", 100.0, false}};
    juce::StringArray paths;
    for (const auto& row : rows)
    {
        ASSERT_TRUE (writeWav (folder.file (row.name), juce::AudioChannelSet::stereo(), row.fileRate, 250,
                               tone (-20.0, row.fileRate, 10.0)));
        paths.add (folder.file (row.name).getFullPathName());
    }

    const auto outcome = rig.run (paths, false);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto* result = rig.result (row.name);
        ASSERT_NE (result, nullptr);
        EXPECT_EQ (result->summaryText.contains ("Hz not supported!"), row.refused) << result->summaryText;
        EXPECT_EQ (outcome.errors.joinIntoString ("\n").contains (row.name), row.refused);
    }
}

TEST (BatchFileMetering, CountsFramesBeyondThe32BitRange)
{
    // An 8-bit mono WAV whose header claims almost 2^32 frames (over 12 hours at 96 kHz) but holds
    // a few: the run counts the claimed length in 64 bits and reports the read error honestly.
    TempFolder folder;
    Rig rig;
    const auto file = folder.file ("huge.wav");
    ASSERT_TRUE (writeWav (file, juce::AudioChannelSet::mono(), 96000.0, 2000, tone (-20.0, 96000.0), 8));
    ASSERT_TRUE (setWavDataSize (file, 0xFFFFFFF0u));

    const auto outcome = rig.run ({file.getFullPathName()}, false);
    const auto* result = rig.result ("huge.wav");
    ASSERT_NE (result, nullptr);
    EXPECT_TRUE (result->summaryText.startsWith ("Read error after 1920 of 4294967280 samples!"))
        << result->summaryText;
}

TEST (BatchFileMetering, RestoresEverySettingWhenAStepThrows)
{
    TempFolder folder;
    Rig rig;
    juce::StringArray paths;
    for (const char* name : {"a.wav", "b.wav"})
    {
        ASSERT_TRUE (
            writeWav (folder.file (name), juce::AudioChannelSet::create5point1(), rate, 4800, tone (-20.0, rate)));
        paths.add (folder.file (name).getFullPathName());
    }
    rig.processor.getSettings().lastPeakLogFolder = folder.folder.getFullPathName();
    const auto before = settingsXml (rig.processor);
    const auto busBefore = rig.processor.getBus (true, 0)->getCurrentLayout();

    rig.throwOnRebuild = 1; // the first file's view rebuild fails
    const auto outcome = rig.run (paths);

    EXPECT_TRUE (outcome.errors.joinIntoString ("\n").contains ("a.wav: rebuild failed"));
    EXPECT_NE (rig.result ("b.wav"), nullptr); // the next file is metered as usual
    EXPECT_EQ (settingsXml (rig.processor), before);
    EXPECT_EQ (rig.processor.getBus (true, 0)->getCurrentLayout(), busBefore);
    EXPECT_TRUE (rig.processor.getMeasurerManager().isTimerRunning());
}

TEST (BatchFileMetering, NoOpenableFileMetersNothingAndSaysSo)
{
    TempFolder folder;
    Rig rig;
    ASSERT_TRUE (folder.file ("x.wav").replaceWithText ("nothing"));
    rig.processor.getSettings().lastPeakLogFolder = folder.folder.getFullPathName();
    const auto before = settingsXml (rig.processor);

    for (const auto& paths : {juce::StringArray{}, juce::StringArray{folder.file ("x.wav").getFullPathName()}})
    {
        const auto outcome = rig.run (paths);
        EXPECT_EQ (outcome.errors, juce::StringArray{BatchFileMetering::noFileOpenedText});
        EXPECT_FALSE (outcome.metered);
        EXPECT_TRUE (rig.processor.getFileResults().isEmpty());
        EXPECT_TRUE (rig.rebuilds.size() <= 2); // only the restores
    }
    rig.processor.getSettings().lastPeakLogFolder = folder.folder.getFullPathName();
    EXPECT_EQ (settingsXml (rig.processor), before);
}

//==============================================================================
namespace
{
/** A device manager that owns the player feeding the processor, as the application's does. */
struct PlayerOwningDeviceManager : juce::AudioDeviceManager, ProcessorPlayerOwner
{
    juce::AudioProcessorPlayer& getProcessorPlayer() override { return player; }
    juce::AudioProcessorPlayer player;
};
} // namespace

TEST (BatchFileMetering, MutesTheLivePlayerWhileFilesAreMetered)
{
    TempFolder folder;
    Rig rig;
    PlayerOwningDeviceManager devices;
    devices.player.setProcessor (&rig.processor);
    rig.processor.setDeviceManager (&devices);

    const auto file = folder.file ("x.wav");
    ASSERT_TRUE (writeWav (file, juce::AudioChannelSet::stereo(), rate, 4800, tone (-20.0, rate)));

    juce::String playing; // the name of what the player played while the file was metered
    bool suspended = false;
    const auto rebuild = rig.options.rebuildView;
    rig.options.rebuildView = [&]
    {
        if (playing.isEmpty() && devices.player.getCurrentProcessor() != nullptr)
        {
            playing = devices.player.getCurrentProcessor()->getName();
            suspended = rig.processor.isSuspended();
        }
        rebuild();
    };
    rig.run ({file.getFullPathName()}, false);

    EXPECT_EQ (playing, "Mute");
    EXPECT_TRUE (suspended);
    EXPECT_EQ (devices.player.getCurrentProcessor(), &rig.processor);
    EXPECT_FALSE (rig.processor.isSuspended());

    devices.player.setProcessor (nullptr);
    rig.processor.setDeviceManager (nullptr);
}

TEST (BatchFileMetering, CancelOnTheProgressWindowEndsTheRunAfterTheCurrentFile)
{
    // Behind the modal progress window: its "Cancel" button, pressed while the first file's view is
    // shown, stops the run with that file's result; every setting comes back.
    TempFolder folder;
    Rig rig;
    juce::StringArray paths;
    for (const char* name : {"one.wav", "two.wav"})
    {
        ASSERT_TRUE (writeWav (folder.file (name), juce::AudioChannelSet::stereo(), rate, 4800, tone (-20.0, rate)));
        paths.add (folder.file (name).getFullPathName());
    }
    rig.processor.getSettings().lastPeakLogFolder = folder.folder.getFullPathName();
    const auto before = settingsXml (rig.processor);

    rig.options.showProgressWindow = true;
    rig.options.settleMs = 400; // the pause after the view rebuild: the robot presses "Cancel" meanwhile
    ModalRobot robot ("Cancel");
    const auto outcome = rig.run (paths, false);

    EXPECT_EQ (robot.titles, juce::StringArray{"processing..."});
    EXPECT_TRUE (robot.captions.isEmpty()) << robot.captions.joinIntoString (", "); // no caption over "Cancel"
    EXPECT_TRUE (outcome.errors.isEmpty());
    ASSERT_EQ (rig.processor.getFileResults().size(), 1);
    EXPECT_EQ (rig.processor.getFileResults()[0]->fileName, "one.wav");
    EXPECT_EQ (settingsXml (rig.processor), before);
    EXPECT_TRUE (rig.processor.getMeasurerManager().isTimerRunning());
}

//==============================================================================
// Damaged and unusual files: none may hang the run, and none may read like a cleanly metered one.
namespace
{
using SampleWriter = std::function<void (juce::MemoryOutputStream&, int frame, int channel)>;

/** 16-bit samples of a -20 dBFS 1 kHz tone, little-endian. */
void int16Tone (juce::MemoryOutputStream& out, int frame, int)
{
    out.writeShort (
        static_cast<short> (3276.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * frame / rate)));
}

/** The bytes of a RIFF WAV file, written field by field so that any field can lie. */
struct WavBytes
{
    int tag = 1, channels = 2, bits = 16, frames = 4800;
    SampleWriter sample = int16Tone;
    std::optional<juce::uint32> riffSize, dataSize;
    juce::MemoryBlock chunkBeforeData;

    juce::MemoryBlock make() const
    {
        juce::MemoryOutputStream data;
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                sample (data, f, c);

        juce::MemoryOutputStream out;
        const auto dataBytes = static_cast<juce::uint32> (data.getDataSize());
        out.write ("RIFF", 4);
        out.writeInt ((int)riffSize.value_or (4 + 24 + (juce::uint32)chunkBeforeData.getSize() + 8 + dataBytes));
        out.write ("WAVE", 4);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort ((short)tag);
        out.writeShort ((short)channels);
        out.writeInt ((int)rate);
        out.writeInt ((int)rate * channels * ((bits + 7) / 8));
        out.writeShort ((short)(channels * ((bits + 7) / 8)));
        out.writeShort ((short)bits);
        out << chunkBeforeData;
        out.write ("data", 4);
        out.writeInt ((int)dataSize.value_or (dataBytes));
        out << data.getMemoryBlock();
        return out.getMemoryBlock();
    }
};

/** The bytes of an AIFF file, big-endian, written field by field. */
struct AiffBytes
{
    int channels = 2, bits = 16, frames = 4800;
    std::optional<juce::uint32> frameCount;

    juce::MemoryBlock make() const
    {
        juce::MemoryOutputStream data;
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
            {
                const auto v =
                    static_cast<short> (3276.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * f / rate));
                data.writeShortBigEndian (v);
            }

        juce::MemoryOutputStream out;
        const auto dataBytes = static_cast<int> (data.getDataSize());
        out.write ("FORM", 4);
        out.writeIntBigEndian (4 + 26 + 16 + dataBytes);
        out.write ("AIFF", 4);
        out.write ("COMM", 4);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian ((short)channels);
        out.writeIntBigEndian ((int)frameCount.value_or ((juce::uint32)frames));
        out.writeShortBigEndian ((short)bits);
        // 48,000 as an 80-bit extended float: exponent 16383 + 15, mantissa 48000 << 48.
        out.writeShortBigEndian (0x400E);
        out.writeInt64BigEndian ((juce::int64) (juce::uint64 (48000) << 48));
        out.write ("SSND", 4);
        out.writeIntBigEndian (8 + dataBytes);
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);
        out << data.getMemoryBlock();
        return out.getMemoryBlock();
    }
};

bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

/** Cuts a file to `share` of its bytes. */
bool cutFile (const juce::File& file, double share)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) &&
           file.replaceWithData (bytes.getData(), static_cast<std::size_t> ((double)bytes.getSize() * share));
}

bool writeCompressed (juce::AudioFormat&& format, const juce::File& file, juce::int64 frames, int bits = 16)
{
    return writeAudio (format, file, juce::AudioChannelSet::stereo(), rate, bits, frames, tone (-20.0, rate));
}

juce::MemoryBlock junkChunk (juce::uint32 claimedSize)
{
    juce::MemoryOutputStream out;
    out.write ("junk", 4);
    out.writeInt ((int)claimedSize);
    out.writeInt (0);
    return out.getMemoryBlock();
}
} // namespace

TEST (BatchFileMetering, DamagedFilesNeverReadAsMeteredAndNeverHang)
{
    TempFolder folder;
    Rig rig;

    const auto nanSample = [] (juce::MemoryOutputStream& out, int, int) { out.writeFloat (std::nanf ("")); };
    const auto hugeSample = [] (juce::MemoryOutputStream& out, int frame, int)
    { out.writeFloat (frame % 2 == 0 ? 3.0e38f : -3.0e38f); };

    struct Row
    {
        const char* name;
        std::function<bool (const juce::File&)> write;
        const char* summaryStart; ///< the reason the result's summary starts with
        bool metered;             ///< audio went through the meters (a peak log is written)
    };

    const std::vector<Row> rows = {
        // A recorder killed before it wrote the sizes: 0.1 s of audio behind a data size of 0.
        {"killed recorder.wav",
         [] (const juce::File& f)
         {
             WavBytes w;
             w.dataSize = 0;
             return writeBytes (f, w.make());
         },
         "Damaged file header (data size does not match the file)!", false},
        {"riff too small.wav",
         [] (const juce::File& f)
         {
             WavBytes w;
             w.riffSize = 4 + 24;
             return writeBytes (f, w.make());
         },
         "Damaged file header (RIFF size too small)!", false},
        {"oversized chunk.wav",
         [] (const juce::File& f)
         {
             WavBytes w;
             w.chunkBeforeData = junkChunk (0xFFFFFF00u);
             return writeBytes (f, w.make());
         },
         "Damaged file header (chunk larger than the file)!", false},
        {"empty data.wav",
         [] (const juce::File& f)
         {
             WavBytes w;
             w.frames = 0;
             return writeBytes (f, w.make());
         },
         "No audio in the file!", false},
        {"7 bit.wav",
         [] (const juce::File& f)
         {
             WavBytes w;
             w.bits = 7;
             w.sample = [] (juce::MemoryOutputStream& out, int, int) { out.writeByte (1); };
             return writeBytes (f, w.make());
         },
         "Sample size of 7 bits not supported!", false},
        {"0 bit.wav",
         [] (const juce::File& f)
         {
             WavBytes w;
             w.bits = 0;
             return writeBytes (f, w.make());
         },
         "Sample size of 0 bits not supported!", false},
        {"float tagged 16 bit.wav",
         [] (const juce::File& f)
         {
             WavBytes w;
             w.tag = 3;
             return writeBytes (f, w.make());
         },
         "16-bit float samples not supported!", false},
        {"no frames.aif",
         [] (const juce::File& f)
         {
             AiffBytes a;
             a.frameCount = 0;
             return writeBytes (f, a.make());
         },
         "Damaged file header (frame count does not match the audio data)!", false},
        {"all frames.aif",
         [] (const juce::File& f)
         {
             AiffBytes a;
             a.frameCount = 0xFFFFFFFFu;
             return writeBytes (f, a.make());
         },
         "Damaged file header (frame count does not match the audio data)!", false},
        // The framework's reader would ask for no bytes forever.
        {"30000 bit.aif",
         [] (const juce::File& f)
         {
             AiffBytes a;
             a.bits = 30000;
             return writeBytes (f, a.make());
         },
         "Sample size of 30000 bits not supported!", false},
        {"all nan.wav",
         [&] (const juce::File& f)
         {
             WavBytes w;
             w.tag = 3;
             w.bits = 32;
             w.sample = nanSample;
             return writeBytes (f, w.make());
         },
         "9600 samples not finite or out of range, metered as silence!", true},
        {"huge.wav",
         [&] (const juce::File& f)
         {
             WavBytes w;
             w.tag = 3;
             w.bits = 32;
             w.sample = hugeSample;
             return writeBytes (f, w.make());
         },
         "9600 samples not finite or out of range, metered as silence!", true},
        {"cut.flac",
         [] (const juce::File& f) { return writeCompressed (juce::FlacAudioFormat(), f, 48000) && cutFile (f, 0.5); },
         "Audio data ends early!", true},
        {"cut.ogg",
         [] (const juce::File& f)
         { return writeCompressed (juce::OggVorbisAudioFormat(), f, 96000) && cutFile (f, 0.9); },
         "Audio data ends early!", true},
        {"many channels.wav",
         [] (const juce::File& f)
         {
             WavBytes w;
             w.channels = 190;
             w.frames = 10;
             return writeBytes (f, w.make());
         },
         FileMeteringWorker::unsupportedLayoutText, false},
        // After all of them, a sound file is metered as usual.
        {"sound.wav", [] (const juce::File& f) { return writeBytes (f, WavBytes().make()); }, "0 OVERS, max: L (",
         true},
    };

    juce::StringArray paths;
    for (const auto& row : rows)
    {
        ASSERT_TRUE (row.write (folder.file (row.name))) << row.name;
        paths.add (folder.file (row.name).getFullPathName());
    }

    const auto outcome = rig.run (paths);
    const auto errors = outcome.errors.joinIntoString ("\n");

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto* result = rig.result (row.name);
        ASSERT_NE (result, nullptr);
        EXPECT_TRUE (result->summaryText.startsWith (row.summaryStart)) << result->summaryText;
        EXPECT_EQ (LogFile::getPeakLogFile (folder.file (row.name)).existsAsFile(), row.metered);

        const bool clean = juce::String (row.name) == "sound.wav";
        EXPECT_EQ (errors.contains (juce::String (row.name) + ": "), ! clean) << errors;
        if (row.metered && ! clean)
        {
            EXPECT_TRUE (result->summaryText.contains ("OVERS, max:")) << result->summaryText;
        }
    }
}

TEST (BatchFileMetering, CompressedFilesAreMeteredToTheirLastFrame)
{
    // FLAC and Ogg Vorbis read by the framework's decoders: complete files are clean, whole.
    TempFolder folder;
    Rig rig;
    ASSERT_TRUE (writeCompressed (juce::FlacAudioFormat(), folder.file ("whole.flac"), 48000, 24));
    ASSERT_TRUE (writeCompressed (juce::OggVorbisAudioFormat(), folder.file ("whole.ogg"), 48000));

    const auto outcome =
        rig.run ({folder.file ("whole.flac").getFullPathName(), folder.file ("whole.ogg").getFullPathName()});
    EXPECT_TRUE (outcome.errors.isEmpty()) << outcome.errors.joinIntoString ("\n");
    for (const char* name : {"whole.flac", "whole.ogg"})
    {
        SCOPED_TRACE (name);
        const auto* result = rig.result (name);
        ASSERT_NE (result, nullptr);
        EXPECT_TRUE (result->summaryText.startsWith ("0 OVERS, max: L (")) << result->summaryText;
    }
}

TEST (BatchFileMetering, NonFiniteSamplesStayOutOfTheLoudness)
{
    // EBU Tech 3341 case 1 in float, with one NaN at 1 s and two samples of +-3e38 at 2 s: the
    // loudness still reads -23.0 LUFS with a finite range, and the summary counts the three.
    TempFolder folder;
    Rig rig;
    auto& settings = rig.processor.getSettings();
    settings.setMeterTypeByName (settings.getMeterTypeName (MeterType::Loudness_EBU));
    settings.getCurrentMeterTypeSettings().additionalViewFlags = 0x01;
    rebuildMeasurers (rig.processor);

    const auto sine = tone (-23.0, rate);
    WavBytes w;
    w.tag = 3;
    w.bits = 32;
    w.frames = 20 * 48000;
    w.sample = [&] (juce::MemoryOutputStream& out, int frame, int channel)
    {
        float v = sine (channel, frame);
        if (frame == 48000 && channel == 0)
            v = std::nanf ("");
        else if (frame == 96000)
            v = channel == 0 ? 3.0e38f : -3.0e38f;
        out.writeFloat (v);
    };
    const auto file = folder.file ("nan.wav");
    ASSERT_TRUE (writeBytes (file, w.make()));

    const auto outcome = rig.run ({file.getFullPathName()});
    const auto* result = rig.result ("nan.wav");
    ASSERT_NE (result, nullptr);
    const auto& summary = result->summaryText;
    EXPECT_TRUE (summary.startsWith ("3 samples not finite or out of range, metered as silence! ")) << summary;
    EXPECT_TRUE (summary.contains ("IL: -23.0 LUFS")) << summary;
    EXPECT_FALSE (summary.contains (juce::CharPointer_UTF8 ("\xe2\x88\x9e"))) << summary; // no infinity sign
    EXPECT_FALSE (summary.containsIgnoreCase ("inf")) << summary;
    EXPECT_EQ (outcome.errors, juce::StringArray{"nan.wav: 3 samples not finite or out of range, metered as silence!"});
    EXPECT_TRUE (LogFile::getPeakLogFile (file).loadFileAsString().contains ("  3 samples not finite"));
}

TEST (BatchFileMetering, AFifoNamedLikeAnAudioFileIsRefusedWithoutWaiting)
{
    TempFolder folder;
    Rig rig;
    const auto fifo = folder.file ("x.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (folder.file ("folder.wav").createDirectory());
    ASSERT_TRUE (writeWav (folder.file ("y.wav"), juce::AudioChannelSet::stereo(), rate, 4800, tone (-20.0, rate)));

    // Should the run open the FIFO for reading, this opens it for writing after a while, so that
    // the test fails instead of hanging.
    std::atomic<bool> done{false}, hadToUnblock{false};
    std::thread unblocker (
        [&]
        {
            for (int i = 0; i < 2000 && ! done; ++i)
            {
                if (i >= 1000)
                {
                    const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                    {
                        hadToUnblock = true;
                        ::close (fd);
                    }
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        });

    const auto outcome = rig.run ({fifo.getFullPathName(), folder.file ("folder.wav").getFullPathName(),
                                   folder.file ("y.wav").getFullPathName()});
    done = true;
    unblocker.join();

    EXPECT_FALSE (hadToUnblock);
    EXPECT_EQ (outcome.errors, (juce::StringArray{FileMeteringWorker::makeOpenFailureText ("x.wav"),
                                                  FileMeteringWorker::makeOpenFailureText ("folder.wav")}));
    ASSERT_EQ (rig.processor.getFileResults().size(), 1);
    EXPECT_EQ (rig.processor.getFileResults()[0]->fileName, "y.wav");
}

TEST (BatchFileMetering, AReaderThatStopsAdvancingEndsItsFileWithAReadError)
{
    // The stream under the WAV and AIFF readers: reads that bring nothing, over and over, stop.
    TempFolder folder;
    const auto file = folder.file ("s.wav");
    ASSERT_TRUE (writeBytes (file, WavBytes().make()));
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    CheckedAudioFile::Stream stream (fd);
    char buffer[16];
    EXPECT_EQ (stream.read (buffer, 0), 0); // not armed: nothing counts
    stream.arm();
    EXPECT_THROW (for (int i = 0; i < CheckedAudioFile::Stream::maxEmptyReads; ++i) stream.read (buffer, 0),
                  CheckedAudioFile::ReaderStalled);
    EXPECT_EQ (stream.read (buffer, 16), 16);
    EXPECT_FALSE (stream.hadShortRead());
    stream.setPosition (stream.getTotalLength() - 4);
    EXPECT_EQ (stream.read (buffer, 16), 4);
    EXPECT_TRUE (stream.hadShortRead());
}

TEST (BatchFileMetering, FarMoreFilesThanDescriptorsAreAllMetered)
{
    // The batch never holds a reader per file: 400 tiny files under a limit of 128 open files
    // (as 5,000 files under the usual 1,024) are all metered.
    constexpr int numFiles = 400;
    TempFolder folder;
    Rig rig;
    rlimit limit{};
    ASSERT_EQ (::getrlimit (RLIMIT_NOFILE, &limit), 0);
    const auto savedLimit = limit;
    limit.rlim_cur = std::min<rlim_t> (limit.rlim_cur, 128);
    ASSERT_EQ (::setrlimit (RLIMIT_NOFILE, &limit), 0);

    WavBytes w;
    w.channels = 1;
    w.frames = 48;
    const auto bytes = w.make();
    juce::StringArray paths;
    for (int i = 0; i < numFiles; ++i)
    {
        const auto file = folder.file ("f" + juce::String (i) + ".wav");
        ASSERT_TRUE (writeBytes (file, bytes));
        paths.add (file.getFullPathName());
    }

    const auto outcome = rig.run (paths, false);
    ::setrlimit (RLIMIT_NOFILE, &savedLimit);

    EXPECT_TRUE (outcome.errors.isEmpty()) << outcome.errors[0];
    ASSERT_EQ (rig.processor.getFileResults().size(), numFiles);
    for (auto* result : rig.processor.getFileResults())
        ASSERT_TRUE (result->summaryText.startsWith ("0 OVERS, max: C (")) << result->summaryText;
}

TEST (BatchFileMetering, EveryInputOfARunKeepsItsOwnPeakLog)
{
    TempFolder folder;
    Rig rig;
    // Three takes whose names differ only in the extension or its case; the third one goes over.
    ASSERT_TRUE (writeWav (folder.file ("take.wav"), juce::AudioChannelSet::stereo(), rate, 4800, tone (-30.0, rate)));
    ASSERT_TRUE (writeWav (folder.file ("take.WAV"), juce::AudioChannelSet::mono(), rate, 4800, tone (-30.0, rate)));
    ASSERT_TRUE (writeAiff (folder.file ("take.aif"), juce::AudioChannelSet::stereo(), rate, 4800, tone (-3.0, rate)));
    const juce::StringArray names{"take.wav", "take.WAV", "take.aif"};
    juce::StringArray paths;
    for (const auto& name : names)
        paths.add (folder.file (name).getFullPathName());

    const auto outcome = rig.run (paths);
    EXPECT_TRUE (outcome.errors.isEmpty()) << outcome.errors.joinIntoString ("\n");

    const juce::StringArray logs{"take_peaklog.txt", "take.WAV_peaklog.txt", "take.aif_peaklog.txt"};
    for (int i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE (names[i]);
        const auto* result = rig.result (names[i]);
        ASSERT_NE (result, nullptr);
        const auto log = folder.file (logs[i]);
        ASSERT_TRUE (log.existsAsFile());
        EXPECT_TRUE (log.loadFileAsString().contains ("  " + result->summaryText)) << log.loadFileAsString();
    }
}

TEST (BatchFileMetering, TheSummaryLogNeitherFollowsALinkNorSplitsARecord)
{
    TempFolder folder;
    TempFolder elsewhere;
    Rig rig;
    const auto secret = elsewhere.file ("secret.txt");
    ASSERT_TRUE (secret.replaceWithText ("secret text"));
    const auto summaryLog = folder.file (LogFile::summaryLogFileName);
    ASSERT_TRUE (secret.createSymbolicLink (summaryLog, true));

    const juce::String splitName ("a\nb.wav");
    for (const auto& name : {splitName, juce::String ("c.wav")})
        ASSERT_TRUE (writeWav (folder.file (name), juce::AudioChannelSet::stereo(), rate, 4800, tone (-20.0, rate)));
    const juce::StringArray paths{folder.file (splitName).getFullPathName(), folder.file ("c.wav").getFullPathName()};

    // Planted link: refused, its target untouched, no other file carries the target's text.
    auto outcome = rig.run (paths);
    EXPECT_TRUE (outcome.errors.joinIntoString ("\n").contains ("Could not write the summary log"))
        << outcome.errors.joinIntoString ("\n");
    EXPECT_TRUE (summaryLog.isSymbolicLink());
    EXPECT_EQ (secret.loadFileAsString(), "secret text");
    for (const auto& entry : juce::RangedDirectoryIterator (folder.folder, false, "*", juce::File::findFiles))
        if (! entry.getFile().isSymbolicLink())
        {
            EXPECT_FALSE (entry.getFile().loadFileAsString().contains ("secret text")) << entry.getFile().getFileName();
        }

    // Without the link: one record per file, the line feed of the name written as an escape.
    ASSERT_TRUE (summaryLog.deleteFile());
    outcome = rig.run (paths);
    EXPECT_TRUE (outcome.errors.isEmpty()) << outcome.errors.joinIntoString ("\n");
    const auto text = summaryLog.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n  file name: a\\nb.wav\r\n  results  : 0 OVERS")) << text;
    EXPECT_FALSE (text.contains ("\nb.wav")) << text;
}

TEST (BatchFileMetering, TheCheckedStreamBringsTheFileBytesWhateverItReadAhead)
{
    // Reads of every size, inside and across the stream's read-ahead steps, after seeks back and
    // forward and past its end, each against the file's own bytes.
    TempFolder folder;
    const auto file = folder.file ("bytes.wav");
    juce::MemoryBlock bytes (700001);
    juce::Random random (39);
    for (std::size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = static_cast<char> (random.nextInt (256));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    CheckedAudioFile::Stream stream (fd);
    stream.arm();
    ASSERT_EQ (stream.getTotalLength(), (juce::int64)bytes.getSize());

    struct Step
    {
        juce::int64 seekTo; ///< -1: go on from where the last read ended
        int bytes;
    };
    constexpr int first = CheckedAudioFile::Stream::firstReadAheadBytes;
    constexpr int most = CheckedAudioFile::Stream::maxReadAheadBytes;
    const Step steps[] = {
        {0, 1},          {-1, 11},
        {-1, 5760},      {-1, first}, // into the second step
        {-1, 3 * first}, {5, 2},
        {first - 3, 7},  {-1, most + 17}, // straight to the caller
        {-1, 5760},      {-1, 5760},
        {400000, 1},     {399999, 3}, // seek inside, then before
        {-1, most - 1},  {700001 - 2 * most, 2 * most},
        {3, 0},          {-1, 4}, // to the very end
    };
    juce::HeapBlock<char> got (3 * most);
    for (const auto& step : steps)
    {
        if (step.seekTo >= 0)
        {
            ASSERT_TRUE (stream.setPosition (step.seekTo));
        }
        const auto from = stream.getPosition();
        const auto expected = juce::jmin<juce::int64> (step.bytes, (juce::int64)bytes.getSize() - from);
        SCOPED_TRACE (juce::String (from) + " + " + juce::String (step.bytes));
        ASSERT_EQ (stream.read (got.get(), step.bytes), expected);
        EXPECT_EQ (std::memcmp (got.get(), static_cast<const char*> (bytes.getData()) + from, (std::size_t)expected),
                   0);
        EXPECT_EQ (stream.getPosition(), from + expected);
        EXPECT_FALSE (stream.hadShortRead());
    }

    // Only the read that meets the end is short; starting the checks afresh forgets it.
    ASSERT_TRUE (stream.setPosition (stream.getTotalLength() - 10));
    EXPECT_EQ (stream.read (got.get(), 100), 10);
    EXPECT_EQ (std::memcmp (got.get(), static_cast<const char*> (bytes.getData()) + bytes.getSize() - 10, 10), 0);
    EXPECT_TRUE (stream.isExhausted());
    EXPECT_TRUE (stream.hadShortRead());
    stream.restartChecks();
    EXPECT_FALSE (stream.hadShortRead());
    ASSERT_TRUE (stream.setPosition (0));
    EXPECT_EQ (stream.read (got.get(), 4), 4);
    EXPECT_EQ (std::memcmp (got.get(), bytes.getData(), 4), 0);
    EXPECT_FALSE (stream.hadShortRead());
}

TEST (BatchFileMetering, ACutFileIsMeteredToTheLastWholeBlockBeforeItsCut)
{
    // WAV files whose audio stops early, wherever the cut falls: in the first block, on a block
    // boundary, or deep in the file. Every whole block before the cut is metered, none after.
    struct Row
    {
        int bits;
        juce::int64 keepFrames;
    };
    const Row rows[] = {{16, 100},   {16, 480},   {16, 4799},  {16, 8159},  {16, 8160},  {16, 8161},
                        {16, 16321}, {16, 30000}, {16, 39999}, {24, 17000}, {24, 33119}, {24, 33120}};
    constexpr juce::int64 frames = 40000;

    TempFolder folder;
    Rig rig;
    juce::StringArray paths;
    for (const auto& row : rows)
    {
        const auto name = "cut-" + juce::String (row.bits) + "-" + juce::String (row.keepFrames) + ".wav";
        const auto file = folder.file (name);
        ASSERT_TRUE (writeWav (file, juce::AudioChannelSet::stereo(), rate, frames, tone (-20.0, rate), row.bits));
        ASSERT_TRUE (truncateWavData (file, row.keepFrames * 2 * (row.bits / 8)));
        paths.add (file.getFullPathName());
    }

    rig.run (paths, false);
    for (const auto& row : rows)
    {
        const auto name = "cut-" + juce::String (row.bits) + "-" + juce::String (row.keepFrames) + ".wav";
        SCOPED_TRACE (name);
        const auto* result = rig.result (name);
        ASSERT_NE (result, nullptr);
        const auto metered = row.keepFrames / 480 * 480;
        EXPECT_TRUE (result->summaryText.startsWith ("Read error after " + juce::String (metered) +
                                                     " of 40000 samples! 0 OVERS"))
            << result->summaryText;
    }
}

TEST (BatchFileMetering, SamplesAfterACancelAreNeitherMeteredNorCounted)
{
    // A float file whose unusable samples all lie just after the point where "Cancel" is pressed:
    // the result counts none of them.
    TempFolder folder;
    Rig rig;
    const auto sine = tone (-20.0, rate);
    WavBytes w;
    w.tag = 3;
    w.bits = 32;
    w.frames = 48000;
    w.sample = [&] (juce::MemoryOutputStream& out, int frame, int channel)
    { out.writeFloat (frame >= 12000 && frame < 12960 ? std::nanf ("") : sine (channel, frame)); };
    const auto file = folder.file ("late-nan.wav");
    ASSERT_TRUE (writeBytes (file, w.make()));

    rig.options.cancelWhen = [] (juce::int64 done) { return done >= 12000; };
    const auto outcome = rig.run ({file.getFullPathName()}, false);
    EXPECT_TRUE (outcome.errors.isEmpty()) << outcome.errors.joinIntoString ("\n");
    const auto* result = rig.result ("late-nan.wav");
    ASSERT_NE (result, nullptr);
    EXPECT_TRUE (result->summaryText.startsWith ("Cancelled after 12000 of 48000 samples! 0 OVERS"))
        << result->summaryText;
}

TEST (BatchFileMetering, WavFilesOfEverySampleSizeReadAsTheSameAudioInAiff)
{
    // The same loud, lopsided audio as WAV (read straight from the file) and as AIFF (read through
    // the framework's reader) at 16 and 24 bits, and as a 32-bit WAV beside the 24-bit AIFF (the
    // framework writes no 32-bit AIFF; the 8 bits more change no digit of this audio's summary):
    // every pair reads the same, to the last digit of its summary, and the loud part is seen
    // (overs, loudness, true peak).
    TempFolder folder;
    Rig rig;
    auto& settings = rig.processor.getSettings();
    settings.setMeterTypeByName (settings.getMeterTypeName (MeterType::Loudness_EBU));
    settings.getCurrentMeterTypeSettings().additionalViewFlags = 0x01;
    rebuildMeasurers (rig.processor);

    const Generator lopsided = [] (int channel, juce::int64 frame)
    {
        const double t = (double)frame / rate;
        const double twoPi = 2.0 * juce::MathConstants<double>::pi;
        const double level = t < 3.0 ? 0.05 : 0.99;
        return static_cast<float> (level * (0.7 * std::sin (twoPi * (997.0 + 200.0 * channel) * t) +
                                            0.29 * std::sin (twoPi * 3001.0 * t + 0.5) - 0.0001));
    };
    constexpr juce::int64 frames = 5 * 48000 + 123;

    juce::StringArray paths;
    for (const int bits : {16, 24, 32})
    {
        juce::WavAudioFormat wav;
        const auto name = juce::String (bits) + "-bit";
        ASSERT_TRUE (writeAudio (wav, folder.file (name + ".wav"), juce::AudioChannelSet::stereo(), rate, bits, frames,
                                 lopsided));
        paths.add (folder.file (name + ".wav").getFullPathName());
    }
    for (const int bits : {16, 24})
    {
        juce::AiffAudioFormat aiff;
        const auto name = juce::String (bits) + "-bit";
        ASSERT_TRUE (writeAudio (aiff, folder.file (name + ".aif"), juce::AudioChannelSet::stereo(), rate, bits, frames,
                                 lopsided));
        paths.add (folder.file (name + ".aif").getFullPathName());
    }

    const auto outcome = rig.run (paths, false);
    EXPECT_TRUE (outcome.errors.isEmpty()) << outcome.errors.joinIntoString ("\n");
    for (const int bits : {16, 24, 32})
    {
        const auto name = juce::String (bits) + "-bit";
        SCOPED_TRACE (name);
        const auto* wavResult = rig.result (name + ".wav");
        const auto* aiffResult = rig.result (juce::String (juce::jmin (bits, 24)) + "-bit.aif");
        ASSERT_NE (wavResult, nullptr);
        ASSERT_NE (aiffResult, nullptr);
        EXPECT_EQ (wavResult->summaryText, aiffResult->summaryText);
        EXPECT_FALSE (wavResult->summaryText.startsWith ("0 OVERS")) << wavResult->summaryText;
        EXPECT_TRUE (wavResult->summaryText.contains ("dBTP")) << wavResult->summaryText;
    }
}

TEST (BatchFileMetering, AFilesTruePeakIsNeverBelowItsSamplePeakWhereverThePeakLies)
{
    // One -6 dBFS sample over a -30 dBFS 1 kHz tone, at the first, a middle or the last frame of
    // a mono or 5.1 file, at every rate: the true peak the run reports, in the loudness summary and
    // the true-peak meter's maximum, is at least the file's sample peak (ITU-R BS.1770-4 Annex 2)
    // and agrees with libebur128's. The last frames reach the reading although the true-peak
    // filter runs behind its input; no row adds a sample to the count of frames metered.
    struct Row
    {
        double rate;
        bool surround;
        const char* where;
    };
    std::vector<Row> rows;
    for (const double fileRate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (const bool surround : {false, true})
            for (const char* where : {"first", "middle", "last"})
                rows.push_back ({fileRate, surround, where});

    TempFolder folder;
    juce::StringArray paths;
    juce::int64 allFrames = 0;
    const auto nameOf = [] (const Row& row)
    { return juce::String (juce::roundToInt (row.rate)) + (row.surround ? "-5.1-" : "-mono-") + row.where + ".wav"; };
    const auto loudChannelOf = [] (const Row& row) { return row.surround ? 4 : 0; }; // Ls in 5.1
    for (const auto& row : rows)
    {
        // A quarter second and a part of a block, so the last block is a short one.
        const auto frames = static_cast<juce::int64> (row.rate / 4.0) + 37;
        const juce::int64 loudFrame = juce::String (row.where) == "first"    ? 0
                                      : juce::String (row.where) == "middle" ? frames / 2
                                                                             : frames - 1;
        const auto quiet = tone (-30.0, row.rate);
        const Generator g = [&] (int channel, juce::int64 frame)
        { return channel == loudChannelOf (row) && frame == loudFrame ? 0.5f : quiet (channel, frame); };
        const auto layout = row.surround ? juce::AudioChannelSet::create5point1() : juce::AudioChannelSet::mono();
        ASSERT_TRUE (writeWav (folder.file (nameOf (row)), layout, row.rate, frames, g));
        paths.add (folder.file (nameOf (row)).getFullPathName());
        allFrames += frames;
    }

    // The file's sample peak and libebur128's true peak of its loud channel, from the samples as
    // the file holds them.
    struct Reference
    {
        double samplePeakDb = 0.0;
        double libebur128Db = 0.0;
    };
    std::map<juce::String, Reference> references;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& row : rows)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (folder.file (nameOf (row))));
        ASSERT_NE (reader, nullptr);
        const int channels = static_cast<int> (reader->numChannels);
        const int frames = static_cast<int> (reader->lengthInSamples);
        juce::AudioBuffer<float> samples (channels, frames);
        ASSERT_TRUE (reader->read (&samples, 0, frames, 0, true, true));
        std::vector<float> interleaved (static_cast<std::size_t> (channels * frames));
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[static_cast<std::size_t> (i * channels + c)] = samples.getSample (c, i);

        auto* state = ebur128_init (static_cast<unsigned> (channels), static_cast<unsigned long> (row.rate),
                                    EBUR128_MODE_TRUE_PEAK);
        ASSERT_NE (state, nullptr);
        ASSERT_EQ (ebur128_add_frames_float (state, interleaved.data(), static_cast<std::size_t> (frames)),
                   EBUR128_SUCCESS);
        double truePeak = 0.0;
        ebur128_true_peak (state, static_cast<unsigned> (loudChannelOf (row)), &truePeak);
        ebur128_destroy (&state);
        references[nameOf (row)] = {juce::Decibels::gainToDecibels ((double)samples.getMagnitude (0, frames)),
                                    juce::Decibels::gainToDecibels (truePeak)};
    }

    for (const auto type : {MeterType::Loudness_EBU, MeterType::TruePeak_ITU})
    {
        Rig rig;
        auto& settings = rig.processor.getSettings();
        settings.setMeterTypeByName (settings.getMeterTypeName (type));
        rebuildMeasurers (rig.processor);
        StandardErrorCapture standardError;
        const auto outcome = rig.run (paths, false);
        EXPECT_TRUE (outcome.errors.isEmpty()) << outcome.errors.joinIntoString ("\n");
        EXPECT_TRUE (
            juce::String (standardError.text.str()).contains ("Processed " + juce::String (allFrames) + " samples"))
            << standardError.text.str();

        for (const auto& row : rows)
        {
            SCOPED_TRACE (nameOf (row) + (type == MeterType::TruePeak_ITU ? " on the true-peak meter" : " on R 128"));
            const auto* result = rig.result (nameOf (row));
            ASSERT_NE (result, nullptr);
            const auto& reference = references[nameOf (row)];
            EXPECT_NEAR (reference.samplePeakDb, -6.02, 0.01);

            // The loudness measurer is the first; the true-peak meter has one measurer per channel.
            const int measurer = type == MeterType::TruePeak_ITU ? loudChannelOf (row) : 0;
            const double readingDb =
                juce::Decibels::gainToDecibels ((double)result->channelMaxima[(std::size_t)measurer].maxLevel);
            EXPECT_GE (readingDb, reference.samplePeakDb - 0.001);
            EXPECT_NEAR (readingDb, reference.libebur128Db, 0.3);

            if (type == MeterType::Loudness_EBU)
            {
                // The summary says it to a tenth of a dB.
                std::smatch match;
                const auto summary = result->summaryText.toStdString();
                ASSERT_TRUE (std::regex_search (summary, match, std::regex ("Max\\. TP: (-?[0-9.]+) dBTP"))) << summary;
                EXPECT_GE (std::stod (match[1].str()), reference.samplePeakDb - 0.05) << summary;
            }
        }
    }
}

} // namespace batchfilemeteringtest
