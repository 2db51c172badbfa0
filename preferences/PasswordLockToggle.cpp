#include "preferences/PasswordLockToggle.h"

#include "preferences/OvnAccessObject.h"

PasswordLockToggle::PasswordLockToggle() : juce::ToggleButton ("Password lock")
{
    setTooltip ("Ask for a password whenever the preferences are opened");
    setWantsKeyboardFocus (false);
    refresh();
}

void PasswordLockToggle::refresh()
{
    setToggleState (isAdminModeEnabled (0), juce::dontSendNotification);
}

void PasswordLockToggle::clicked()
{
    // The click has already turned the toggle: its state is what the user asked for. The question
    // belongs to the window the switch is in (the preferences): centred on it, at its scale.
    if (getToggleState())
    {
        OvnChangeOvnPrefsPW change (1, getTopLevelComponent());
        runWithPasswordCheck (change);
    }
    else
    {
        OvnDisableAdminMode disable (1, getTopLevelComponent());
        runWithPasswordCheck (disable);
    }

    refresh();
}
