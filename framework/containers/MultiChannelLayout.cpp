#include "framework/containers/MultiChannelLayout.h"

#include "framework/algorithm/AlgorithmExceptions.h"

#include <map>
#include <memory>
#include <mutex>

namespace tenvar
{

namespace
{
const char* const invalidCountText = "numChannels must be greater than 0";
const char* const invalidIndexText = "invalid channelIndex";

std::vector<MultiChannelLayout::Channel> genericChannels (int numChannels)
{
    std::vector<MultiChannelLayout::Channel> channels;
    channels.reserve (static_cast<std::size_t> (numChannels));
    for (int i = 1; i <= numChannels; ++i)
        channels.emplace_back ("Channel " + std::to_string (i), std::to_string (i));
    return channels;
}

/** The shared generic layouts. Counts 1 .. maxPrebuiltGenericChannels are built once, before main,
    and only read afterwards, so the audio thread reaches them without a lock. Other counts are
    built on first use under the mutex and never removed, so references stay valid until exit. */
class GenericLayoutCache
{
public:
    GenericLayoutCache()
    {
        prebuilt.reserve (MultiChannelLayout::maxPrebuiltGenericChannels);
        for (int count = 1; count <= MultiChannelLayout::maxPrebuiltGenericChannels; ++count)
            prebuilt.push_back (std::make_unique<MultiChannelLayout> (count));
    }

    const MultiChannelLayout& get (int numChannels)
    {
        if (numChannels >= 1 && numChannels <= MultiChannelLayout::maxPrebuiltGenericChannels)
            return *prebuilt[static_cast<std::size_t> (numChannels - 1)];

        const std::lock_guard<std::mutex> lock (mutex);
        auto found = others.find (numChannels);
        if (found != others.end())
            return *found->second;
        auto layout = std::make_unique<MultiChannelLayout> (numChannels); // throws for a negative count
        const MultiChannelLayout& result = *layout;
        others.emplace (numChannels, std::move (layout));
        return result;
    }

private:
    std::vector<std::unique_ptr<MultiChannelLayout>> prebuilt;
    std::mutex mutex;
    std::map<int, std::unique_ptr<MultiChannelLayout>> others;
};

GenericLayoutCache& genericLayoutCache()
{
    static GenericLayoutCache cache;
    return cache;
}

std::vector<optional<SurroundChannelLayout::SpeakerPosition>> noPositions()
{
    return {};
}
} // namespace

// ------------------------------------------------------------------------------------------------

MultiChannelLayout::MultiChannelLayout (int numChannels)
{
    if (numChannels < 1)
        throw AlgorithmExceptions::InvalidArgument (this, invalidCountText);
    name = std::to_string (numChannels) + "-channel";
    channels = genericChannels (numChannels);
    generic = true;
}

MultiChannelLayout::MultiChannelLayout (const std::string& layoutName, const std::vector<Channel>& layoutChannels,
                                        bool isGenericLayout)
    : name (layoutName), channels (layoutChannels), generic (isGenericLayout)
{
}

MultiChannelLayout::MultiChannelLayout (const MultiChannelLayout& other) = default;

MultiChannelLayout& MultiChannelLayout::operator= (const MultiChannelLayout& other)
{
    if (this != &other)
    {
        name = other.name;
        channels = other.channels;
        generic = other.generic;
    }
    return *this;
}

MultiChannelLayout::~MultiChannelLayout() = default;

void MultiChannelLayout::checkChannelIndex (int channelIndex) const
{
    if (channelIndex < 0 || channelIndex >= getNumChannels())
        throw AlgorithmExceptions::InvalidArgument (this, invalidIndexText);
}

const MultiChannelLayout::Channel& MultiChannelLayout::getChannel (int channelIndex) const
{
    checkChannelIndex (channelIndex);
    return channels[static_cast<std::size_t> (channelIndex)];
}

const std::string& MultiChannelLayout::getChannelName (int channelIndex) const
{
    return getChannel (channelIndex).name;
}

const std::string& MultiChannelLayout::getChannelLabel (int channelIndex) const
{
    return getChannel (channelIndex).label;
}

const MultiChannelLayout& MultiChannelLayout::getGenericLayout (int numChannels)
{
    if (numChannels == 0)
        throw AlgorithmExceptions::InvalidArgument (nullptr, invalidCountText);
    return genericLayoutCache().get (numChannels);
}

// ------------------------------------------------------------------------------------------------

SurroundChannelLayout::SurroundChannelLayout (const std::string& layoutName, const std::vector<Channel>& layoutChannels,
                                              const std::vector<optional<SpeakerPosition>>& speakerPositions,
                                              bool isCustomLayout)
    : MultiChannelLayout (layoutName, layoutChannels, false), positions (speakerPositions), custom (isCustomLayout)
{
    // A position list out of step with the channels would make getSpeakerPosition read past its end.
    if (positions.size() != layoutChannels.size())
        throw AlgorithmExceptions::InvalidArgument (this, "positions must have one entry per channel");
}

SurroundChannelLayout::SurroundChannelLayout (const SurroundChannelLayout& other) = default;

SurroundChannelLayout& SurroundChannelLayout::operator= (const SurroundChannelLayout& other)
{
    if (this != &other)
    {
        MultiChannelLayout::operator= (other);
        positions = other.positions;
        custom = other.custom;
    }
    return *this;
}

SurroundChannelLayout::~SurroundChannelLayout() = default;

const optional<SurroundChannelLayout::SpeakerPosition>&
SurroundChannelLayout::getSpeakerPosition (int channelIndex) const
{
    checkChannelIndex (channelIndex);
    return positions[static_cast<std::size_t> (channelIndex)];
}

// ------------------------------------------------------------------------------------------------
// Static layouts, built in this order at program start. Azimuths after ITU-R BS.775: fronts at
// +-30 degrees, surrounds at +-110 degrees.

namespace
{
using Channel = MultiChannelLayout::Channel;
using Position = SurroundChannelLayout::SpeakerPosition;

const Channel left ("Left", "L");
const Channel right ("Right", "R");
const Channel centre ("Center", "C");
const Channel lfe ("Low frequency effects", "LFE");
const Channel leftSurround ("Left surround", "Ls");
const Channel rightSurround ("Right surround", "Rs");

const optional<Position> atLeft (Position (-30.0f, 0.0f));
const optional<Position> atRight (Position (30.0f, 0.0f));
const optional<Position> atCentre (Position (0.0f, 0.0f));
const optional<Position> atLeftSurround (Position (-110.0f, 0.0f));
const optional<Position> atRightSurround (Position (110.0f, 0.0f));
const optional<Position> noPosition;
} // namespace

const MultiChannelLayout MultiChannelLayout::none ("empty", {}, false);

const SurroundChannelLayout SurroundChannelLayout::empty ("Empty", {}, noPositions(), false);
const SurroundChannelLayout SurroundChannelLayout::mono ("Mono", {centre}, {atCentre}, false);
const SurroundChannelLayout SurroundChannelLayout::stereo ("Stereo", {left, right}, {atLeft, atRight}, false);
const SurroundChannelLayout SurroundChannelLayout::lcr ("LCR", {left, centre, right}, {atLeft, atCentre, atRight},
                                                        false);
const SurroundChannelLayout
    SurroundChannelLayout::surround50 ("5.0", {left, right, centre, leftSurround, rightSurround},
                                       {atLeft, atRight, atCentre, atLeftSurround, atRightSurround}, false);
const SurroundChannelLayout
    SurroundChannelLayout::surround51 ("5.1", {left, right, centre, lfe, leftSurround, rightSurround},
                                       {atLeft, atRight, atCentre, noPosition, atLeftSurround, atRightSurround}, false);

namespace
{
// Builds the shared generic layouts before main, so that no audio thread ever constructs them.
const bool genericLayoutsBuiltAtStartUp = (genericLayoutCache(), true);
} // namespace

} // namespace tenvar
