// The LV2 UI's way of telling the host of the user's edits without the host running the plug-in:
// the processor, its view and the preferences as the LV2 plug-in has them, and a host that gave
// the UI its write function but never runs the plug-in. The meter type chosen on the type page is
// one write of the edits port with a value the host has not had; looking through the preferences,
// the host's own restore and its own port values are none; nothing is written again while the
// processor ticks; an edit the ticks have not told yet is told before the UI goes.

#include "plugin/Lv2EditNotices.h"

#include "preferences/OvnPrefsDialogWindow.h"
#include "preferences/OvnPrefsPanel.h"
#include "preferences/TypePage.h"
#include "support/MainViewFixture.h"
#include "support/MessageLoop.h"
#include "support/NeedsDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
/** What the host received from the UI through its write function. */
struct HostWrites
{
    struct Write
    {
        std::uint32_t port, size, format;
        float value;
    };
    std::vector<Write> writes;

    static void write (LV2UI_Controller controller, std::uint32_t port, std::uint32_t size, std::uint32_t format,
                       const void* buffer)
    {
        Write w{port, size, format, 0.0f};
        if (size == sizeof (float))
            std::memcpy (&w.value, buffer, sizeof (float));
        static_cast<HostWrites*> (controller)->writes.push_back (w);
    }
};

class Lv2EditNoticesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        installPreferences();
        main.show();
        ASSERT_TRUE (deliverPendingMessages (2));
        main.group().addTickListener (&ticks);
    }

    void TearDown() override
    {
        main.group().removeTickListener (&ticks);
        view().closePrefsWindow();
    }

    OvnComponent& view() { return main.view(); }

    /** Lets ten of the processor's ticks pass (it publishes and tells edits at its ticks). */
    void letTenTicksPass()
    {
        const int until = ticks.count + 10;
        EXPECT_TRUE (pumpUntil ([&] { return ticks.count >= until; }));
    }

    static OvnPrefsDialogWindow* dialogOf (OvnComponent& v)
    {
        return dynamic_cast<OvnPrefsDialogWindow*> (v.getPrefsWindow());
    }

    struct TickCount : LevelMeasurerGroupTickListener
    {
        void measurerGroupTicked() override { ++count; }
        int count = 0;
    } ticks;

    mainviewtest::MainView main{OvnPlugin::Hosting::pluginHost};
    HostWrites host;
};
} // namespace

TEST (Lv2EditNoticesCount, EveryValueWrittenDiffersFromTheOneBefore)
{
    struct Row
    {
        float before, written;
    };
    const Row rows[] = {{0.0f, 1.0f},
                        {7.0f, 8.0f},
                        {2.5f, 3.0f},
                        {Lv2EditNotices::maxCount - 1.0f, Lv2EditNotices::maxCount},
                        {Lv2EditNotices::maxCount, 0.0f},
                        {-3.0f, 0.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.before);
        EXPECT_EQ (Lv2EditNotices::nextCount (row.before), row.written);
    }
}

TEST_F (Lv2EditNoticesTest, TheMeterTypeChosenOnTheTypePageIsOneWriteOfTheEditsPortWithoutARun)
{
    SKIP_WITHOUT_DISPLAY();
    Lv2EditNotices notices (*main.plugin, HostWrites::write, &host);
    // The host's value of the port, from a session saved after seven edits.
    const float restored = 7.0f;
    notices.hostReportedPort (Lv2EditNotices::portIndex, sizeof (float), 0, &restored);

    TypePage page (view());
    juce::ComboBox* types = nullptr;
    for (auto* child : page.getChildren())
        if (child->getName() == "meter type:")
            types = dynamic_cast<juce::ComboBox*> (child);
    ASSERT_NE (types, nullptr);
    for (int i = 0; i < types->getNumItems(); ++i)
        if (types->getItemText (i) == "IEC 268-18 : Digital Audio (dBFS)")
            types->setSelectedItemIndex (i, juce::sendNotificationSync);
    ASSERT_EQ (main.settings().currentType, MeterType::dBFS);

    ASSERT_EQ (host.writes.size(), 1u) << "the host was not told of the meter type the user chose";
    EXPECT_EQ (host.writes[0].port, Lv2EditNotices::portIndex);
    EXPECT_EQ (host.writes[0].format, 0u); // a control port's float
    EXPECT_EQ (host.writes[0].size, sizeof (float));
    EXPECT_EQ (host.writes[0].value, 8.0f);

    // Nothing more while the processor ticks on.
    letTenTicksPass();
    EXPECT_EQ (host.writes.size(), 1u) << "the edit was told again";
}

TEST_F (Lv2EditNoticesTest, LookingThroughThePreferencesARestoreAndTheHostsOwnValuesWriteNothing)
{
    SKIP_WITHOUT_DISPLAY();
    Lv2EditNotices notices (*main.plugin, HostWrites::write, &host);

    view().openPreferences();
    ASSERT_NE (dialogOf (view()), nullptr);
    for (const auto& name : OvnPrefsPanel::getTabNames())
    {
        SCOPED_TRACE (name);
        for (auto* button : dialogOf (view())->getPanel().getTabButtons())
            if (button->getName() == name)
                button->triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return dialogOf (view())->getPanel().getCurrentPageName() == name; }));
    }
    dialogOf (view())->closeButtonPressed();
    letTenTicksPass();

    // The host restores a session with another meter type, and reports its port values.
    MeterSettings restored;
    restored.setMeterTypeByName ("EBU R 128 (2020): Loudness");
    juce::XmlElement root (OvnPlugin::stateRootTag);
    root.addChildElement (restored.createXml().release());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    main.plugin->setStateInformation (block.getData(), (int)block.getSize());
    for (const float value : {3.0f, 0.0f, 12.0f})
        notices.hostReportedPort (Lv2EditNotices::portIndex, sizeof (float), 0, &value);
    letTenTicksPass();

    EXPECT_EQ (host.writes.size(), 0u) << "the host was told of what the user only looked at, or of its own";
}

TEST_F (Lv2EditNoticesTest, AnEditNotToldYetIsToldBeforeTheUiGoes)
{
    SKIP_WITHOUT_DISPLAY();
    Lv2EditNotices notices (*main.plugin, HostWrites::write, &host);
    // A setting written without a rebuild is told at the processor's next tick, an eighth of a
    // second or so later; the UI goes before that.
    main.settings().peakLoggingTimecodeTypeId = 13;
    notices.tellPendingEdits();
    ASSERT_EQ (host.writes.size(), 1u);
    EXPECT_EQ (host.writes[0].value, 1.0f);
    letTenTicksPass();
    EXPECT_EQ (host.writes.size(), 1u);
}
