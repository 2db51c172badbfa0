#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A row of icon tabs above one page. Each tab is a DrawableButton named after its page, with its
    image above its title; the tabs form one radio group. The page of a tab is built anew by
    createComponentForPage each time the tab is chosen, and the page shown before it is deleted.

    Layout, with w × h the panel's size, s the tab edge (70) and hb = min (s, h): the tabs share the
    width in slots of w / n pixels (rounded; the last slot takes what is left), each tab s × s
    centred in its slot at y = (hb - s) / 2; the page fills (0, hb + 3, w, max (h - hb, 6) - 6); a
    grey line runs across the panel at y = s + 2.

    Message thread only. */
class PreferencePanel : public juce::Component, public juce::Button::Listener
{
public:
    /** Edge of a tab button in pixels. */
    static constexpr int buttonSize = 70;

    PreferencePanel();
    ~PreferencePanel() override;

    /** Adds a tab (its button copies the images; none may be null). The first tab added is shown
        at once. */
    void addSettingsPage (const juce::String& title, const juce::Drawable* normalIcon, const juce::Drawable* overIcon,
                          const juce::Drawable* downIcon);

    /** Shows the named page: nothing happens when it is shown already. A name that no page answers
        to shows no page, and the tab chosen before stays chosen. */
    void setCurrentPage (const juce::String& pageName);

    const juce::String& getCurrentPageName() const noexcept { return currentPageName; }
    juce::Component* getCurrentPage() const noexcept { return currentPage.get(); }

    /** The tab buttons in the order they were added. */
    const juce::OwnedArray<juce::DrawableButton>& getTabButtons() const noexcept { return buttons; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** A new page for the name, or none. */
    virtual std::unique_ptr<juce::Component> createComponentForPage (const juce::String& pageName) = 0;

    void buttonClicked (juce::Button* button) override;

protected:
    /** Deletes the tab buttons, last first, and the page. */
    void deleteTabsAndPage();

private:
    juce::String currentPageName;
    std::unique_ptr<juce::Component> currentPage;
    juce::OwnedArray<juce::DrawableButton> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreferencePanel)
};
