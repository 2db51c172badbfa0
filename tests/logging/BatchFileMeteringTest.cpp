// Batch metering of generated audio files through the processor's core, without a window: the
// worker runs on its own thread while the test's message thread dispatches its posted steps.

#include "logging/BatchFileMetering.h"
#include "BatchTestSupport.h"
#include "ModalRobot.h"
#include "logging/FileMeteringWorker.h"
#include "logging/LiveInputMute.h"
#include "logging/LogFile.h"
#include "logging/LogTextProvider.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <regex>
#include <sstream>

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
        processor.getSettings().lastPeakLogFolder = {};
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
            seen.peakLogChans = s.peakLogChans.toString (2);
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
    };

    juce::StringArray paths;
    for (const auto& row : rows)
    {
        ASSERT_TRUE (row.write (folder.file (row.name))) << row.name;
        paths.add (folder.file (row.name).getFullPathName());
    }

    // The MP3 file beside the WAV files needs an encoder on the machine; the worker reads it with
    // the framework's decoder.
    const auto encoder = findMp3Encoder();
    bool haveMp3 = false;
    if (encoder.isEmpty())
    {
        std::cout << "[ SKIPPED ] the MP3 row: neither lame nor ffmpeg is installed\n";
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
            EXPECT_TRUE (peakLog.loadFileAsString().contains ("  " + result->summaryText));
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
    const juce::int64 expectedFrames = 6 * frames + 9600 + (haveMp3 ? 48000 : 0);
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
    // The maximum is that of the part metered: the history ends at 0.25 s.
    EXPECT_NEAR (rig.processor.getOverloadHistory().currentTime.get(), 0.24, 0.011);
    EXPECT_TRUE (LogFile::getPeakLogFile (folder.file ("one.wav")).existsAsFile());
    EXPECT_FALSE (LogFile::getPeakLogFile (folder.file ("two.wav")).exists());
    EXPECT_EQ (settingsXml (rig.processor), before);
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
    // Behind the modal progress window (under xvfb-run): its "Cancel" button, pressed while the
    // first file's view is shown, stops the run with that file's result; every setting comes back.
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
