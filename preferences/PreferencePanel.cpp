/*
 * Builds the tab row and swaps pages. A click reaches buttonClicked, which passes the name of the
 * tab now on to setCurrentPage; that builds the page through createComponentForPage, lays it out
 * with resized and turns the tab on without a notification, so choosing a page in code never calls
 * back into buttonClicked.
 */
#include "preferences/PreferencePanel.h"

namespace
{
const juce::Colour tabTextColour (85, 85, 85);
const juce::Colour separatorColour (128, 128, 128);
constexpr int tabRadioGroup = 1;
} // namespace

PreferencePanel::PreferencePanel() = default;

PreferencePanel::~PreferencePanel()
{
    deleteTabsAndPage();
}

void PreferencePanel::deleteTabsAndPage()
{
    while (! buttons.isEmpty())
        buttons.removeLast();
    currentPage.reset();
}

void PreferencePanel::addSettingsPage (const juce::String& title, const juce::Drawable* normalIcon,
                                       const juce::Drawable* overIcon, const juce::Drawable* downIcon)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* button = new juce::DrawableButton (title, juce::DrawableButton::ImageAboveTextLabel);
    button->setColour (juce::DrawableButton::textColourId, tabTextColour);
    button->setColour (juce::DrawableButton::textColourOnId, tabTextColour);

    // The chosen tab shows its highlighted icon in every state.
    button->setImages (normalIcon, overIcon, downIcon, nullptr, overIcon, overIcon, overIcon, nullptr);

    button->setRadioGroupId (tabRadioGroup);
    button->setClickingTogglesState (true);
    button->setWantsKeyboardFocus (false);
    button->addListener (this);
    addAndMakeVisible (button);
    buttons.add (button);

    // currentPageName stays empty until a page is chosen, so only the first tab added picks its
    // page here.
    if (currentPageName.isEmpty())
        setCurrentPage (title);

    resized();
}

void PreferencePanel::setCurrentPage (const juce::String& pageName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (pageName == currentPageName)
        return;

    // The name is kept even when no page is built for it, so asking for that name again returns
    // early.
    currentPageName = pageName;

    // The new page is built before the old one goes.
    auto newPage = createComponentForPage (pageName);
    currentPage = std::move (newPage);

    if (currentPage != nullptr)
    {
        addAndMakeVisible (*currentPage);
        // The page is placed behind the tabs in z-order, so where their bounds overlap the tabs
        // stay on top.
        currentPage->toBack();
        resized();
    }

    for (auto* child : getChildren())
    {
        if (auto* tab = dynamic_cast<juce::DrawableButton*> (child); tab != nullptr && buttons.contains (tab))
        {
            if (tab->getName() == pageName)
            {
                // The radio group turns the other tabs off; dontSendNotification keeps
                // buttonClicked from running again.
                tab->setToggleState (true, juce::dontSendNotification);
                break;
            }
        }
    }
}

// The clicked button is not used: clicking turns that tab on and the rest of its group off, so the
// first tab found on is the one chosen.
void PreferencePanel::buttonClicked (juce::Button*)
{
    for (auto* child : getChildren())
    {
        if (auto* tab = dynamic_cast<juce::DrawableButton*> (child); tab != nullptr && buttons.contains (tab))
        {
            if (tab->getToggleState())
            {
                setCurrentPage (tab->getName());
                return;
            }
        }
    }
}

void PreferencePanel::paint (juce::Graphics& g)
{
    g.setColour (separatorColour);
    g.fillRect (0, buttonSize + 2, getWidth(), 1);
}

void PreferencePanel::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto hb = juce::jmin (buttonSize, h);

    if (currentPage != nullptr)
        currentPage->setBounds (0, hb + 3, juce::jmax (w, 0), juce::jmax (h - hb, 6) - 6);

    if (buttons.isEmpty())
        return;

    // With w = 200 and three tabs, slot = round (66.7) = 67: slots start at 0, 67 and 134, the
    // last is min (67, 66) = 66 wide, and the first tab sits at x = (67 - 70) / 2 = -1.
    const auto slot = juce::roundToInt ((double)w / (double)buttons.size());
    auto x = 0;
    for (auto* button : buttons)
    {
        const auto slotWidth = juce::jmin (slot, w - x);
        // C++ division rounds toward zero, as the layout asks.
        button->setBounds (x + (slotWidth - buttonSize) / 2, (hb - buttonSize) / 2, buttonSize, buttonSize);
        x += slotWidth;
    }
}
