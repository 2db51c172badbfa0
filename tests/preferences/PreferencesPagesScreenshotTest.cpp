// Screenshots of the audio page with a 5.1 routing and of the meter-type page for a peak programme
// meter and a loudness meter, at 1x and 2x, on the background the preferences panel gives them.
// Writes prefs-audio-51, prefs-type-bbc and prefs-type-loudness (-1x.png, -2x.png).

#include "preferences/AudioPage.h"
#include "preferences/TypePage.h"

#include "FakeAudioDeviceType.h"
#include "PageFixture.h"
#include "preferences/ChannelMaskArea.h"
#include "preferences/ChannelPresetRouting.h"
#include "support/Screenshots.h"

namespace
{
class PagesScreenshot : public PageFixture
{
protected:
    /** The parent in the panel's background colour, holding the page; rendered at both scales. */
    void shoot (juce::Component& page, const juce::String& name)
    {
        show (page);
        flushMessages();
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

    /** What the panel paints behind its pages. */
    struct Background : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        }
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

    auto buses = plugin.getBusesLayout();
    buses.inputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    buses.outputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    ASSERT_TRUE (plugin.setBusesLayout (buses));
    plugin.setDeviceChannelNames (manager.getCurrentAudioDevice()->getInputChannelNames(), {});
    view.pluginChannelLayoutChanged();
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

// Pictures only, for review: what the type page shows is checked by TypePageTest.
TEST_F (PagesScreenshot, PicturesOnlyTypePageForAPeakProgrammeMeterAndALoudnessMeter)
{
    SKIP_WITHOUT_DISPLAY();
    settings().setMeterTypeByName ("IEC 268-10 Type IIa: BBC Scale");
    {
        TypePage page (view);
        shoot (page, "prefs-type-bbc");
    }

    applyChannelRoutingPreset (settings(), createDolbyAc3Preset(), juce::AudioChannelSet::create5point1());
    settings().setMeterTypeByName ("EBU R 128 (2020): Loudness");
    {
        TypePage page (view);
        shoot (page, "prefs-type-loudness");
    }
}
