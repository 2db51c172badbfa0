#pragma once

#include "display/LevelMeasurerScales.h"
#include "engine/ChannelMeasurers.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "engine/OvnPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace batchtest
{

/** A fresh folder under the temporary folder (made by mkdtemp, so parallel tests never share it),
    removed with everything in it afterwards. */
struct TempFolder
{
    explicit TempFolder (const char* prefix = "qv-batch")
    {
        auto pattern =
            (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() + "/" + prefix + "-XXXXXX")
                .toStdString();
        if (::mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (juce::String (pattern));
    }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
};

/** One sample of channel `channel` at frame `frame`. */
using Generator = std::function<float (int channel, juce::int64 frame)>;

/** A 1 kHz sine at `dbfs` peak on every channel. */
inline Generator tone (double dbfs, double rate, double frequency = 1000.0)
{
    const double gain = std::pow (10.0, dbfs / 20.0);
    return [=] (int, juce::int64 frame)
    {
        return static_cast<float> (gain *
                                   std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double)frame / rate));
    };
}

/** Writes the frames through a framework writer (WAV with the layout's channel mask, or AIFF). */
inline bool writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioChannelSet& layout,
                        double rate, int bits, juce::int64 frames, const Generator& generator)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, layout, bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    const int chunk = 4096;
    juce::AudioBuffer<float> buffer (layout.size(), chunk);
    for (juce::int64 start = 0; start < frames; start += chunk)
    {
        const int n = static_cast<int> (juce::jmin<juce::int64> (chunk, frames - start));
        for (int c = 0; c < layout.size(); ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, generator (c, start + i));
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
    }
    return true;
}

inline bool writeWav (const juce::File& file, const juce::AudioChannelSet& layout, double rate, juce::int64 frames,
                      const Generator& generator, int bits = 24)
{
    juce::WavAudioFormat wav;
    return writeAudio (wav, file, layout, rate, bits, frames, generator);
}

inline bool writeAiff (const juce::File& file, const juce::AudioChannelSet& layout, double rate, juce::int64 frames,
                       const Generator& generator)
{
    juce::AiffAudioFormat aiff;
    return writeAudio (aiff, file, layout, rate, 24, frames, generator);
}

/** The offset of the first byte after the "data" chunk's size field of a WAV file's bytes, or -1. */
inline int findWavData (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    for (int i = 12; i + 8 <= (int)bytes.getSize(); ++i)
        if (std::memcmp (data + i, "data", 4) == 0)
            return i + 8;
    return -1;
}

/** Cuts a WAV file after `keepBytes` bytes of its audio data; its header keeps the old length. */
inline bool truncateWavData (const juce::File& file, juce::int64 keepBytes)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;
    const int start = findWavData (bytes);
    if (start < 0 || start + keepBytes > (juce::int64)bytes.getSize())
        return false;
    return file.replaceWithData (bytes.getData(), static_cast<std::size_t> (start + keepBytes));
}

/** Makes the "data" chunk of a WAV file claim `claimedBytes` bytes of audio, whatever it holds. */
inline bool setWavDataSize (const juce::File& file, juce::uint32 claimedBytes)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;
    const int start = findWavData (bytes);
    if (start < 0)
        return false;
    auto* sizeField = static_cast<juce::uint8*> (bytes.getData()) + start - 4;
    for (int i = 0; i < 4; ++i)
        sizeField[i] = static_cast<juce::uint8> ((claimedBytes >> (8 * i)) & 0xFF);
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

/** Stands in for the main view's rebuild, for a processor built without a view: the measurers of
    the multi-channel display the batch run selects (one per routed channel, or one loudness
    measurer for the loudness types), their scales, the ballistics of the current type and the
    overlays' switch states. Message thread. */
inline void rebuildMeasurers (OvnPlugin& processor)
{
    auto& settings = processor.getSettings();
    auto& group = processor.getMeasurerGroup();
    const auto& record = settings.getCurrentMeterTypeSettings();
    group.meterType = static_cast<int> (settings.currentType);

    juce::Array<LevelMeasurer*> measurers;
    if (isLoudnessType (settings.currentType))
    {
        int numChannels = 1;
        for (int i = 1; i <= 9 && i < settings.channelDisplays.size(); ++i)
            if (auto* entry = settings.channelDisplays[i]; entry != nullptr && entry->channelNum >= 0)
                numChannels = i + 1;
        measurers.add (
            new LoudnessLevelMeasurer ("EBU R128", numChannels, record.enableSpeechGatedLoudness, &settings, 86400.0));
    }
    else
    {
        for (auto* entry : settings.channelDisplays)
            if (entry != nullptr && entry->channelNum >= 0)
                measurers.add (new SingleChannelLevelMeasurer (entry->label, entry->channelNum));
    }
    createLevelMeasurerScales (group, measurers);

    LevelMeasurerParameters p;
    p.integrationTime = record.integrationTime;
    p.integrationReference = record.integrationReference;
    p.calibrate = false; // the 1 kHz self-calibration is the view's business, and slow
    p.adjustBelowPPM1 = record.adjustBelowPPM1;
    p.fallbackTime = record.fallbackTime;
    p.peakHoldTime = juce::roundToInt (record.peakHoldTime * 1000.0);
    p.overHoldTime = juce::roundToInt (record.overHoldTime * 1000.0);
    p.phaseOverLevel = record.phaseOverLevel;
    p.phaseOverTime = record.phaseOverTime;
    p.monoGainDb = static_cast<float> (settings.monoGainReductionDb);
    p.clipDetection = false;
    p.referenceLevel = static_cast<float> (record.referenceLevel);
    p.overLevel = static_cast<float> (record.overLevel);
    group.applyParameters (p);

    for (int i = 0; i < group.getNumMeasurers(); ++i)
        if (auto* m = group.getMeasurer (i))
            m->getScale().setViewState (record.additionalViewFlags);

    processor.getOverloadHistory().sendChangeMessage();
}

} // namespace batchtest
