#include "display/MeterContextMenu.h"

#include "display/OvnComponent.h"
#include "engine/LevelMeasurerGroup.h"

namespace MeterContextMenu
{
namespace
{
std::function<void()>& quitRequest()
{
    static std::function<void()> request;
    return request;
}

void requestQuit()
{
    if (const auto request = quitRequest())
    {
        request();
        return;
    }

    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
    else
        juce::JUCEApplicationBase::quit();
}
} // namespace

juce::PopupMenu create (const OvnComponent& view)
{
    juce::PopupMenu menu;
    menu.addItem (showSettingsItem, "Show Settings Panel...", OvnComponent::canOpenPreferences());
    menu.addSeparator();
    menu.addItem (resetItem, "Reset Peaks and Overloads");
    menu.addSeparator();
    if (! view.isPluginMode())
        menu.addItem (quitItem, "Quit");
    return menu;
}

void perform (OvnComponent& view, int itemId)
{
    JUCE_ASSERT_MESSAGE_THREAD
    switch (itemId)
    {
    case showSettingsItem:
        view.openPreferences();
        break;
    case resetItem:
        resetPeaksAndOverloads (view.getGroup());
        break;
    case quitItem:
        if (! view.isPluginMode())
            requestQuit();
        break;
    default:
        break;
    }
}

void resetPeaksAndOverloads (LevelMeasurerGroup& group)
{
    // Requests to the thread that feeds the measurers; the meters show them at their next refresh.
    const auto count = group.getNumMeasurers();

    for (int i = 0; i < count; ++i)
        if (auto* measurer = group.getMeasurer (i))
            measurer->restartHeldPeak();

    for (int i = 0; i < count; ++i)
        if (auto* measurer = group.getMeasurer (i))
            measurer->clearOvers();
}

void setQuitRequest (std::function<void()> request)
{
    quitRequest() = std::move (request);
}
} // namespace MeterContextMenu

void showMeterContextMenu (OvnComponent& view)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // At the mouse, and at the view's scale: in a plug-in the host's scale reaches only the editor,
    // and a menu without a target would be drawn at scale 1.
    const auto chosen = MeterContextMenu::create (view).showMenu (
        juce::PopupMenu::Options().withTargetComponent (view).withMousePosition().withDeletionCheck (view));
    MeterContextMenu::perform (view, chosen);
}
