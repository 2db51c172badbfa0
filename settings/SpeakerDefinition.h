#pragma once

#include <string>
#include <vector>

/** One loudspeaker of a channel layout.

    Azimuth in degrees, 0 straight ahead, positive to the listener's LEFT (front left +30, front right
    -30), 180 straight behind. Note that tenvar::SurroundChannelLayout counts the other way round
    (negative is left); nothing here converts. Elevation in degrees, 0 at ear level, positive above. */
struct SpeakerDefinition
{
    std::string id;   ///< short identifier, lower case in every definition this program makes
    std::string name; ///< readable name, shown unchanged
    float azimuth = 0.0f;
    float elevation = 0.0f;
};

/** An ordered list of speakers: the first speaker is the layout's first channel, and so on. */
struct SpeakerList
{
    std::string name; ///< empty in every list the program builds; takes part in no comparison
    std::vector<SpeakerDefinition> speakers;
};

// The standard speakers. Constants, built before any global that is defined after this header
// (inline variables are initialised in order of appearance), so presets may be built at start-up.
// "ls" and "rs" each name two different speakers (surround at 110 degrees, side at 90 degrees); no
// list holds both of one pair.
inline const SpeakerDefinition speakerLeft{"l", "left", 30.0f, 0.0f};
inline const SpeakerDefinition speakerRight{"r", "right", -30.0f, 0.0f};
inline const SpeakerDefinition speakerCenter{"c", "center", 0.0f, 0.0f};
inline const SpeakerDefinition speakerLfe{"lfe", "low frequency effects", 30.0f, -15.0f};
inline const SpeakerDefinition speakerCenterSurround{"cs", "center surround", 180.0f, 0.0f};
inline const SpeakerDefinition speakerLeftSurround{"ls", "left surround", 110.0f, 0.0f};
inline const SpeakerDefinition speakerRightSurround{"rs", "right surround", -110.0f, 0.0f};
inline const SpeakerDefinition speakerLeftCenter{"lc", "left center", 15.0f, 0.0f};
inline const SpeakerDefinition speakerRightCenter{"rc", "right center", -15.0f, 0.0f};
inline const SpeakerDefinition speakerLeftSide{"ls", "Left side", 90.0f, 0.0f};
inline const SpeakerDefinition speakerRightSide{"rs", "Right side", -90.0f, 0.0f};
inline const SpeakerDefinition speakerLeftBack{"lb", "Left back", 135.0f, 0.0f};
inline const SpeakerDefinition speakerRightBack{"rb", "Right back", -135.0f, 0.0f};

// The standard speaker lists; each call returns a new list of copies, LFE last. Any thread.
SpeakerList createSpeakerListLR();
SpeakerList createSpeakerListLRC();
SpeakerList createSpeakerListLRCCs();
SpeakerList createSpeakerList51();
SpeakerList createSpeakerList71();

/** True when the first three characters of `id` (all of it when shorter), lower-cased, are "lfe":
    "lfe", "LFE" and "lfe1" are LFE identifiers, "lf" and "" are not. An LFE speaker is recognised by
    its identifier only, never by its direction. Any thread. */
bool isLfeChannelName (const std::string& id);

/** The channel format text of a list, such as 2, 5.1, 7.1.2 or 7.0.2: the number of ear-level
    speakers (elevation strictly between -30 and +30 degrees, LFE excluded), then "." and the number
    of LFE speakers, then "." and the number of height speakers (|elevation| >= 30). With two
    speakers or fewer the height count is dropped and the LFE count is written only when non-zero;
    with more, the LFE count is written whenever there is an LFE or a height speaker. Any thread. */
std::string formatChannelFormatText (const SpeakerList& list);

/** The identifiers in order with the first character upper-cased (ASCII), joined by ",": a 5.1 WAV
    layout gives L,R,C,Lfe,Ls,Rs. The separator goes before an identifier whenever the text so far is
    not empty, so identifiers "l", "", "r" give L,,R. Any thread. */
std::string joinSpeakerIds (const SpeakerList& list);
