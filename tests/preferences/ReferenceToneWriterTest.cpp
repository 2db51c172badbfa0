// Reference-tone files: their bytes read back by a RIFF parser of the test's own, their levels read
// by the engine's loudness and peak programme measurers, and failed writes that leave no file.

#include "preferences/ReferenceToneWriter.h"
#include "engine/ChannelMeasurers.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "engine/PeakProgrammeScales.h"
#include "settings/MeterSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace
{
/** The fields of a WAV file's "fmt " chunk and its samples, per channel, as signed integers. */
struct ParsedWav
{
    int formatTag = 0;
    int subFormat = 0; // first two bytes of the sub-format GUID of WAVE_FORMAT_EXTENSIBLE
    int numChannels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    int blockAlign = 0;
    std::vector<std::vector<int>> samples;
};

int readLittleEndian (const std::uint8_t* p, int numBytes, bool isSigned)
{
    std::uint32_t value = 0;
    for (int i = numBytes; --i >= 0;)
        value = (value << 8) | p[i];
    if (isSigned && numBytes < 4 && (value & (1u << (8 * numBytes - 1))) != 0)
        value |= ~((1u << (8 * numBytes)) - 1u);
    return static_cast<int> (value);
}

/** Walks the RIFF chunks; fails the test when the file is not a complete RIFF/WAVE file. */
ParsedWav parseWav (const juce::File& file)
{
    ParsedWav wav;
    juce::MemoryBlock block;
    EXPECT_TRUE (file.loadFileAsData (block));
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    const auto size = block.getSize();
    if (size < 12 || std::memcmp (bytes, "RIFF", 4) != 0 || std::memcmp (bytes + 8, "WAVE", 4) != 0)
    {
        ADD_FAILURE() << "not a RIFF/WAVE file";
        return wav;
    }
    EXPECT_EQ (static_cast<std::size_t> (readLittleEndian (bytes + 4, 4, false)) + 8, size) << "RIFF size";

    for (std::size_t pos = 12; pos + 8 <= size;)
    {
        const auto* chunk = bytes + pos;
        const auto chunkSize = static_cast<std::size_t> (readLittleEndian (chunk + 4, 4, false));
        EXPECT_LE (pos + 8 + chunkSize, size) << "chunk runs past the end of the file";
        if (pos + 8 + chunkSize > size)
            break;

        const auto* body = chunk + 8;
        if (std::memcmp (chunk, "fmt ", 4) == 0)
        {
            wav.formatTag = readLittleEndian (body, 2, false);
            wav.numChannels = readLittleEndian (body + 2, 2, false);
            wav.sampleRate = readLittleEndian (body + 4, 4, false);
            wav.blockAlign = readLittleEndian (body + 12, 2, false);
            wav.bitsPerSample = readLittleEndian (body + 14, 2, false);
            if (wav.formatTag == 0xfffe && chunkSize >= 40)
                wav.subFormat = readLittleEndian (body + 24, 2, false);
        }
        else if (std::memcmp (chunk, "data", 4) == 0 && wav.blockAlign > 0)
        {
            const int bytesPerSample = wav.bitsPerSample / 8;
            const auto numFrames = chunkSize / static_cast<std::size_t> (wav.blockAlign);
            wav.samples.assign (static_cast<std::size_t> (wav.numChannels), std::vector<int> (numFrames));
            for (std::size_t frame = 0; frame < numFrames; ++frame)
                for (int c = 0; c < wav.numChannels; ++c)
                    wav.samples[static_cast<std::size_t> (c)][frame] =
                        readLittleEndian (body + frame * static_cast<std::size_t> (wav.blockAlign) +
                                              static_cast<std::size_t> (c * bytesPerSample),
                                          bytesPerSample, true);
        }
        pos += 8 + chunkSize + (chunkSize & 1);
    }
    return wav;
}

/** The file as float samples, through the framework's WAV reader. */
juce::AudioBuffer<float> readAsFloat (const juce::File& file)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    EXPECT_NE (reader, nullptr);
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels),
                                     static_cast<int> (reader->lengthInSamples));
    EXPECT_TRUE (reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true));
    return buffer;
}

/** The names in a folder, hidden ones included. */
juce::StringArray listFolder (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

class ReferenceToneWriterTest : public testing::Test
{
protected:
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File writeTone (const ReferenceToneWriter::Options& options, const char* name = "tone.wav")
    {
        const auto file = folder.getChildFile (name);
        const auto result = ReferenceToneWriter::write (file, options);
        EXPECT_TRUE (result.wasWritten()) << result.reason;
        EXPECT_TRUE (result.reason.isEmpty());
        return file;
    }
};
} // namespace

// The crest values follow from the amplitude and the writer's rounding: -18 dBFS at 16 bits is
// 0.125893 * 32767/32768 * 32768 = 4125.16, stored as 4125; 0 dBFS is one step below the largest
// positive value (8,388,606 and 32,766). The most negative stored value stays above the clipping
// limit (-8,388,608 and -32,768). At 48 kHz a 1 kHz period is 48 frames, starting at phase 0, so
// frame 12 and every 48th after it falls on the crest. At 96 kHz, 997 Hz (prime to 96,000) reaches
// the crest phase exactly within the first second; -23 dBFS is 0.0707946 * 8388608 = 593,867.9 there.
TEST_F (ReferenceToneWriterTest, WritesStereoPcmWavWithTheExpectedSamples)
{
    struct Row
    {
        const char* name;
        ReferenceToneWriter::Options options;
        int expectedFrames;
        int expectedCrest;
        bool crestAtEvery48thFrame;
    };
    const Row rows[] = {
        {"defaults: -18 dBFS, 1 kHz, 48 kHz, 16-bit", {}, 480000, 4125, true},
        {"0 dBFS, 24-bit", {0, 1000, 48000, 24}, 480000, 8388606, true},
        {"0 dBFS, 16-bit", {0, 1000, 48000, 16}, 480000, 32766, true},
        {"44.1 kHz: 215 full blocks and one of 680 frames", {-18, 1000, 44100, 16}, 441000, 4125, false},
        {"-23 dBFS, 997 Hz, 96 kHz, 24-bit", {-23, 997, 96000, 24}, 960000, 593867, false},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto wav = parseWav (writeTone (row.options));
        // The framework writes a stereo file as WAVE_FORMAT_EXTENSIBLE (it has a channel mask), whose
        // sub-format names the PCM coding; a plain PCM tag would do as well.
        const bool isExtensible = wav.formatTag == 0xfffe;
        EXPECT_TRUE (wav.formatTag == 1 || (isExtensible && wav.subFormat == 1)) << "PCM, tag " << wav.formatTag;
        EXPECT_EQ (wav.numChannels, 2);
        EXPECT_EQ (wav.sampleRate, row.options.sampleRateHz);
        EXPECT_EQ (wav.bitsPerSample, row.options.bitsPerSample);
        ASSERT_EQ (wav.samples.size(), 2u);
        ASSERT_EQ (wav.samples[0].size(), static_cast<std::size_t> (row.expectedFrames));
        EXPECT_TRUE (wav.samples[0] == wav.samples[1]) << "both channels equal";

        const auto& left = wav.samples[0];
        EXPECT_EQ (left[0], 0) << "phase 0";
        const int largest = *std::max_element (left.begin(), left.end());
        const int smallest = *std::min_element (left.begin(), left.end());
        const int clipLimit = 1 << (row.options.bitsPerSample - 1);
        EXPECT_LT (largest, clipLimit - 1) << "no sample at the positive limit";
        EXPECT_GT (smallest, -clipLimit) << "no sample at the negative limit";

        EXPECT_EQ (largest, row.expectedCrest);
        if (row.crestAtEvery48thFrame)
        {
            for (std::size_t frame = 12; frame < left.size(); frame += 48)
                EXPECT_EQ (left[frame], row.expectedCrest) << "frame " << frame;
        }
    }
}

TEST_F (ReferenceToneWriterTest, AmplitudeKeepsFullScaleBelowTheClippingLimit)
{
    EXPECT_EQ (ReferenceToneWriter::getAmplitude (0, 16), 32767.0f / 32768.0f);
    EXPECT_EQ (ReferenceToneWriter::getAmplitude (0, 24), 8388607.0f / 8388608.0f);
    EXPECT_NEAR (ReferenceToneWriter::getAmplitude (-18, 16), 0.125893 * 32767.0 / 32768.0, 1e-6);
    EXPECT_EQ (ReferenceToneWriter::getNumFrames (44100), 441000);
}

// EBU Tech 3341 case 1 and ITU-R BS.1770-4: a 1 kHz sine at a peak level of L dBFS in both channels of
// a stereo programme reads L LUFS. Each channel's mean square is A^2 / 2 (-3.01 dB), the two channels
// add +3.01 dB, and the K-filter's +0.69 dB at 1 kHz cancels the formula's -0.691 dB. (The same sine in
// one channel alone reads L - 3.01 LKFS, BS.1770-4's 0 dBFS, 997 Hz check.) The written -18 dBFS file,
// read back through the framework's WAV reader, must therefore read -18.0 LUFS.
TEST_F (ReferenceToneWriterTest, MinusEighteenDbfsFileReadsMinusEighteenLufs)
{
    const auto audio = readAsFloat (writeTone ({-18, 1000, 48000, 24}));
    ASSERT_EQ (audio.getNumChannels(), 2);

    MeterSettings settings;
    for (int c = 0; c < 2; ++c)
    {
        settings.channelDisplays.add (new ChannelDisplaySettings());
        settings.channelDisplays[c]->channelNum = c;
    }
    settings.channelWeights = {0, 0};

    LoudnessLevelMeasurer measurer ("EBU", 2, false, &settings, 60.0);
    LevelMeasurerParameters parameters;
    parameters.calibrate = false;
    measurer.setParameters (parameters);
    measurer.setSampleRate (48000.0);
    measurer.prepare();
    ASSERT_FALSE (measurer.hasConfigurationFailed()) << measurer.getConfigurationError();

    constexpr int blockSize = 480;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        measurer.process (audio, start, std::min (blockSize, audio.getNumSamples() - start), 1000);

    for (int index :
         {LoudnessLevelMeasurer::momentary, LoudnessLevelMeasurer::shortTerm, LoudnessLevelMeasurer::integrated})
    {
        bool underRange = false, invalid = false;
        const float lufs = measurer.getLoudnessValue (index, &underRange, &invalid);
        SCOPED_TRACE (LoudnessLevelMeasurer::getLoudnessValueName (index));
        std::cout << "[ BS.1770 ] -18 dBFS 1 kHz file: " << LoudnessLevelMeasurer::getLoudnessValueName (index) << " "
                  << lufs << " LUFS\n";
        EXPECT_NEAR (lufs, -18.0f, 0.1f);
        EXPECT_FALSE (underRange || invalid);
    }
}

// The peak programme meters, calibrated to a -18 dBFS reference (IEC 60268-10 with the settings'
// per-type ballistics), read the written file's steady tone as the reference: 0 dB relative, at
// the reference mark of each scale.
TEST_F (ReferenceToneWriterTest, MinusEighteenDbfsFileReadsTheReferenceOnEveryPeakProgrammeMeter)
{
    struct PpmType
    {
        const char* name;
        std::function<std::unique_ptr<LevelMeasurerScale>()> makeScale;
        int integrationTimeMs, fallbackTimeMs;
        bool adjustBelowPPM1;
        float referencePosition;
    };
    const PpmType types[] = {
        {"Type I Nordic", [] { return std::make_unique<LevelMeasurerScale_TypeI_Nordic>(); }, 5, 2400, false,
         45.0f / 57.0f},
        {"Type I DIN", [] { return std::make_unique<LevelMeasurerScale_TypeI_DIN>(); }, 5, 1800, false, 0.58f},
        {"Type IIa BBC", [] { return std::make_unique<LevelMeasurerScale_TypeIIa_BBC>(); }, 10, 2800, false, 0.5f},
        {"Type IIb EBU", [] { return std::make_unique<LevelMeasurerScale_TypeIIb_EBU>(); }, 10, 2800, true, 0.5f},
    };

    const auto audio = readAsFloat (writeTone ({-18, 1000, 48000, 16}));
    ASSERT_EQ (audio.getNumChannels(), 2);

    for (const auto& type : types)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE (testing::Message() << type.name << ", channel " << channel);
            SingleChannelLevelMeasurer meter ("L", channel);
            meter.setScale (type.makeScale());
            meter.setSampleRate (48000.0);
            LevelMeasurerParameters p;
            p.integrationTime = type.integrationTimeMs;
            p.integrationReference = 80;
            p.fallbackTime = type.fallbackTimeMs;
            p.referenceLevel = -18.0f;
            p.overLevel = 9.0f;
            p.adjustBelowPPM1 = type.adjustBelowPPM1;
            p.clipDetection = false;
            p.calibrate = true;
            meter.setParameters (p);
            meter.reset();
            meter.prepare();

            constexpr int blockSize = 48;
            for (int start = 0; start < 48000; start += blockSize)
                meter.process (audio, start, blockSize, 1);

            const double relativeDb = 20.0 * std::log10 (meter.level.get()) + 18.0;
            std::cout << "[ IEC 60268-10 ] " << type.name << " channel " << channel << ": " << relativeDb
                      << " dB relative to the reference\n";
            EXPECT_NEAR (relativeDb, 0.0, 0.1);
            EXPECT_NEAR (
                meter.getScale().levelToPosition (meter.getParameters(), static_cast<float> (meter.level.get())),
                type.referencePosition, 0.002);
        }
    }
}

TEST_F (ReferenceToneWriterTest, ReplacesAnExistingFileWhole)
{
    const auto file = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("old", 2000000)));
    writeTone ({}, "tone.wav");
    EXPECT_EQ (parseWav (file).samples.at (0).size(), 480000u);
    EXPECT_EQ (listFolder (folder), juce::StringArray ("tone.wav"));
}

// A folder that does not exist, a "folder" that is a regular file and a target that is a folder:
// the reason is reported and nothing is created anywhere.
TEST_F (ReferenceToneWriterTest, UnwritableTargetReportsTheReasonAndLeavesNoFile)
{
    const auto regularFile = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (regularFile.replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());

    struct Row
    {
        const char* name;
        juce::File target;
        const char* expectedReason;
    };
    const Row rows[] = {
        {"missing folder", folder.getChildFile ("missing/tone.wav"), "No such file or directory"},
        {"folder beneath a regular file", regularFile.getChildFile ("tone.wav"), "Not a directory"},
        {"target is a folder", folder.getChildFile ("sub"), "Is a directory"},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto result = ReferenceToneWriter::write (row.target, {});
        EXPECT_EQ (result.outcome, ReferenceToneWriter::Outcome::cannotOpen);
        EXPECT_EQ (result.reason, row.expectedReason);
        EXPECT_TRUE (result.getMessageText().startsWith ("Couldn't write to that file...\n\n"));
        EXPECT_TRUE (result.getMessageText().endsWith (row.expectedReason));
        EXPECT_FALSE (row.target.existsAsFile());
        EXPECT_EQ (listFolder (folder), juce::StringArray ("notes.txt", "sub"));
        EXPECT_EQ (listFolder (folder.getChildFile ("sub")), juce::StringArray());
    }
}

// A disk that fills up part-way, made with a file-size limit: the write fails with the system's
// reason, the partly written file is removed, and an older file of the same name stays as it was.
TEST_F (ReferenceToneWriterTest, ShortWriteReportsTheReasonAndKeepsTheOldFile)
{
    const auto file = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (file.replaceWithText ("the previous tone"));

    rlimit previousLimit{};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &previousLimit), 0);
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit limit = previousLimit;
    limit.rlim_cur = 300000; // bytes: the 1.92 MB file stops in its middle, after a partial write
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limit), 0);

    const auto result = ReferenceToneWriter::write (file, {});

    ::setrlimit (RLIMIT_FSIZE, &previousLimit);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (result.outcome, ReferenceToneWriter::Outcome::writeFailed);
    EXPECT_EQ (result.reason, "File too large");
    EXPECT_EQ (result.getMessageText(), "An error occurred while trying to write to the file...\n\nFile too large");
    EXPECT_EQ (file.loadFileAsString(), "the previous tone");
    EXPECT_EQ (listFolder (folder), juce::StringArray ("tone.wav"));
}

TEST_F (ReferenceToneWriterTest, RefusesFormatsItDoesNotWriteBeforeCreatingAnything)
{
    const ReferenceToneWriter::Options rows[] = {
        {-18, 1000, 48000, 8}, {-18, 1000, 48000, 32}, {-18, 1000, 0, 16}, {-18, 0, 48000, 16}};
    for (const auto& options : rows)
    {
        const auto result = ReferenceToneWriter::write (folder.getChildFile ("tone.wav"), options);
        EXPECT_EQ (result.outcome, ReferenceToneWriter::Outcome::writeFailed);
        EXPECT_FALSE (result.reason.isEmpty());
        EXPECT_EQ (listFolder (folder), juce::StringArray());
    }
}
