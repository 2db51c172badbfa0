#pragma once

class OvnComponent;

namespace juce
{
class Component;
}

/** The password lock of the preferences.

    Every way into the preferences (the main view's options button, its context menu, the window's
    double click) runs an action object through one gate, runWithPasswordCheck, which asks for the
    password only when the lock is on and a password is stored. The application properties hold the
    lock switch under "p301" (boolean, off when missing) and the password under "p300". There is no
    built-in or master password.

    The password is never stored as typed: "p300" holds an Argon2id hash string (PasswordHash). A
    plain-text value that an earlier version wrote is still accepted, compared exactly, and replaced
    by its hash on the first right answer. Switching the lock off removes "p300".

    Fail-open rules: when the properties cannot be had, or the lock is on but no "p300" is stored,
    the action runs without a question.

    Message thread only: the questions are modal alert windows. They belong to the action's owner
    (or, without one, its main view): they open centred on it, at its scale (OvnAlertWindow). */
class OvnAccessObject
{
public:
    /** bypassCheck non-zero runs the action without asking (the panel's own lock controls, which
        are reached only through the open panel). */
    explicit OvnAccessObject (int bypass = 0, OvnComponent* view = nullptr, juce::Component* owner = nullptr) noexcept
        : bypassCheck (bypass), mainView (view), questionOwner (owner)
    {
    }

    virtual ~OvnAccessObject() = default;

    /** The guarded action; true when it was carried out. */
    virtual bool execute() = 0;

    int bypassCheck = 0;
    OvnComponent* mainView = nullptr;         ///< not owned
    juce::Component* questionOwner = nullptr; ///< what the questions belong to; not owned

    /** The component the action's questions belong to: its owner, else its main view (null when it
        has neither). */
    juce::Component* getQuestionOwner() const noexcept;

    /** Keys of the application properties. */
    static constexpr const char* passwordKey = "p300";
    static constexpr const char* lockKey = "p301";
};

/** Opens the preferences dialog of its main view, or brings the open one to the front. */
class OvnAccessOvnPrefs : public OvnAccessObject
{
public:
    explicit OvnAccessOvnPrefs (OvnComponent& view, int bypass = 0) noexcept : OvnAccessObject (bypass, &view) {}

    bool execute() override;
};

/** Asks for a new password twice ("Please Enter New Password!", fields "PW_1" and "PW_2"). The
    window comes back, with the entries as they were left, until both entries agree and are not
    empty; then the password's hash goes to "p300", the lock is switched on and the file written.
    False when the user cancelled, or when no hash could be made (nothing is then stored). */
class OvnChangeOvnPrefsPW : public OvnAccessObject
{
public:
    explicit OvnChangeOvnPrefsPW (int bypass = 1, juce::Component* owner = nullptr) noexcept
        : OvnAccessObject (bypass, nullptr, owner)
    {
    }

    bool execute() override;
};

/** Switches the lock off ("p301" false) and removes the stored password. */
class OvnDisableAdminMode : public OvnAccessObject
{
public:
    explicit OvnDisableAdminMode (int bypass = 1, juce::Component* owner = nullptr) noexcept
        : OvnAccessObject (bypass, nullptr, owner)
    {
    }

    bool execute() override;
};

/** False when bypass is non-zero; otherwise the lock switch "p301" (false when missing or when the
    properties cannot be had). */
bool isAdminModeEnabled (int bypass);

/** Runs the action when allowed: at once when the lock is off for its bypass value, when the
    properties cannot be had, or when no password is stored; otherwise after the modal question
    "Enter Password!" (field "PW", buttons "OK" with Return and "CANCEL" with Escape) was answered
    with the stored password, exactly, letter case included. Cancel changes nothing; a wrong answer
    shows "Wrong Passwort!" without waiting and runs nothing. */
void runWithPasswordCheck (OvnAccessObject& action);
