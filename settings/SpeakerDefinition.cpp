#include "settings/SpeakerDefinition.h"

#include <cctype>

namespace
{
constexpr float heightElevationDegrees = 30.0f;

char toLowerAscii (char c)
{
    return static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
}

char toUpperAscii (char c)
{
    return static_cast<char> (std::toupper (static_cast<unsigned char> (c)));
}
} // namespace

SpeakerList createSpeakerListLR()
{
    return SpeakerList{{}, {speakerLeft, speakerRight}};
}

SpeakerList createSpeakerListLRC()
{
    auto list = createSpeakerListLR();
    list.speakers.push_back (speakerCenter);
    return list;
}

SpeakerList createSpeakerListLRCCs()
{
    auto list = createSpeakerListLRC();
    list.speakers.push_back (speakerCenterSurround);
    return list;
}

SpeakerList createSpeakerList51()
{
    auto list = createSpeakerListLRC();
    list.speakers.insert (list.speakers.end(), {speakerLeftSurround, speakerRightSurround, speakerLfe});
    return list;
}

SpeakerList createSpeakerList71()
{
    auto list = createSpeakerListLRC();
    list.speakers.insert (list.speakers.end(),
                          {speakerLeftSide, speakerRightSide, speakerLeftBack, speakerRightBack, speakerLfe});
    return list;
}

bool isLfeChannelName (const std::string& id)
{
    static constexpr char lfe[] = "lfe";
    const auto prefix = id.substr (0, 3);

    if (prefix.size() != 3)
        return false;

    for (std::size_t i = 0; i < 3; ++i)
        if (toLowerAscii (prefix[i]) != lfe[i])
            return false;

    return true;
}

std::string formatChannelFormatText (const SpeakerList& list)
{
    int lfeCount = 0;
    int earLevelCount = 0;
    int heightCount = 0;

    for (const auto& speaker : list.speakers)
    {
        if (isLfeChannelName (speaker.id))
            ++lfeCount;
        else if (speaker.elevation > -heightElevationDegrees && speaker.elevation < heightElevationDegrees)
            ++earLevelCount;
        else if (speaker.elevation >= heightElevationDegrees || speaker.elevation <= -heightElevationDegrees)
            ++heightCount;
    }

    std::string text = std::to_string (earLevelCount);

    if (list.speakers.size() <= 2)
    {
        if (lfeCount >= 1)
            text += "." + std::to_string (lfeCount);
        return text;
    }

    if (heightCount > 0 || lfeCount >= 1)
        text += "." + std::to_string (lfeCount);
    if (heightCount >= 1)
        text += "." + std::to_string (heightCount);
    return text;
}

std::string joinSpeakerIds (const SpeakerList& list)
{
    std::string text;

    for (const auto& speaker : list.speakers)
    {
        auto id = speaker.id;
        if (! id.empty())
            id[0] = toUpperAscii (id[0]);

        if (! text.empty())
            text += ",";
        text += id;
    }

    return text;
}
