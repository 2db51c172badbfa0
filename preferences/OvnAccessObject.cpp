#include "preferences/OvnAccessObject.h"

#include "display/OvnAlertWindow.h"
#include "display/OvnComponent.h"
#include "preferences/OvnPrefsDialogWindow.h"
#include "preferences/PasswordHash.h"
#include "settings/OvnAppProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <memory>

namespace
{
constexpr int okResult = 1;
constexpr int cancelResult = 0;

/** A modal question with password fields (characters shown as "*"), "OK" on Return and "CANCEL"
    on Escape, belonging to the owner (null: none). */
std::unique_ptr<OvnAlertWindow> createPasswordWindow (const juce::String& title, const juce::String& message,
                                                      std::initializer_list<const char*> fieldNames,
                                                      juce::Component* owner)
{
    auto window = std::make_unique<OvnAlertWindow> (title, message, juce::MessageBoxIconType::WarningIcon, owner);

    for (const auto* name : fieldNames)
    {
        window->addTextEditor (name, {}, {}, true);
        window->getTextEditor (name)->setPasswordCharacter ('*');
    }

    window->addButton ("OK", okResult, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("CANCEL", cancelResult, juce::KeyPress (juce::KeyPress::escapeKey));
    return window;
}

/** Empties the fields once their texts are read, so the typed password does not stay in them. */
void clearFields (juce::AlertWindow& window, std::initializer_list<const char*> fieldNames)
{
    for (const auto* name : fieldNames)
        if (auto* field = window.getTextEditor (name))
            field->clear();
}

/** The box for a wrong answer, shown without waiting; it deletes itself when dismissed. Its message
    is also its accessible description. */
void showWrongPasswordBox (juce::Component* owner)
{
    const juce::String message ("Wrong Passwort!");
    auto* box = juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
        {}, message, "OK", {}, {}, juce::MessageBoxIconType::WarningIcon, 1, owner);
    box->setDescription (message);
    box->enterModalState (true, nullptr, true);
}

/** True when the typed text is the stored password. A stored plain-text password (from an earlier
    version) that matches is replaced by its hash at once; if no hash can be made it stays. */
bool isStoredPassword (OvnAppProperties& properties, const juce::String& typed)
{
    const auto stored = properties.getValue (OvnAccessObject::passwordKey, {});

    if (PasswordHash::isHash (stored))
        return PasswordHash::verify (typed, stored);

    if (typed != stored)
        return false;

    if (const auto hash = PasswordHash::create (typed))
        properties.setValue (OvnAccessObject::passwordKey, *hash);

    return true;
}
} // namespace

juce::Component* OvnAccessObject::getQuestionOwner() const noexcept
{
    if (questionOwner != nullptr)
        return questionOwner;
    return mainView;
}

bool OvnAccessOvnPrefs::execute()
{
    showPrefsPanel (*mainView);
    return true;
}

bool OvnChangeOvnPrefsPW::execute()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto fields = {"PW_1", "PW_2"};
    auto window = createPasswordWindow ("Please Enter New Password!", {}, fields, getQuestionOwner());

    for (;;)
    {
        if (window->runModalLoop() == cancelResult)
        {
            clearFields (*window, fields);
            return false;
        }

        const auto first = window->getTextEditorContents ("PW_1");
        if (first.isNotEmpty() && first == window->getTextEditorContents ("PW_2"))
        {
            clearFields (*window, fields);
            auto* properties = OvnAppProperties::getInstance();
            const auto hash = PasswordHash::create (first);
            if (properties == nullptr || ! hash)
                return false;

            // Each setter writes the file at once.
            properties->setValue (passwordKey, *hash);
            properties->setBoolValue (lockKey, true);
            return true;
        }
    }
}

bool OvnDisableAdminMode::execute()
{
    if (auto* properties = OvnAppProperties::getInstance())
    {
        properties->setBoolValue (lockKey, false);
        // A password that no longer locks anything is not kept.
        properties->removeValue (passwordKey);
    }
    return true;
}

bool isAdminModeEnabled (int bypass)
{
    if (bypass != 0)
        return false;

    const auto* properties = OvnAppProperties::getInstance();
    return properties != nullptr && properties->getBoolValue (OvnAccessObject::lockKey, false);
}

void runWithPasswordCheck (OvnAccessObject& action)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! isAdminModeEnabled (action.bypassCheck))
    {
        action.execute();
        return;
    }

    // A lock without the properties or without a password does not lock.
    auto* properties = OvnAppProperties::getInstance();
    if (properties == nullptr || ! properties->containsKey (OvnAccessObject::passwordKey))
    {
        action.execute();
        return;
    }

    const auto fields = {"PW"};
    auto window = createPasswordWindow (
        "Enter Password!", "Access to the preference panel is password protected. Please enter the password below.",
        fields, action.getQuestionOwner());

    if (window->runModalLoop() == cancelResult)
    {
        clearFields (*window, fields);
        return;
    }

    const auto typed = window->getTextEditorContents ("PW");
    clearFields (*window, fields);
    window.reset();

    if (isStoredPassword (*properties, typed))
        action.execute();
    else
        showWrongPasswordBox (action.getQuestionOwner());
}
