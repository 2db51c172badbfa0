/*
 * Checks, table by table, how a file's channel layout is mapped to a channel routing preset, and
 * which audio paths the file-type wildcard list keeps. Each row runs under SCOPED_TRACE with its
 * description, so a failure names its row. A chosen preset is compared by its display name and by
 * its speakers' ids joined with commas.
 */
#include "logging/FileChannelLayouts.h"
#include "logging/BatchFileMetering.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// Joins the ids of the preset's speakers in the preset's own order, so both stereo rows give "l,r"
// whatever order the file's layout listed its channels in.
juce::String speakerIds (const ChannelRoutingPreset& preset)
{
    juce::StringArray ids;
    for (const auto& s : preset.layout.speakers)
        ids.add (s.id);
    return ids.joinIntoString (",");
}
} // namespace

TEST (FileChannelLayouts, PicksThePresetByTheSetOfSpeakerTypes)
{
    struct Row
    {
        const char* what;
        Set layout;
        const char* preset; ///< display name; empty: refused
        const char* ids;
    };
    // Built by hand: an LCRS set, and a stereo set with right listed before left, which must still
    // map to the same preset as ordinary stereo.
    Set lrcs;
    lrcs.addChannel (Set::left);
    lrcs.addChannel (Set::right);
    lrcs.addChannel (Set::centre);
    lrcs.addChannel (Set::centreSurround);
    Set reversedStereo;
    reversedStereo.addChannel (Set::right);
    reversedStereo.addChannel (Set::left);
    Set noChannels;

    // Quad and 7.1.2 expect discrete presets with numbered ids. The music variants of 6.0 and 6.1,
    // three untyped channels and an empty set expect refusal.
    const Row rows[] = {
        {"mono", Set::mono(), "Mono 1", "c"},
        {"stereo", Set::stereo(), "Stereo 2", "l,r"},
        {"stereo, channels in another order", reversedStereo, "Stereo 2", "l,r"},
        {"LCR", Set::createLCR(), "LRC 3", "l,r,c"},
        {"LCRS", lrcs, "LRCS 4", "l,r,c,s"},
        {"5.0", Set::create5point0(), "WAV 5", "l,r,c,ls,rs"},
        {"5.1", Set::create5point1(), "WAV 5.1", "l,r,c,lfe,ls,rs"},
        {"6.0 cine", Set::create6point0(), "WAV 6", "l,r,c,ls,rs,cs"},
        {"6.1 cine", Set::create6point1(), "WAV 6.1", "l,r,c,lfe,ls,rs,cs"},
        {"7.0 (side and rear)", Set::create7point0(), "WAV 7", "l,r,c,lb,rb,ls,rs"},
        {"7.1 (side and rear)", Set::create7point1(), "WAV 7.1", "l,r,c,lfe,lb,rb,ls,rs"},
        {"7.0 SDDS", Set::create7point0SDDS(), "SDDS 7", "l,r,c,ls,rs,lc,rc"},
        {"7.1 SDDS", Set::create7point1SDDS(), "SDDS 7.1", "l,r,c,lfe,ls,rs,lc,rc"},
        {"quad", Set::quadraphonic(), "Discrete 4", "#1,#2,#3,#4"},
        {"7.1.2", Set::create7point1point2(), "Discrete 10", "#1,#2,#3,#4,#5,#6,#7,#8,#9,#10"},
        {"6.0 music", Set::create6point0Music(), "", ""},
        {"6.1 music", Set::create6point1Music(), "", ""},
        {"discrete", Set::discreteChannels (3), "", ""},
        {"no channels", noChannels, "", ""},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto preset = FileChannelLayouts::choosePreset (row.layout);
        // isSupported must agree with choosePreset for every row, the refused rows included.
        EXPECT_EQ (FileChannelLayouts::isSupported (row.layout), preset.has_value());
        if (juce::String (row.preset).isEmpty())
        {
            EXPECT_FALSE (preset.has_value());
            continue;
        }
        ASSERT_TRUE (preset.has_value());
        EXPECT_EQ (juce::String (ChannelRoutingPreset::getDisplayName (*preset)), row.preset);
        EXPECT_EQ (speakerIds (*preset), row.ids);
    }
}

TEST (MatchesWildcardList, KeepsAudioFilesInTheirOrderIgnoringCase)
{
    struct Row
    {
        const char* what;
        juce::StringArray paths;
        juce::StringArray expected;
    };
    // Only the last extension counts, and without regard to case, so "/a/x.txt.aif" is kept while
    // "/a/x.wav.txt" and "/a.wav/readme" are not. Kept paths stay in the order they were given.
    const Row rows[] = {
        {"capitals match like in the chooser", {"/a/TAKE.WAV", "/a/b.Aiff"}, {"/a/TAKE.WAV", "/a/b.Aiff"}},
        {"other extensions are left out", {"/a/x.txt", "/a/y.wav", "/a/z.flac", "/a/w.mp3"}, {"/a/y.wav", "/a/w.mp3"}},
        {"no extension, or a dot in a folder name", {"/a/wav", "/a.wav/readme"}, {}},
        {"the last dot counts", {"/a/x.wav.txt", "/a/x.txt.aif"}, {"/a/x.txt.aif"}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        EXPECT_EQ (matchesWildcardList (row.paths, "*.wav;*.aif;*.aiff;*.mp3"), row.expected);
    }
}

TEST (FileChannelLayouts, LayoutsOfManyChannelsAreRefusedWithoutReadingTheirTypes)
{
    // Untyped channels are numbered from 128 in an enumeration that ends at 255: the types of a
    // 190-channel layout are no valid values (the undefined-behaviour sanitizer catches a read).
    for (int channels : {129, 190, 256, 1000})
    {
        SCOPED_TRACE (channels);
        // Both entry points must refuse each of these counts, and they must do it before the
        // channel types would be read.
        EXPECT_FALSE (FileChannelLayouts::isSupported (Set::discreteChannels (channels)));
        EXPECT_FALSE (FileChannelLayouts::choosePreset (Set::discreteChannels (channels)).has_value());
    }
}
