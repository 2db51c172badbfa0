// The meter-type page: which options it shows for each meter type with their texts and marks, what
// each control writes, "Restore defaults...", the always-on-top flag and the quit button.

#include "preferences/TypePage.h"

#include "PageFixture.h"
#include "display/OvnBarMeter.h"
#include "preferences/ChannelWeightArea.h"

namespace
{
constexpr const char* dinName = "IEC 268-10 Type I: DIN 45406";
constexpr const char* bbcName = "IEC 268-10 Type IIa: BBC Scale";
constexpr const char* ebuName = "IEC 268-10 Type IIb: EBU Scale";
constexpr const char* truePeakName = "ITU-R BS.1770-2: \"True-Peak\" Level";
constexpr const char* loudnessName = "EBU R 128 (2020): Loudness";

class TypePageTest : public PageFixture
{
protected:
    explicit TypePageTest (bool isPlugin = false) : PageFixture (isPlugin) {}

    juce::ComboBox& box (TypePage& page, const char* name)
    {
        auto* found = find<juce::ComboBox> (page, name);
        EXPECT_NE (found, nullptr) << name;
        return *found;
    }

    template <typename Type> Type& control (TypePage& page, const juce::String& name)
    {
        auto* found = find<Type> (page, name);
        EXPECT_NE (found, nullptr) << name;
        return *found;
    }

    juce::ToggleButton& toggleWithText (TypePage& page, const juce::String& prefix)
    {
        for (auto* child : page.getChildren())
            if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child);
                toggle != nullptr && toggle->getButtonText().startsWith (prefix))
                return *toggle;
        throw std::logic_error ("no toggle " + prefix.toStdString());
    }

    juce::ToggleButton& speechGatingToggle (TypePage& page)
    {
        for (auto* child : page.getChildren())
            if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child);
                toggle != nullptr && toggle->getButtonText().isEmpty())
                return *toggle;
        throw std::logic_error ("no speech-gating toggle");
    }

    juce::TextButton& textButton (TypePage& page, const juce::String& text)
    {
        for (auto* child : page.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                return *b;
        throw std::logic_error ("no button " + text.toStdString());
    }

    TypePage::ChannelWeightArea& weightArea (TypePage& page)
    {
        for (auto* child : page.getChildren())
            if (auto* area = dynamic_cast<TypePage::ChannelWeightArea*> (child))
                return *area;
        throw std::logic_error ("no weight area");
    }

    juce::String attachedLabelText (juce::Component& control)
    {
        for (auto* child : control.getParentComponent()->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child);
                label != nullptr && label->getAttachedComponent() == &control)
                return label->getText();
        return "(none)";
    }

    static juce::StringArray itemTexts (juce::ComboBox& combo)
    {
        juce::StringArray texts;
        for (int i = 0; i < combo.getNumItems(); ++i)
            texts.add (combo.getItemText (i));
        return texts;
    }

    static juce::StringArray itemTexts (juce::ComboBox& combo, std::initializer_list<int> ids)
    {
        juce::StringArray texts;
        for (auto id : ids)
            texts.add (combo.getItemText (combo.indexOfItemId (id)));
        return texts;
    }

    /** Chooses an item as the user does (the notification is delivered). */
    static void choose (juce::ComboBox& combo, const juce::String& text)
    {
        for (int i = 0; i < combo.getNumItems(); ++i)
            if (combo.getItemText (i) == text)
            {
                combo.setSelectedItemIndex (i, juce::sendNotificationSync);
                return;
            }
        ADD_FAILURE() << "no item " << text;
    }

    static void click (juce::Button& button)
    {
        button.triggerClick();
        deliverPendingMessages();
    }
};

class TypePageInPlugin : public TypePageTest
{
protected:
    TypePageInPlugin() : TypePageTest (true) {}
};
} // namespace

TEST_F (TypePageTest, ListsTheMeterTypesWithDbfsBesideTruePeak)
{
    TypePage page (view);
    EXPECT_EQ (itemTexts (box (page, "meter type:")),
               juce::StringArray (
                   {"IEC 268-10 Type I: Nordic N9", "IEC 268-10 Type I: DIN 45406", "IEC 268-10 Type IIa: BBC Scale",
                    "IEC 268-10 Type IIb: EBU Scale", "IEC 268-18 : Digital Audio (dBFS)",
                    "ITU-R BS.1770-2: \"True-Peak\" Level", "EBU R 128 (2020): Loudness",
                    "EBU R 128 (2020): Loudness (SimpleView)", "ATSC A/85:2009 - Loudness", "ATSC A/85:2013 - Loudness",
                    "ITU-R BS.1770-3 - Loudness", "ARIB TR-B32 (2013) - Loudness", "FreeTV OP-59 (2013) - Loudness"}));
}

TEST_F (TypePageTest, ShowsTheOptionsOfEachMeterType)
{
    struct Row
    {
        MeterType type;
        bool showsBallistics;   // integration and fall-back lists
        bool showsLoudness;     // speech gating and channel weights
        bool showsSlowFallback; // Type II only
        const char* slowFallbackText;
        double overLevelStep;
        const char* overLevelLabel;
        juce::StringArray integrationTexts; // ids 1, 5, 10
        bool integrationItemsEnabled;
        juce::StringArray fallbackTexts; // ids 1800, 2400, 2800
    };
    const juce::StringArray plainFallback{"1.8 sec to fall 24dB", "2.4 sec to fall 24dB", "2.8 sec to fall 24dB"};
    const Row rows[] = {
        {MeterType::dBFS,
         true,
         false,
         false,
         "slow fallback below -12 dB",
         0.1,
         "over level:",
         {"0 ms", "5 ms (default)", "10 ms |80%"},
         true,
         {"1.8 sec to fall 24dB (default)", "2.4 sec to fall 24dB", "2.8 sec to fall 24dB"}},
        {MeterType::TypeI_Nordic,
         true,
         false,
         false,
         "slow fallback below -12 dB",
         0.1,
         "over level:",
         {"0 ms", "5 ms (default)", "10 ms |80%"},
         true,
         {"1.8 sec to fall 24dB", "2.4 sec to fall 24dB (default)", "2.8 sec to fall 24dB"}},
        {MeterType::TypeI_DIN,
         true,
         false,
         false,
         "slow fallback below -12 dB",
         0.1,
         "over level:",
         {"0 ms", "5 ms (default)", "10 ms |80%"},
         true,
         {"1.8 sec to fall 24dB (default)", "2.4 sec to fall 24dB", "2.8 sec to fall 24dB"}},
        {MeterType::TypeIIa_BBC,
         true,
         false,
         true,
         "slow fallback below PPM1",
         1.0,
         "over level:",
         {"0 ms", "5 ms", "10 ms |80% (default)"},
         true,
         {"1.8 sec to fall 24dB", "2.4 sec to fall 24dB", "2.8 sec to fall 24dB (default)"}},
        {MeterType::TypeIIb_EBU,
         true,
         false,
         true,
         "slow fallback below -12 dB",
         0.1,
         "over level:",
         {"0 ms", "5 ms", "10 ms |80% (default)"},
         true,
         {"1.8 sec to fall 24dB", "2.4 sec to fall 24dB", "2.8 sec to fall 24dB (default)"}},
        {MeterType::TruePeak_ITU,
         true,
         false,
         false,
         "slow fallback below -12 dB",
         0.1,
         "over level:",
         {"0 ms (fixed)", "5 ms", "10 ms |80%"},
         false,
         plainFallback},
        {MeterType::Loudness_EBU,
         false,
         true,
         false,
         "slow fallback below -12 dB",
         0.1,
         "true-peak over level:",
         {"0 ms", "5 ms (default)", "10 ms |80%"},
         true,
         plainFallback},
        {MeterType::Loudness_FreeTV_OP59,
         false,
         true,
         false,
         "slow fallback below -12 dB",
         0.1,
         "true-peak over level:",
         {"0 ms", "5 ms (default)", "10 ms |80%"},
         true,
         plainFallback},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (meterTypeDisplayName (row.type));
        settings().currentType = row.type;
        TypePage page (view);
        show (page);

        auto& integration = box (page, "integration time:");
        auto& fallback = box (page, "fallback time:");
        auto& slider = control<PeakSlider> (page, "peakLevel");
        EXPECT_EQ (box (page, "meter type:").getText(), meterTypeDisplayName (row.type));
        EXPECT_EQ (integration.isVisible(), row.showsBallistics);
        EXPECT_EQ (fallback.isVisible(), row.showsBallistics);
        EXPECT_EQ (speechGatingToggle (page).isVisible(), row.showsLoudness);
        EXPECT_EQ (weightArea (page).isVisible(), row.showsLoudness);
        auto& slowFallback = toggleWithText (page, "slow fallback");
        EXPECT_EQ (slowFallback.isVisible(), row.showsSlowFallback);
        EXPECT_EQ (slowFallback.isEnabled(), row.showsSlowFallback);
        EXPECT_EQ (slowFallback.getButtonText(), row.slowFallbackText);
        EXPECT_DOUBLE_EQ (slider.getInterval(), row.overLevelStep);
        EXPECT_EQ (slider.getScaleMode(), static_cast<int> (row.type));
        EXPECT_EQ (attachedLabelText (slider), row.overLevelLabel);

        EXPECT_EQ (itemTexts (integration, {1, 5, 10}), row.integrationTexts);
        EXPECT_TRUE (integration.isItemEnabled (1));
        for (int id : {5, 10, 11, 15, 20, 300})
            EXPECT_EQ (integration.isItemEnabled (id), row.integrationItemsEnabled) << id;
        EXPECT_EQ (itemTexts (fallback, {1800, 2400, 2800}), row.fallbackTexts);
    }
}

TEST_F (TypePageTest, ShowsTheStoredValuesOfTheCurrentType)
{
    settings().setMeterTypeByName (dinName);
    auto& record = settings().getCurrentMeterTypeSettings();
    record.applyTypeDefaults();
    record.peakHoldTime = -1.0;
    TypePage page (view);
    show (page);
    EXPECT_EQ (box (page, "integration time:").getText(), "5 ms (default)");
    EXPECT_EQ (box (page, "fallback time:").getText(), "1.8 sec to fall 24dB (default)");
    EXPECT_EQ (control<PeakSlider> (page, "peakLevel").getTextFromValue (record.overLevel), "0.0 dB");
    EXPECT_EQ (control<HoldTimeSlider> (page, "peak hold:")
                   .getTextFromValue (control<HoldTimeSlider> (page, "peak hold:").getValue()),
               "infinite");
    EXPECT_DOUBLE_EQ (control<HoldTimeSlider> (page, "over hold:").getValue(), 0.5);
}

// Opening the page writes nothing back: values that no list offers stay in the settings.
TEST_F (TypePageTest, OpeningKeepsValuesTheListsDoNotOffer)
{
    settings().setMeterTypeByName (ebuName);
    auto& record = settings().getCurrentMeterTypeSettings();
    record.fallbackTime = 1500;
    record.integrationTime = 7;
    record.integrationReference = 85;
    record.peakHoldTime = 12.0;
    {
        TypePage page (view);
        show (page);
        deliverPendingMessages();
        EXPECT_EQ (box (page, "fallback time:").getSelectedId(), 0);
        EXPECT_EQ (box (page, "integration time:").getSelectedId(), 0);
    }
    EXPECT_EQ (record.fallbackTime, 1500);
    EXPECT_EQ (record.integrationTime, 7);
    EXPECT_EQ (record.integrationReference, 85);
    EXPECT_EQ (record.peakHoldTime, 12.0);
}

TEST_F (TypePageTest, TheListsWriteTheCurrentRecord)
{
    settings().setMeterTypeByName (dinName);
    TypePage page (view);
    show (page);
    RebuildCounter rebuilds (plugin.getOverloadHistory());
    rebuilds.take();
    auto& record = settings().getCurrentMeterTypeSettings();

    struct Row
    {
        const char* item;
        int time, reference;
    };
    const Row integrationRows[] = {
        {"10 ms |90%", 10, 90}, {"10 ms |80%", 10, 80}, {"0 ms", 0, 80}, {"300 ms", 300, 80}, {"5 ms (default)", 5, 80},
    };
    for (const auto& row : integrationRows)
    {
        SCOPED_TRACE (row.item);
        choose (box (page, "integration time:"), row.item);
        EXPECT_EQ (record.integrationTime, row.time);
        EXPECT_EQ (record.integrationReference, row.reference);
        EXPECT_EQ (rebuilds.take(), 1);
    }

    choose (box (page, "fallback time:"), "3.2 sec to fall 24dB");
    EXPECT_EQ (record.fallbackTime, 3200);

    // The other types' records are untouched.
    EXPECT_EQ (settings().getMeterTypeSettings (MeterType::TypeI_Nordic).fallbackTime, 2400);
}

TEST_F (TypePageTest, ChoosingALoudnessTypeShowsItsOptions)
{
    settings().setMeterTypeByName (bbcName);
    TypePage page (view);
    show (page);
    choose (box (page, "meter type:"), loudnessName);
    EXPECT_EQ (settings().currentType, MeterType::Loudness_EBU);
    EXPECT_FALSE (box (page, "integration time:").isVisible());
    EXPECT_FALSE (toggleWithText (page, "slow fallback").isVisible());
    EXPECT_TRUE (speechGatingToggle (page).isVisible());
    EXPECT_TRUE (weightArea (page).isVisible());
    EXPECT_EQ (attachedLabelText (control<PeakSlider> (page, "peakLevel")), "true-peak over level:");

    click (speechGatingToggle (page));
    EXPECT_TRUE (settings().getCurrentMeterTypeSettings().enableSpeechGatedLoudness);
}

// Choosing a type on the page carries the view over where the new type can show it, and the main
// view is rebuilt with it: BBC's single-display needles go on to the Type IIb PPM, Nordic (no
// needle scale) gets the stereo bargraph, its upright surround bars go back to BBC, and a loudness
// type shows the mono bargraph in the orientation of the type left.
TEST_F (TypePageTest, ChoosingATypeCarriesTheViewOverWhereTheNewTypeCanShowIt)
{
    settings().setMeterTypeByName (bbcName);
    settings().getCurrentMeterTypeSettings().displayType = 30;
    view.updateSettings();
    ASSERT_NE (view.getNeedleMeter(), nullptr);

    TypePage page (view);
    show (page);
    const auto& current = [this]() -> const MeterTypeSettings& { return settings().getCurrentMeterTypeSettings(); };

    choose (box (page, "meter type:"), ebuName);
    EXPECT_EQ (settings().currentType, MeterType::TypeIIb_EBU);
    EXPECT_EQ (current().displayType, 30);
    EXPECT_NE (view.getNeedleMeter(), nullptr);

    choose (box (page, "meter type:"), "IEC 268-10 Type I: Nordic N9");
    EXPECT_EQ (settings().currentType, MeterType::TypeI_Nordic);
    EXPECT_EQ (current().displayType, 70);
    EXPECT_NE (view.getBarMeter(), nullptr);

    auto& nordic = settings().getMeterTypeSettings (MeterType::TypeI_Nordic);
    nordic.displayType = 110;
    nordic.isVertical = true;
    choose (box (page, "meter type:"), bbcName);
    EXPECT_EQ (settings().currentType, MeterType::TypeIIa_BBC);
    EXPECT_EQ (current().displayType, 110) << "BBC takes Nordic's bars, not the needles it was left with";
    EXPECT_TRUE (current().isVertical);
    ASSERT_NE (view.getBarMeter(), nullptr);
    EXPECT_TRUE (view.getBarMeter()->isVertical());

    choose (box (page, "meter type:"), loudnessName);
    EXPECT_EQ (current().displayType, 80);
    EXPECT_TRUE (current().isVertical);
}

TEST_F (TypePageTest, TheSlowFallbackToggleStoresItsNegation)
{
    settings().setMeterTypeByName (ebuName);
    TypePage page (view);
    show (page);
    auto& toggle = toggleWithText (page, "slow fallback");
    EXPECT_FALSE (toggle.getToggleState()); // EBU's default adjustBelowPPM1 is true
    click (toggle);
    EXPECT_FALSE (settings().getCurrentMeterTypeSettings().adjustBelowPPM1);
    click (toggle);
    EXPECT_TRUE (settings().getCurrentMeterTypeSettings().adjustBelowPPM1);
}

TEST_F (TypePageTest, SlidersWriteLevelsAndHoldTimes)
{
    settings().setMeterTypeByName (bbcName);
    TypePage page (view);
    show (page);
    auto& record = settings().getCurrentMeterTypeSettings();

    control<PeakSlider> (page, "peakLevel").setValue (4.0, juce::sendNotificationSync);
    EXPECT_EQ (record.overLevel, 4.0);

    auto& peakHold = control<HoldTimeSlider> (page, "peak hold:");
    peakHold.setValue (5.1, juce::sendNotificationSync);
    EXPECT_EQ (record.peakHoldTime, -1.0);
    control<HoldTimeSlider> (page, "over hold:").setValue (1.5, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (record.overHoldTime, 1.5);

    // Reopened, the endless hold shows as "infinite" again.
    TypePage reopened (view);
    auto& shown = control<HoldTimeSlider> (reopened, "peak hold:");
    EXPECT_EQ (shown.getTextFromValue (shown.getValue()), "infinite");
}

// Typed into the sliders' text boxes: read in the scale's terms, refused without a number, clamped
// to the range; the record never receives a NaN.
TEST_F (TypePageTest, TypedTextReachesTheRecordOnlyAsANumberInRange)
{
    settings().setMeterTypeByName (bbcName);
    TypePage page (view);
    show (page);
    auto& record = settings().getCurrentMeterTypeSettings();

    struct Row
    {
        const char* slider;
        const char* typed;
        double overLevel, peakHold;
    };
    const Row rows[] = {
        {"peakLevel", "PPM 6", 8.0, 2.0},       {"peakLevel", "abc", 8.0, 2.0},    {"peakLevel", "nan", 8.0, 2.0},
        {"peakLevel", "1e999", 8.0, 2.0},       {"peakLevel", "", 8.0, 2.0},       {"peakLevel", "PPM 9", 20.0, 2.0},
        {"peak hold:", "infinite", 20.0, -1.0}, {"peak hold:", "nan", 20.0, -1.0}, {"peak hold:", "7", 20.0, 5.0},
        {"peak hold:", "-3s", 20.0, 0.0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.slider) + " '" + row.typed + "'");
        auto& slider = control<juce::Slider> (page, row.slider);
        for (auto* child : slider.getChildren())
            if (auto* textBox = dynamic_cast<juce::Label*> (child))
                textBox->setText (row.typed, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (record.overLevel, row.overLevel);
        EXPECT_NEAR (record.peakHoldTime, row.peakHold, 1e-9);
    }
}

TEST_F (TypePageTest, RestoreDefaultsOnDinResetsTheTypeAtOnce)
{
    settings().setMeterTypeByName (dinName);
    auto& record = settings().getCurrentMeterTypeSettings();
    record.integrationTime = 300;
    record.fallbackTime = 200;
    record.overLevel = 2.0;
    record.peakHoldTime = -1.0;
    record.displayType = 90;
    TypePage page (view);
    show (page);

    click (textButton (page, "Restore defaults..."));
    EXPECT_EQ (record.integrationTime, 5);
    EXPECT_EQ (record.integrationReference, 80);
    EXPECT_EQ (record.fallbackTime, 1800);
    EXPECT_EQ (record.overLevel, 9.0);
    EXPECT_EQ (record.peakHoldTime, 2.0);
    EXPECT_EQ (record.displayType, 90); // display fields stay
    EXPECT_EQ (box (page, "integration time:").getText(), "5 ms (default)");
    EXPECT_EQ (box (page, "fallback time:").getText(), "1.8 sec to fall 24dB (default)");
    auto& slider = control<PeakSlider> (page, "peakLevel");
    EXPECT_NEAR (slider.getValue(), 9.0, 1e-9);
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "0.0 dB");
}

// The flag does not rebuild the meters (the window changes at once), but the window itself places
// the main view anew when it changes its stacking, so rebuilds are not counted here.
// The list a type is chosen from closes over the window just before the meters are rebuilt; the
// window must then be drawn again everywhere, not only where the page's controls changed, so that
// no picture of the list stays on it.
TEST_F (TypePageTest, ChoosingATypeDrawsTheWholeWindowAgain)
{
    SKIP_WITHOUT_DISPLAY();
    /** A window with a strip above the page, as the panel's tabs lie above it; it tells whether
        the strip has been drawn since it was last asked. */
    constexpr int stripHeight = 40;
    struct Window : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::darkgrey);
            if (g.getClipBounds().intersects (juce::Rectangle<int> (0, 0, getWidth(), stripHeight)))
                stripDrawn = true;
        }
        bool stripDrawn = false;
    } window;

    TypePage page (view);
    window.setBounds (60, 60, pageWidth, pageHeight + stripHeight);
    window.addAndMakeVisible (page);
    page.setBounds (0, stripHeight, pageWidth, pageHeight);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&window] { return window.stripDrawn; }));

    for (const auto* type : {dinName, loudnessName, bbcName})
    {
        SCOPED_TRACE (type);
        ASSERT_TRUE (deliverPendingMessages (3)); // the page's own follow-up notifications
        window.stripDrawn = false;
        choose (box (page, "meter type:"), type);
        EXPECT_TRUE (pumpUntil ([&window] { return window.stripDrawn; }, 3000));
    }
    window.removeFromDesktop();
}

TEST_F (TypePageTest, AlwaysOnTopChangesTheWindowAtOnce)
{
    SKIP_WITHOUT_DISPLAY();
    juce::DocumentWindow window ("meters", juce::Colours::black, 0);
    window.setContentNonOwned (&view, false);
    window.setBounds (50, 50, 300, 200);
    window.setVisible (true);

    TypePage page (view);
    show (page);
    auto& toggle = toggleWithText (page, "always on top");
    EXPECT_TRUE (toggle.isVisible());
    EXPECT_TRUE (textButton (page, "Quit the application").isVisible());
    const auto typeRecord = settings().getCurrentMeterTypeSettings().createXml (settings())->toString();

    click (toggle);
    EXPECT_TRUE (settings().alwaysOnTop);
    EXPECT_TRUE (window.isAlwaysOnTop());
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_EQ (settings().getCurrentMeterTypeSettings().createXml (settings())->toString(), typeRecord);

    click (toggle);
    EXPECT_FALSE (settings().alwaysOnTop);
    EXPECT_FALSE (window.isAlwaysOnTop());
    window.clearContentComponent();
}

TEST_F (TypePageInPlugin, HidesAlwaysOnTopAndQuit)
{
    TypePage page (view);
    show (page);
    EXPECT_FALSE (toggleWithText (page, "always on top").isVisible());
    EXPECT_FALSE (textButton (page, "Quit the application").isVisible());
}

TEST_F (TypePageTest, QuitDoesNothingElse)
{
    TypePage page (view);
    show (page);
    int quits = 0;
    page.quitApplication = [&quits] { ++quits; };
    const auto before = settings().createXml()->toString();
    click (textButton (page, "Quit the application"));
    EXPECT_EQ (quits, 1);
    EXPECT_EQ (settings().createXml()->toString(), before);
}

// Run in a child process: stopping the message loop cannot be undone in this one.
TEST_F (TypePageTest, QuitStopsTheMessageLoop)
{
    SKIP_WITHOUT_DISPLAY();
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            TypePage page (view);
            show (page);
            textButton (page, "Quit the application").triggerClick();
            // runDispatchLoopUntil answers false once the loop has been told to stop.
            const auto deadline = juce::Time::getMillisecondCounter() + 2000;
            bool running = true;
            while (running && juce::Time::getMillisecondCounter() < deadline)
                running = juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            std::_Exit (running ? 1 : 0);
        },
        testing::ExitedWithCode (0), "");
}
