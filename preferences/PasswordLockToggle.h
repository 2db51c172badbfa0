#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The switch of the password lock, shown with the open preferences. Turning it on asks for a new
    password (OvnChangeOvnPrefsPW); turning it off switches the lock off and forgets the password
    (OvnDisableAdminMode). Neither asks for the current password: the preferences are open already.
    Afterwards the switch shows whether the lock is on, so it stays off when the user cancelled.

    Message thread only. */
class PasswordLockToggle : public juce::ToggleButton
{
public:
    PasswordLockToggle();

    /** Shows the stored lock state again (without notification). */
    void refresh();

protected:
    void clicked() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PasswordLockToggle)
};
