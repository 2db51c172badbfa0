// Pictures of the display page at 1x and 2x, as the preferences panel shows it (600 x 527): a 5.1
// multi-channel bar configuration and a stereo needle configuration with the goniometer. Writes
// prefs-display-surround-bars-*.png and prefs-display-stereo-needles-*.png to the screenshot folder.

#include "display/OvnComponent.h"
#include "display/OvnDisplayViewFactory.h"
#include "display/OvnLook.h"
#include "preferences/DisplayPage.h"
#include "preferences/OvnPrefsDialogWindow.h"
#include "settings/MeterSettings.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

namespace
{
void renderPage (OvnComponent& view, const juce::String& name)
{
    juce::Component parent;
    parent.setSize (600, 527);
    DisplayPage page (view);
    page.setBounds (parent.getLocalBounds());
    parent.addAndMakeVisible (page);

    for (const auto scale : {1.0f, 2.0f})
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (600 * scale), juce::roundToInt (527 * scale), true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colour (OvnPrefsDialogWindow::backgroundArgb)); // the dialog's own background
            g.drawImageAt (page.createComponentSnapshot (page.getLocalBounds(), true, scale), 0, 0);
        }
        writeScreenshot (image, "prefs-display-" + name + (scale > 1.5f ? "-2x.png" : "-1x.png"));
    }
}
} // namespace

// Pictures only, for review: what the page shows for these configurations is checked by
// DisplayPageTest.
TEST (DisplayPageScreenshot, PicturesOnlySurroundBarsAndStereoNeedles)
{
    OvnDisplayViewFactory factory;
    OvnPlugin plugin (&factory, OvnPlugin::Hosting::pluginHost);
    auto& view = *dynamic_cast<OvnComponent*> (plugin.getMainView());
    auto& settings = plugin.getSettings();

    // WAV 5.1 on six bars with the phase meter.
    settings.currentType = MeterType::dBFS;
    auto& record = settings.getCurrentMeterTypeSettings();
    record.displayType = 110;
    record.isVertical = true;
    settings.showPhase = true;
    settings.channelDisplays.clear();
    const char* labels[] = {"L", "R", "C", "LFE", "Ls", "Rs"};
    const std::uint32_t barColours[] = {0xFF55FF55, 0xFF55FF55, 0xFFFFA500, 0xFF8ECACA, 0xFF33FF33, 0xFF33FF33};
    for (int i = 0; i < 6; ++i)
    {
        auto* entry = settings.channelDisplays.add (new ChannelDisplaySettings());
        entry->channelNum = i;
        entry->label = labels[i];
        entry->barCol = barColours[i];
    }
    settings.phaseChan1 = 0;
    settings.phaseChan2 = 1;
    view.updateSettings();
    renderPage (view, "surround-bars");

    // Stereo twin needles with peak needles and the goniometer.
    settings.resetChannelDisplayList();
    settings.currentType = MeterType::TypeIIb_EBU;
    auto& needles = settings.getCurrentMeterTypeSettings();
    needles.displayType = 10;
    needles.isVertical = false;
    needles.isGoniometerEnabled = true;
    settings.showPeaks = true;
    view.updateSettings();
    renderPage (view, "stereo-needles");
}
