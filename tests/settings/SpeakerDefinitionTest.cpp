#include "settings/SpeakerDefinition.h"

#include <gtest/gtest.h>

namespace
{
SpeakerDefinition speaker (const char* id, float elevation)
{
    return {id, id, 0.0f, elevation};
}

SpeakerList listOf (std::vector<SpeakerDefinition> speakers)
{
    return {{}, std::move (speakers)};
}
} // namespace

TEST (SpeakerDefinition, LfeIsRecognisedByTheFirstThreeCharacters)
{
    const std::pair<const char*, bool> rows[] = {
        {"lfe", true}, {"LFE", true}, {"lfe1", true}, {"Lfe", true},   {"lFe2x", true},
        {"lf", false}, {"", false},   {"l", false},   {"xlfe", false}, {"lfx", false},
    };
    for (const auto& [id, expected] : rows)
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (isLfeChannelName (id), expected);
    }
}

TEST (SpeakerDefinition, ChannelFormatTextCountsEarLevelLfeAndHeightSpeakers)
{
    const auto lfe = speakerLfe; // elevation -15: counts only as LFE
    struct Row
    {
        const char* name;
        SpeakerList list;
        const char* expected;
    };
    const Row rows[] = {
        {"empty", listOf ({}), "0"},
        {"stereo", createSpeakerListLR(), "2"},
        {"5.1", createSpeakerList51(), "5.1"},
        {"7.1", createSpeakerList71(), "7.1"},
        {"six ear-level",
         listOf ({speaker ("a", 0), speaker ("b", 0), speaker ("c", 0), speaker ("d", 0), speaker ("e", 0),
                  speaker ("f", 0)}),
         "6"},
        {"one speaker and LFE", listOf ({speaker ("a", 0), lfe}), "1.1"},
        {"one high speaker", listOf ({speaker ("a", 45)}), "0"},
        {"two speakers, one high", listOf ({speaker ("a", 0), speaker ("b", 45)}), "1"},
        {"height without LFE", listOf ({speaker ("a", 0), speaker ("b", 0), speaker ("c", 30)}), "2.0.1"},
        {"exactly +-30 is height, 29.9 ear level",
         listOf ({speaker ("a", 30.0f), speaker ("b", -30.0f), speaker ("c", 29.9f)}), "1.0.2"},
        {"capital LFE id", listOf ({speaker ("a", 0), speaker ("b", 0), speaker ("LFE", 0)}), "2.1"},
        {"lf is no LFE", listOf ({speaker ("a", 0), speaker ("b", 0), speaker ("lf", 0)}), "3"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (formatChannelFormatText (row.list), row.expected);
    }
}

TEST (SpeakerDefinition, IdentifierListUpperCasesTheFirstCharacterOnly)
{
    struct Row
    {
        std::vector<const char*> ids;
        const char* expected;
    };
    const Row rows[] = {
        {{}, ""},
        {{"l", "r", "c", "lfe", "ls", "rs"}, "L,R,C,Lfe,Ls,Rs"},
        {{"#1", "#2", "#3"}, "#1,#2,#3"},
        {{"tsl"}, "Tsl"},
        {{"l", "", "r"}, "L,,R"},
        {{"", "r"}, "R"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.expected);
        SpeakerList list;
        for (const auto* id : row.ids)
            list.speakers.push_back (speaker (id, 0));
        EXPECT_EQ (joinSpeakerIds (list), row.expected);
    }
}

TEST (SpeakerDefinition, StandardListsHoldCopiesOfTheStandardSpeakersLfeLast)
{
    struct Row
    {
        SpeakerList list;
        const char* ids;
    };
    const Row rows[] = {
        {createSpeakerListLR(), "L,R"},
        {createSpeakerListLRC(), "L,R,C"},
        {createSpeakerListLRCCs(), "L,R,C,Cs"},
        {createSpeakerList51(), "L,R,C,Ls,Rs,Lfe"},
        {createSpeakerList71(), "L,R,C,Ls,Rs,Lb,Rb,Lfe"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.ids);
        EXPECT_EQ (joinSpeakerIds (row.list), row.ids);
        EXPECT_TRUE (row.list.name.empty());
    }

    // The same identifiers stand for the surround speakers in 5.1 and the side speakers in 7.1.
    EXPECT_EQ (createSpeakerList51().speakers[3].name, "left surround");
    EXPECT_EQ (createSpeakerList51().speakers[3].azimuth, 110.0f);
    EXPECT_EQ (createSpeakerList71().speakers[3].name, "Left side");
    EXPECT_EQ (createSpeakerList71().speakers[4].azimuth, -90.0f);
    EXPECT_EQ (speakerLfe.azimuth, 30.0f);
    EXPECT_EQ (speakerLfe.elevation, -15.0f);
}
