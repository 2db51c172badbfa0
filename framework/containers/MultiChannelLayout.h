#pragma once

#include "framework/algorithm/Optional.h"

#include <string>
#include <vector>

namespace tenvar
{

/** A named, ordered list of channels, each with a long name and a short label.

    Layouts are compared by identity, never by content: two layouts are the same layout only when
    they are the same object. That is why layouts travel through parameter maps as
    ReferenceWrapper, why generic layouts are shared (one object per channel count, see
    getGenericLayout) and why the predefined layouts are static objects that callers refer to.

    Immutable after construction apart from assignment; any thread may read a layout. */
class MultiChannelLayout
{
public:
    struct Channel
    {
        Channel (const std::string& channelName, const std::string& channelLabel)
            : name (channelName), label (channelLabel)
        {
        }

        std::string name;  // "Left", "Low frequency effects", "Channel 3"
        std::string label; // "L", "LFE", "3"
    };

    /** A generic layout: named "<n>-channel", channel i (from 1) named "Channel i" and labelled "i".
        numChannels < 1 throws AlgorithmExceptions::InvalidArgument "numChannels must be greater
        than 0". Callers that want the shared object for a count use getGenericLayout instead. */
    explicit MultiChannelLayout (int numChannels);

    MultiChannelLayout (const MultiChannelLayout& other);
    MultiChannelLayout& operator= (const MultiChannelLayout& other);
    virtual ~MultiChannelLayout();

    const std::string& getName() const noexcept { return name; }
    int getNumChannels() const noexcept { return static_cast<int> (channels.size()); }
    bool isGeneric() const noexcept { return generic; }

    /** Index outside 0 .. count - 1 throws InvalidArgument "invalid channelIndex". */
    const Channel& getChannel (int channelIndex) const;
    const std::string& getChannelName (int channelIndex) const;
    const std::string& getChannelLabel (int channelIndex) const;

    /** Identity: true only for the very same object. */
    bool operator== (const MultiChannelLayout& other) const noexcept { return this == &other; }
    bool operator!= (const MultiChannelLayout& other) const noexcept { return this != &other; }

    /** The shared generic layout for the count: the same object for the rest of the run.

        Any thread, audio thread included for counts 1 to maxPrebuiltGenericChannels, which are built
        at program start and read without a lock. A larger count is built on first use under a
        mutex (it allocates then; such counts are never used on the audio thread by this library).
        0 throws InvalidArgument without an instance, a negative count throws from the constructor,
        both with "numChannels must be greater than 0"; a failure adds nothing to the cache. */
    static const MultiChannelLayout& getGenericLayout (int numChannels);

    /** Counts whose generic layouts exist from program start (every count the loudness meters accept). */
    static constexpr int maxPrebuiltGenericChannels = 64;

    /** A plain layout named "empty" with no channels: the layout of a default-constructed container
        and of a multi-mono wrapper before it is prepared. */
    static const MultiChannelLayout none;

protected:
    MultiChannelLayout (const std::string& layoutName, const std::vector<Channel>& layoutChannels,
                        bool isGenericLayout);

    void checkChannelIndex (int channelIndex) const;

private:
    std::string name;
    std::vector<Channel> channels;
    bool generic = false;
};

/** A loudspeaker layout: a MultiChannelLayout with an optional position per channel (the LFE
    channel has none). Never generic. Same threading as MultiChannelLayout. */
class SurroundChannelLayout : public MultiChannelLayout
{
public:
    struct SpeakerPosition
    {
        SpeakerPosition (float azimuth = 0.0f, float elevation = 0.0f)
            : azimuthInDegrees (azimuth), elevationInDegrees (elevation)
        {
        }

        bool operator== (const SpeakerPosition& other) const
        {
            return azimuthInDegrees == other.azimuthInDegrees && elevationInDegrees == other.elevationInDegrees;
        }
        bool operator!= (const SpeakerPosition& other) const { return ! (*this == other); }

        float azimuthInDegrees;   // 0 front centre, negative towards the listener's left (L -30, Ls -110)
        float elevationInDegrees; // 0 at ear height
    };

    /** A custom layout (isCustom true). positions must have one entry per channel; a mismatch
        throws InvalidArgument "positions must have one entry per channel". */
    SurroundChannelLayout (const std::string& layoutName, const std::vector<Channel>& layoutChannels,
                           const std::vector<optional<SpeakerPosition>>& speakerPositions, bool isCustomLayout = true);

    SurroundChannelLayout (const SurroundChannelLayout& other);
    SurroundChannelLayout& operator= (const SurroundChannelLayout& other);
    ~SurroundChannelLayout() override;

    bool isCustom() const noexcept { return custom; }

    /** Index outside 0 .. count - 1 throws InvalidArgument "invalid channelIndex". */
    const optional<SpeakerPosition>& getSpeakerPosition (int channelIndex) const;

    // Predefined layouts (isCustom false). "5.0" and "5.1" order: L R C (LFE) Ls Rs.
    static const SurroundChannelLayout empty;      // "Empty", no channels
    static const SurroundChannelLayout mono;       // "Mono": C
    static const SurroundChannelLayout stereo;     // "Stereo": L R
    static const SurroundChannelLayout lcr;        // "LCR": L C R
    static const SurroundChannelLayout surround50; // "5.0": L R C Ls Rs
    static const SurroundChannelLayout surround51; // "5.1": L R C LFE Ls Rs

private:
    std::vector<optional<SpeakerPosition>> positions;
    bool custom = true;
};

} // namespace tenvar
