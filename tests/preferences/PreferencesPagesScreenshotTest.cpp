// Screenshots of the audio page with a 5.1 routing and of the meter-type page for a peak programme
// meter and a loudness meter, at 1x and 2x, on the background the preferences panel gives them.
// Writes prefs-audio-51, prefs-audio-input-lamps, prefs-type-bbc and prefs-type-loudness (-1x.png,
// -2x.png).

#include "preferences/AudioPage.h"
#include "preferences/InputLevelLamps.h"
#include "preferences/OvnPrefsDialogWindow.h"
#include "preferences/TypePage.h"

#include "FakeAudioDeviceType.h"
#include "PageFixture.h"
#include "preferences/ChannelMaskArea.h"
#include "preferences/ChannelPresetRouting.h"
#include "support/Screenshots.h"

#include <cmath>

namespace
{
class PagesScreenshot : public PageFixture
{
protected:
    /** The parent in the panel's background colour, holding the page; rendered at both scales. */
    void shoot (juce::Component& page, const juce::String& name)
    {
        show (page);
        deliverPendingMessages();
        for (const auto scale : {1.0f, 2.0f})
        {
            SCOPED_TRACE (scale);
            const auto image = background.createComponentSnapshot (background.getLocalBounds(), true, scale);
            EXPECT_EQ (image.getWidth(), juce::roundToInt (pageWidth * scale));
            EXPECT_EQ (image.getHeight(), juce::roundToInt (pageHeight * scale));
            writeScreenshot (image, name + "-" + juce::String ((int)scale) + "x.png");
        }
    }

    void SetUp() override
    {
        background.setSize (pageWidth, pageHeight);
        background.addAndMakeVisible (parent);
    }

    /** What the dialog paints behind its pages. */
    struct Background : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (OvnPrefsDialogWindow::backgroundArgb)); }
    } background;
};
} // namespace

TEST_F (PagesScreenshot, AudioPageWithAFivePointOneRouting)
{
    SKIP_WITHOUT_DISPLAY();
    FakeDeviceManager manager;
    ASSERT_EQ (manager.openError, "");
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    plugin.setDeviceManager (&manager);

    // The names first, then the layout, as the application's device manager gives them: the main
    // view follows the processor's layout change and reads the names.
    plugin.setDeviceChannelNames (manager.getCurrentAudioDevice()->getInputChannelNames(), {});
    auto buses = plugin.getBusesLayout();
    buses.inputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    buses.outputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    ASSERT_TRUE (plugin.setBusesLayout (buses));
    applyChannelRoutingPreset (settings(), createDolbyAc3Preset(), juce::AudioChannelSet::create5point1());

    {
        AudioPage page (view);
        shoot (page, "prefs-audio-51");

        // The input buttons are light grey with a black frame, and the Lfe strip reads "Analog 4".
        const auto image = background.createComponentSnapshot (background.getLocalBounds(), true, 1.0f);
        AudioPage::ChannelMaskArea* grid = nullptr;
        for (auto* child : page.getChildren())
            if (auto* area = dynamic_cast<AudioPage::ChannelMaskArea*> (child))
                grid = area;
        ASSERT_NE (grid, nullptr);
        ASSERT_EQ (grid->getNumStrips(), 6);
        auto& lfeButton = grid->getStrip (5)->getInputButton();
        const auto frame = background.getLocalArea (&lfeButton, lfeButton.getLocalBounds());
        EXPECT_EQ (image.getPixelAt (frame.getX() + 3, frame.getCentreY()), juce::Colour (0xFFD3D3D3));
        EXPECT_EQ (image.getPixelAt (frame.getX(), frame.getCentreY()), juce::Colour (0xFF000000));
        EXPECT_EQ (grid->getStrip (5)->getLabelEditor().getText(), "Lfe");
    }
    plugin.setDeviceManager (nullptr);
}

// The lamps beside the input device while a -18 dBFS tone plays on two of the six inputs: the
// framework's own meter gives way to them, and they light 5 of their 10 lamps, as for a stereo
// device.
TEST_F (PagesScreenshot, AudioPageInputLampsWithAToneOnTwoOfSixInputs)
{
    SKIP_WITHOUT_DISPLAY();
    FakeDeviceManager manager;
    ASSERT_NE (manager.device(), nullptr);
    plugin.setDeviceManager (&manager);
    plugin.setDeviceChannelNames (manager.getCurrentAudioDevice()->getInputChannelNames(), {});
    // On the desktop, as the preferences window is: the lamps read the level only there.
    background.setVisible (true);
    background.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    {
        AudioPage page (view);
        show (page);
        auto* lamps = page.getInputLevelLamps();
        ASSERT_NE (lamps, nullptr);
        juce::AudioBuffer<float> block (FakeAudioDevice::maxInputs, 512);
        const float amplitude = juce::Decibels::decibelsToGain (-18.0f);
        for (int start = 0; start < 24000; start += block.getNumSamples())
        {
            block.clear();
            for (const int input : {1, 4})
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (input, i,
                                     amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 997.0f *
                                                           (float)(start + i) / 48000.0f));
            manager.device()->deliver (block);
        }
        ASSERT_TRUE (pumpUntil ([&] { return lamps->getLitLamps() == 5; }, 2000)) << lamps->getLitLamps();
        ASSERT_NE (lamps->getReplacedMeter(), nullptr);
        EXPECT_FALSE (lamps->getReplacedMeter()->isVisible());
        EXPECT_EQ (lamps->getBounds(), lamps->getReplacedMeter()->getBounds());
        shoot (page, "prefs-audio-input-lamps");
    }
    background.removeFromDesktop();
    plugin.setDeviceManager (nullptr);
}

// Pictures only, for review: the type page of the BBC scale after Type I DIN was chosen from its
// list, as the page stands once the choice's rebuild and the page's follow-ups are done.
TEST_F (PagesScreenshot, PicturesOnlyTypePageAfterAChoiceFromTheList)
{
    SKIP_WITHOUT_DISPLAY();
    settings().setMeterTypeByName ("IEC 268-10 Type IIa: BBC Scale");
    TypePage page (view);
    show (page);
    juce::ComboBox* types = nullptr;
    for (auto* child : page.getChildren())
        if (child->getName() == "meter type:")
            types = dynamic_cast<juce::ComboBox*> (child);
    ASSERT_NE (types, nullptr);
    for (int i = 0; i < types->getNumItems(); ++i)
        if (types->getItemText (i) == "IEC 268-10 Type I: DIN 45406")
            types->setSelectedItemIndex (i, juce::sendNotificationSync);
    ASSERT_TRUE (deliverPendingMessages (3));
    EXPECT_EQ (settings().currentType, MeterType::TypeI_DIN);
    shoot (page, "prefs-type-after-choice");
}

// Pictures only, for review: what the type page shows is checked by TypePageTest.
TEST_F (PagesScreenshot, PicturesOnlyTypePageForAPeakProgrammeMeterAndALoudnessMeter)
{
    SKIP_WITHOUT_DISPLAY();
    settings().setMeterTypeByName ("IEC 268-10 Type IIa: BBC Scale");
    {
        TypePage page (view);
        shoot (page, "prefs-type-bbc");

        // The version line reads on the dialog's background: its colour against the background
        // has a contrast ratio of at least 4.5 (WCAG 2 for small text), and it is drawn.
        const auto luminance = [] (juce::Colour c)
        {
            const auto linear = [] (juce::uint8 v)
            {
                const double x = v / 255.0;
                return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
        };
        const auto text = luminance (juce::Colour (TypePage::versionTextArgb));
        const auto back = luminance (juce::Colour (OvnPrefsDialogWindow::backgroundArgb));
        EXPECT_GE ((juce::jmax (text, back) + 0.05) / (juce::jmin (text, back) + 0.05), 4.5);

        const auto image = background.createComponentSnapshot (background.getLocalBounds(), true, 1.0f);
        // Between the banner and the bottom row: pixels near the version colour (the glyphs' cores).
        int versionPixels = 0;
        const auto wanted = juce::Colour (TypePage::versionTextArgb);
        for (int y = juce::roundToInt (0.8 * image.getHeight()); y < image.getHeight() - 40; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                versionPixels +=
                    std::abs (c.getRed() - wanted.getRed()) < 24 && std::abs (c.getBlue() - wanted.getBlue()) < 24 ? 1
                                                                                                                   : 0;
            }
        EXPECT_GT (versionPixels, 20);
    }

    applyChannelRoutingPreset (settings(), createDolbyAc3Preset(), juce::AudioChannelSet::create5point1());
    settings().setMeterTypeByName ("EBU R 128 (2020): Loudness");
    {
        TypePage page (view);
        shoot (page, "prefs-type-loudness");
    }
}
