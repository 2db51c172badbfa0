// Screenshots of the calibration, help and about pages in a 600 x 527 parent (the panel's page
// area) at 1x and 2x: prefs-calibration-*.png, prefs-help-*.png (also a plug-in's page without the
// manual) and prefs-about-*.png in the screenshot folder.

#include "PageFixture.h"
#include "display/OvnLook.h"
#include "preferences/AboutPage.h"
#include "preferences/CalibrationPage.h"
#include "preferences/HelpPage.h"
#include "support/MainViewFixture.h"
#include "support/NeedsDisplay.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace pagesscreenshottest
{

using namespace mainviewtest;

namespace
{
/** The panel's page area: the preferences dialog's grey behind the page. */
struct PanelArea : PageParent
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff555555)); }
};

void shoot (juce::Component& page, const juce::String& name)
{
    PanelArea parent;
    parent.show (page);
    for (const auto scale : {1.0f, 2.0f})
    {
        const auto image = parent.createComponentSnapshot (parent.getLocalBounds(), true, scale);
        EXPECT_EQ (image.getWidth(), juce::roundToInt (600 * scale));
        writeScreenshot (image, name + (scale > 1.0f ? "-2x.png" : "-1x.png"));
    }
    parent.removeChildComponent (&page);
}
} // namespace

// Pictures only, for review: what the pages show is checked by CalibrationPageTest and
// HelpAndAboutPageTest.
TEST (CalibrationHelpAboutScreenshot, PicturesOnlyCalibrationHelpAndAboutAt1xAnd2x)
{
    SKIP_WITHOUT_DISPLAY();

    const auto look = OvnLook::getSharedInstance();
    MainView main;
    main.settings().currentType = MeterType::TypeIIa_BBC;
    main.settings().getCurrentMeterTypeSettings().referenceLevel = -18.0;

    CalibrationPage calibration (main.view());
    shoot (calibration, "prefs-calibration");

    HelpPage help (main.view(), juce::File (QV_MANUAL_PDF));
    shoot (help, "prefs-help");

    // A plug-in installed for one user without the manual: the page names its bundle and the
    // places it looked in.
    const juce::File pluginBundle ("/home/someone/.lv2/Quorvalen.lv2");
    HelpPage pluginHelp (main.view(), HelpPage::findManualFor (pluginBundle), pluginBundle);
    shoot (pluginHelp, "prefs-help-plugin-manual-missing");

    AboutPage about (main.view());
    shoot (about, "prefs-about");
}
} // namespace pagesscreenshottest
