#include "preferences/OvnPrefsPanel.h"

#include "display/OvnComponent.h"
#include "preferences/AboutPage.h"
#include "preferences/AudioPage.h"
#include "preferences/CalibrationPage.h"
#include "preferences/DisplayPage.h"
#include "preferences/HelpPage.h"
#include "preferences/PaintNow.h"
#include "preferences/PeaksPage.h"
#include "preferences/TypePage.h"
#include "resources/BuiltInPictures.h"
#include "settings/MeterSettings.h"

namespace
{
/** A tab icon as a drawable: the built-in picture drawn by code at the scale it is painted at, so
    the icon stays sharp on a 2x display. */
class TabIcon : public juce::Drawable
{
public:
    explicit TabIcon (BuiltInPicture iconPicture) : picture (iconPicture)
    {
        const auto size = BuiltInPictures::getSize (picture);
        setBounds (0, 0, size.x, size.y);
    }

    std::unique_ptr<juce::Drawable> createCopy() const override { return std::make_unique<TabIcon> (picture); }

    juce::Rectangle<float> getDrawableBounds() const override { return getLocalBounds().toFloat(); }

    juce::Path getOutlineAsPath() const override
    {
        juce::Path outline;
        outline.addRectangle (getDrawableBounds());
        return outline;
    }

    void paint (juce::Graphics& g) override { BuiltInPictures::draw (g, picture, getDrawableBounds()); }

private:
    BuiltInPicture picture;
};

/** The note is shown once per process. */
bool audioNoteShown = false;
} // namespace

const juce::StringArray& OvnPrefsPanel::getTabNames()
{
    static const juce::StringArray names{typeTab, displayTab, calibrationTab, peakLogTab, audioTab, aboutTab, helpTab};
    return names;
}

OvnPrefsPanel::OvnPrefsPanel (OvnComponent& view, OverloadHistory& history) : mainView (view), overloadHistory (history)
{
    const auto& names = getTabNames();
    for (int i = 0; i < names.size(); ++i)
    {
        const TabIcon icon (BuiltInPictures::tabPicture (i, false));
        const TabIcon highlighted (BuiltInPictures::tabPicture (i, true));
        addSettingsPage (names[i], &icon, &highlighted, &icon);
    }

    const juce::String last = mainView.getSettings().lastActivePrefsPanelTab;
    setCurrentPage (last.isNotEmpty() ? last : juce::String (typeTab));
}

OvnPrefsPanel::~OvnPrefsPanel()
{
    mainView.getSettings().lastActivePrefsPanelTab = getCurrentPageName();
    deleteTabsAndPage();
}

std::unique_ptr<juce::Component> OvnPrefsPanel::createComponentForPage (const juce::String& pageName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setSize (panelWidth, panelHeight);

    if (pageName == audioTab)
        showAudioDeviceNoteOnce();

    if (pageName == typeTab)
        return std::make_unique<TypePage> (mainView);
    if (pageName == displayTab)
        return std::make_unique<DisplayPage> (mainView);
    if (pageName == calibrationTab)
        return std::make_unique<CalibrationPage> (mainView);
    if (pageName == peakLogTab)
        return std::make_unique<PeaksPage> (mainView, overloadHistory);
    if (pageName == audioTab)
        return std::make_unique<AudioPage> (mainView);
    if (pageName == aboutTab)
        return std::make_unique<AboutPage> (mainView);
    if (pageName == helpTab)
        return std::make_unique<HelpPage> (mainView);

    // A name that is no tab's shows no page.
    return nullptr;
}

void OvnPrefsPanel::showAudioNoteAgain() noexcept
{
    audioNoteShown = false;
}

void OvnPrefsPanel::showAudioDeviceNoteOnce()
{
    if (mainView.isPluginMode() || audioNoteShown)
        return;

    // The page is built, put in place and laid out after this returns (or, for the page a new
    // panel opens on, after the dialog is on the screen): the note waits for that.
    audioNoteShown = true;
    juce::MessageManager::callAsync (
        [panel = juce::Component::SafePointer<OvnPrefsPanel> (this)]
        {
            if (panel == nullptr || panel->getCurrentPageName() != audioTab || ! panel->isShowing())
            {
                // Closed or left before the note could open: it opens at the next visit instead.
                audioNoteShown = false;
                return;
            }
            panel->showAudioDeviceNoteInFrontOfThePage();
        });
}

void OvnPrefsPanel::showAudioDeviceNoteInFrontOfThePage()
{
    // The new page is painted now rather than at the window's next repaint, which could come only
    // after the note's window has opened over the old picture.
    paintWindowNow (*this);

    juce::AlertWindow::showMessageBox (
        juce::MessageBoxIconType::InfoIcon, audioNoteTitle,
        juce::String ("To avoid people getting confused and emailing us, please read this carefully!\n"
                      "It is not possible for one application to monitor the audio that is coming out of "
                      "another application.\n"
                      "This page lets you choose an audio INPUT source that you want to monitor - NOT an audio "
                      "output!\n\n"
                      "If you are using a program like, for example, a video editor, any sound it makes is sent "
                      "directly to the soundcard, and Quorvalen has no way of intercepting it.\n\n"
                      "However, there are a few tricks with 3rd party software that you can use to redirect audio "
                      "streams back into Quorvalen - see the FAQ at ") +
            HelpPage::faqUrl + " for more info.");
}
