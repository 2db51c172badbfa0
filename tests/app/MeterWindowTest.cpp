#include "app/MeterWindow.h"
#include "display/OvnComponent.h"
#include "display/OvnDisplayViewFactory.h"
#include "display/PreferencesOpener.h"
#include "engine/OvnPlugin.h"
#include "settings/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
using MeterWindowTest = TemporaryHome;

struct PlacedWindow
{
    PlacedWindow() { window.setSize (300, 200); }

    OvnDisplayViewFactory factory;
    OvnPlugin plugin{&factory, OvnPlugin::Hosting::standalone};
    MeterWindow window{plugin.getSettings(), dynamic_cast<OvnComponent*> (plugin.getMainView())};
};

TEST_F (MeterWindowTest, TakesTheStoredPositionOnTheDisplayOrIsCentred)
{
    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    ASSERT_GT (screen.getWidth(), 600) << "needs an X display (run under xvfb-run)";

    struct Row
    {
        const char* stored;
        bool usesStoredPosition;
    };
    const Row rows[] = {
        {"100 80 420 300", true}, {"100, 80, 420, 300", false}, {"", false},
        {"garbage", false},       {"100 80 -420 300", false},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.stored);
        PlacedWindow placed;
        placed.window.setTopLeftPosition (7, 9);
        placed.window.restorePosition (row.stored);

        EXPECT_EQ (placed.window.getWidth(), 300) << "the stored size is only used for the test";
        EXPECT_EQ (placed.window.getHeight(), 200);
        if (row.usesStoredPosition)
        {
            EXPECT_EQ (placed.window.getPosition(), juce::Point<int> (100, 80));
        }
        else
        {
            EXPECT_LE (placed.window.getBounds().getCentre().getDistanceFrom (screen.getCentre()), 1);
        }
    }
}

TEST_F (MeterWindowTest, StoresTheSettingsWithItsBoundsWhenItGoes)
{
    juce::String storedElementText;
    {
        PlacedWindow placed;
        placed.plugin.getSettings().alwaysOnTop = true;
        placed.window.setBounds (120, 90, 300, 200);

        // What the destructor will store, less the position.
        auto expected = placed.plugin.getSettings().createXml();
        storedElementText = expected->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    ASSERT_TRUE (currentFile().existsAsFile());
    EXPECT_EQ (modeOf (currentFile()), 0600u);
    // Written by renaming a finished file: nothing else is left in the folder.
    EXPECT_EQ (currentFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    OvnAppProperties::deleteInstance();
    CheckedPropertiesFile reread (currentFile(), OvnAppProperties::getStorageOptions());
    ASSERT_EQ (reread.getLoadResult(), CheckedPropertiesFile::LoadResult::loaded);
    auto stored = reread.getXmlValueChecked ("unlock");
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("windowPos"), "120 90 300 200");
    stored->removeAttribute ("windowPos");
    EXPECT_EQ (stored->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), storedElementText);
}
TEST_F (MeterWindowTest, ADoubleClickOpensThePreferencesOfItsMainView)
{
    PlacedWindow placed;
    OvnComponent* opened = nullptr;
    int openings = 0;
    PreferencesOpener::install (
        [&] (OvnComponent& view)
        {
            opened = &view;
            ++openings;
        });

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent doubleClick (source, {10.0f, 10.0f},
                                        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f,
                                        0.0f, 0.0f, &placed.window, &placed.window, now, {10.0f, 10.0f}, now, 2, false);
    placed.window.mouseDoubleClick (doubleClick);
    PreferencesOpener::install ({});

    EXPECT_EQ (openings, 1);
    EXPECT_EQ (opened, dynamic_cast<OvnComponent*> (placed.plugin.getMainView()));
}
} // namespace
