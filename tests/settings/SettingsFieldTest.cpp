// The settings count their own changes: every kind of write that changes a stored setting moves
// the process's change count, a write of the value a setting already holds does not; and which
// differences between two settings elements are only the views' memory of themselves.

#include "settings/ChannelRouting.h"
#include "settings/MeterSettings.h"

#include <gtest/gtest.h>

#include <functional>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace settingsfieldtest
{

namespace
{
/** Whether `write` moved the change count, and whether the element the settings make changed. */
struct Outcome
{
    bool counted;
    bool elementChanged;
};

Outcome outcomeOf (MeterSettings& s, const std::function<void (MeterSettings&)>& write)
{
    const auto before = s.createXml();
    const auto count = SettingsChanges::count();
    write (s);
    return {SettingsChanges::count() != count, ! s.createXml()->isEquivalentTo (before.get(), false)};
}
} // namespace

TEST (SettingsField, EveryKindOfWriteThatChangesASettingCountsItself)
{
    struct Case
    {
        const char* what;
        std::function<void (MeterSettings&)> write;
    };
    const Case cases[] = {
        {"a number of the root", [] (MeterSettings& s) { s.monoGainReductionDb = -12; }},
        {"a flag of the root", [] (MeterSettings& s) { s.showPeaks = ! s.showPeaks; }},
        {"a text of the root", [] (MeterSettings& s) { s.lastActivePrefsPanelTab = "Peak Log"; }},
        {"the current meter type", [] (MeterSettings& s) { s.currentType = MeterType::Loudness_EBU; }},
        {"the type chosen by its name",
         [] (MeterSettings& s) { s.setMeterTypeByName (s.getMeterTypeName (MeterType::TypeI_DIN)); }},
        {"a real of a type's record, stepped",
         [] (MeterSettings& s) { s.getCurrentMeterTypeSettings().overLevel -= 1.0; }},
        {"a float of a type's record from a double",
         [] (MeterSettings& s) { s.getCurrentMeterTypeSettings().goniometerDecay = 0.25; }},
        {"a record's flags, one bit set",
         [] (MeterSettings& s) { s.getCurrentMeterTypeSettings().additionalViewFlags |= 16; }},
        {"a whole record assigned",
         [] (MeterSettings& s)
         {
             MeterTypeSettings other (MeterType::TypeIIa_BBC);
             other.fallbackTime = 4321;
             s.getMeterTypeSettings (MeterType::TypeIIa_BBC) = other;
         }},
        {"a meter channel's field", [] (MeterSettings& s) { s.channelDisplays[2]->channelNum = 5; }},
        {"a meter channel's label", [] (MeterSettings& s) { s.channelDisplays[0]->label = "Left"; }},
        {"a meter channel added",
         [] (MeterSettings& s) { s.channelDisplays.add (new ChannelDisplaySettings (*s.channelDisplays[0])); }},
        {"the last meter channel removed", [] (MeterSettings& s) { s.channelDisplays.removeLast(); }},
        {"the meter channels cleared", [] (MeterSettings& s) { s.channelDisplays.clear(); }},
        {"a loudness colour", [] (MeterSettings& s) { s.loudnessColours[1]->barCol = 0xFF102030; }},
        {"the channel weights assigned",
         [] (MeterSettings& s) {
             s.channelWeights = {1, 2};
         }},
        {"a channel weight changed in place", [] (MeterSettings& s) { s.channelWeights.edit()[0] = 2; }},
        {"a logged channel switched off in place", [] (MeterSettings& s) { s.peakLogChans.edit().clearBit (1); }},
        {"the custom routing's field", [] (MeterSettings& s) { s.customConfiguration.chan2 = 7; }},
        {"the routing committed to the custom one",
         [] (MeterSettings& s)
         {
             s.chan1 = 3;
             commitChannelRouting (s);
         }},
        {"a state read",
         [] (MeterSettings& s)
         {
             MeterSettings other;
             other.lastBarLength = 333;
             s.readFromXml (other.createXml().get());
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MeterSettings settings;
        const auto outcome = outcomeOf (settings, c.write);
        ASSERT_TRUE (outcome.elementChanged) << "the case changes no stored setting";
        EXPECT_TRUE (outcome.counted);
    }
}

TEST (SettingsField, ReadsAndComparesAsItsValue)
{
    MeterSettings s;
    s.currentType = MeterType::TypeI_Nordic;
    EXPECT_EQ (s.currentType, MeterType::TypeI_Nordic);
    EXPECT_EQ (static_cast<int> (s.currentType), 1);
    s.lastPeakLogFolder = "/tmp/logs";
    EXPECT_EQ (s.lastPeakLogFolder, "/tmp/logs");
    EXPECT_TRUE (s.lastPeakLogFolder->startsWith ("/tmp"));

    // A setting written with the value it holds counts nothing.
    const auto count = SettingsChanges::count();
    s.currentType = MeterType::TypeI_Nordic;
    s.lastPeakLogFolder = juce::String ("/tmp/logs");
    s.getCurrentMeterTypeSettings().overLevel = s.getCurrentMeterTypeSettings().overLevel.get();
    s.channelDisplays.clear();
    s.channelDisplays.clear();
    EXPECT_EQ (SettingsChanges::count(), count + 1) << "only the first clear of the list changed it";
}

TEST (MeterSettings, OnlyTheViewsMemoryOfThemselvesDiffersInNothingTheMetersShow)
{
    struct Case
    {
        const char* what;
        std::function<void (MeterSettings&)> write;
        bool differs;
    };
    const Case cases[] = {
        {"the page the preferences showed last", [] (MeterSettings& s) { s.lastActivePrefsPanelTab = "Help"; }, false},
        {"the remembered bar length and needle height",
         [] (MeterSettings& s)
         {
             s.lastBarLength = 250;
             s.lastNeedleMeterHeight = 90;
         },
         false},
        {"the folder the file chooser opens at", [] (MeterSettings& s) { s.lastPeakLogFolder = "/tmp"; }, false},
        {"the meter type", [] (MeterSettings& s) { s.currentType = MeterType::dBFS; }, true},
        {"the peak log's time code", [] (MeterSettings& s) { s.peakLoggingTimecodeTypeId = 11; }, true},
        {"the peak log's auto-write", [] (MeterSettings& s) { s.peakLoggingAutoWriteEnabled = true; }, true},
        {"a type's over level", [] (MeterSettings& s) { s.getCurrentMeterTypeSettings().overLevel = -3.0; }, true},
        {"the goniometer's side",
         [] (MeterSettings& s) { s.getCurrentMeterTypeSettings().goniometerPlacement = GoniometerPlacement::below; },
         true},
        {"the overlays' switches", [] (MeterSettings& s) { s.getCurrentMeterTypeSettings().additionalViewFlags = 5; },
         true},
        {"a meter channel's colour", [] (MeterSettings& s) { s.channelDisplays[1]->peakCol = 0xFF000000; }, true},
        {"a meter channel more",
         [] (MeterSettings& s) { s.channelDisplays.add (new ChannelDisplaySettings (*s.channelDisplays[0])); }, true},
        {"the window's size remembered and the type changed",
         [] (MeterSettings& s)
         {
             s.lastBarLength = 250;
             s.showPhase = ! s.showPhase;
         },
         true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MeterSettings settings;
        const auto before = settings.createXml();
        c.write (settings);
        auto after = settings.createXml();
        ASSERT_FALSE (after->isEquivalentTo (before.get(), false));
        EXPECT_EQ (MeterSettings::differInWhatTheMetersShow (*before, *after), c.differs);
        EXPECT_EQ (MeterSettings::differInWhatTheMetersShow (*after, *before), c.differs);
    }

    // An attribute that only one of them has is a difference, unless it is memory.
    MeterSettings settings;
    const auto plain = settings.createXml();
    auto withPosition = settings.createXml();
    withPosition->setAttribute ("windowPos", "10 10 300 200");
    EXPECT_FALSE (MeterSettings::differInWhatTheMetersShow (*plain, *withPosition));
    withPosition->setAttribute ("somethingElse", "1");
    EXPECT_TRUE (MeterSettings::differInWhatTheMetersShow (*plain, *withPosition));
}
} // namespace settingsfieldtest
