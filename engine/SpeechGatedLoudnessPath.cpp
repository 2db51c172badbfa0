#include "engine/SpeechGatedLoudnessPath.h"

#include "framework/algorithm/Any.h"

#include <algorithm>
#include <limits>
#include <string>
#include <thread>

float getFloatAuxOutputOr (tenvar::AlgorithmBase& algorithm, const tenvar::Parameter<float>& key, float fallback)
{
    const auto query = algorithm.canComputeAuxOutput (key.getName(), &typeid (float));
    if (! tenvar::ValidationResult (query).isOk())
        return fallback;
    return tenvar::any_cast_or<float> (algorithm.getAuxOutput (key.getName()), fallback);
}

/** This build has no speech-gated meter: the path measures nothing and reads no value. */
struct SpeechGatedLoudnessPath::Meter
{
};

SpeechGatedLoudnessPath::SpeechGatedLoudnessPath (int channelCount, int maxBlock)
    : numChannels (std::max (channelCount, 0)),
      maxBlockSize (std::max (maxBlock, 1)),
      speechChannelLayout (tenvar::SurroundChannelLayout::mono),
      lastIntegratedLoudness (0.0f),
      lastLoudnessRange (0.0f),
      lastSpeechContent (0.0f)
{
}

SpeechGatedLoudnessPath::~SpeechGatedLoudnessPath() = default;

bool SpeechGatedLoudnessPath::isSupported() noexcept
{
    return false;
}

tenvar::SurroundChannelLayout SpeechGatedLoudnessPath::makeSpeechChannelLayout (int channelCount,
                                                                                const std::vector<std::int8_t>& codes,
                                                                                std::vector<bool>& mask)
{
    using Layout = tenvar::SurroundChannelLayout;
    const auto count = static_cast<std::size_t> (std::max (channelCount, 0));
    std::vector<tenvar::MultiChannelLayout::Channel> channels;
    std::vector<tenvar::optional<Layout::SpeakerPosition>> positions;
    mask.assign (count, true);

    const bool hasCodes = codes.size() >= count;
    for (std::size_t c = 0; c < count; ++c)
    {
        if (! hasCodes)
        {
            channels.emplace_back (std::string(), std::string());
            positions.emplace_back (Layout::SpeakerPosition (0.0f, 0.0f));
            continue;
        }

        const auto number = std::to_string (c);
        channels.emplace_back ("#" + number, "Channel " + number);
        switch (codes[c])
        {
            case 1: // surround: beside the listener, not searched for speech
                positions.emplace_back (Layout::SpeakerPosition (-90.0f, 0.0f));
                mask[c] = false;
                break;
            case 2: // low-frequency effects: no position, not searched for speech
                positions.emplace_back();
                mask[c] = false;
                break;
            default:
                positions.emplace_back (Layout::SpeakerPosition (0.0f, 0.0f));
                break;
        }
    }

    return Layout ("Custom", channels, positions);
}

void SpeechGatedLoudnessPath::prepare (double, const std::vector<std::int8_t>& weightCodes)
{
    speechChannelLayout = makeSpeechChannelLayout (numChannels, weightCodes, speechChannelMask);
}

bool SpeechGatedLoudnessPath::process (const float* const*, int, bool)
{
    return true;
}

bool SpeechGatedLoudnessPath::finish (bool)
{
    return false;
}

bool SpeechGatedLoudnessPath::isPrepared() const noexcept
{
    return false;
}

float SpeechGatedLoudnessPath::getIntegratedLoudness (float)
{
    return -std::numeric_limits<float>::infinity();
}

float SpeechGatedLoudnessPath::getLoudnessRange (float noValue)
{
    return noValue;
}

float SpeechGatedLoudnessPath::getSpeechContentPercent (float fallback)
{
    return fallback;
}
