// The password lock: the gate every way into the preferences goes through, the new-password
// question and the lock's switch. The modal questions are answered by a robot.

#include "preferences/OvnAccessObject.h"
#include "preferences/PasswordHash.h"
#include "preferences/PasswordLockToggle.h"
#include "settings/TemporaryHome.h"
#include "support/ModalRobot.h"

#include <optional>

namespace
{
/** An action that counts its runs. */
struct CountingAction : OvnAccessObject
{
    // The bypass value goes straight to OvnAccessObject; in the gate table, a row with bypass 1
    // and the lock on runs the action without any question.
    explicit CountingAction (int bypass = 0) : OvnAccessObject (bypass) {}
    // Returns true and only counts, so a test reads from runs whether the gate let the action
    // through: 1 when it did, 0 when the question was cancelled or the password refused.
    bool execute() override
    {
        ++runs;
        return true;
    }
    int runs = 0;
};

// Each answerAlert call below names the alert it answers by one of these titles, so they must
// match the alerts' text letter for letter.
const juce::String passwordQuestion ("Enter Password!");
const juce::String newPasswordQuestion ("Please Enter New Password!");
const juce::KeyPress returnKey (juce::KeyPress::returnKey);

/** What a password field must look like: empty at first, characters shown as "*". */
void expectPasswordFields (juce::AlertWindow& alert, std::initializer_list<const char*> names)
{
    // ASSERT_NE inside this void helper returns from the helper only, not from the calling test,
    // so a missing field skips the remaining names while the test goes on.
    for (const auto* name : names)
    {
        auto* field = alert.getTextEditor (name);
        ASSERT_NE (field, nullptr) << name;
        // The cast puts both sides into the same character type for EXPECT_EQ; a field whose
        // password character is '*' shows each typed character as a star.
        EXPECT_EQ (field->getPasswordCharacter(), (juce::juce_wchar)'*') << name;
    }
}

// Built on TemporaryHome, whose currentFile() is the settings file that the checks below read back
// from disk.
class PasswordLock : public TemporaryHome
{
protected:
    // Hashes at libsodium's lowest cost, which the tests make many of.
    void SetUp() override
    {
        // The base SetUp runs first and TearDown calls the base last, so the hash cost is set and
        // restored within the base's lifetime.
        TemporaryHome::SetUp();
        PasswordHash::setCost (PasswordHash::lowestCost());
    }

    void TearDown() override
    {
        // The cost is static state that every PasswordHash::create reads, so restoring the
        // interactive cost keeps later tests from making cheap hashes.
        PasswordHash::setCost (PasswordHash::interactiveCost());
        TemporaryHome::TearDown();
    }

    // The tests call OvnAppProperties::deleteInstance() to drop the instance; the next call here
    // builds a new one from the settings.
    OvnAppProperties& properties() { return *OvnAppProperties::getInstance(); }

    /** Every value the settings file holds, read back from the disk. */
    juce::StringPairArray valuesOnDisk() const
    {
        juce::StringPairArray values;
        // If readFile reports anything but loaded, the check fails here, and callers see whatever
        // readFile left in values.
        EXPECT_EQ (CheckedPropertiesFile::readFile (currentFile(), values), CheckedPropertiesFile::LoadResult::loaded);
        return values;
    }

    /** Fails when the settings file holds the text anywhere: raw bytes, any key or any value. */
    void expectFileFreeOf (const juce::String& secret) const
    {
        // The raw bytes are decoded as UTF-8 and searched as a whole, then each parsed key and
        // value is searched on its own, so the text is caught wherever it sits in the file.
        const auto bytes = bytesOf (currentFile());
        const auto raw = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int)bytes.getSize());
        EXPECT_FALSE (raw.contains (secret));
        const auto values = valuesOnDisk();
        for (int i = 0; i < values.size(); ++i)
        {
            EXPECT_FALSE (values.getAllKeys()[i].contains (secret));
            // The key is streamed into the failure message to name which entry holds the text.
            EXPECT_FALSE (values.getAllValues()[i].contains (secret)) << values.getAllKeys()[i];
        }
    }
};
} // namespace

TEST_F (PasswordLock, TheGateAsksOnlyWhenALockedPasswordIsStored)
{
    SKIP_WITHOUT_DISPLAY();
    // One hash made up front serves every row that stores a hash; rows that expect no change
    // compare against the value read before the gate runs.
    const auto hashOfSecret = PasswordHash::create ("secret");
    ASSERT_TRUE (hashOfSecret.has_value());

    enum class Stored
    {
        none,
        hash,
        plainText
    };
    enum class Answer
    {
        noQuestion,
        typeAndReturn,
        cancelButton,
        escapeKey
    };
    enum class Afterwards
    {
        unchanged,
        hashOfTyped
    };
    // Each row gives the state before the gate (lock switch, what is stored, bypass), how the
    // robot answers, and the outcome: whether the action runs, whether the wrong-password box
    // appears, and what p300 holds afterwards.
    struct Row
    {
        const char* name;
        // nullopt leaves p301 unset; the first row expects an unset switch to behave like a switch
        // that is off.
        std::optional<bool> lockOn;
        Stored stored;
        int bypass;
        Answer answer;
        const char* typed;
        bool runs;
        bool wrongPasswordBox;
        Afterwards afterwards;
    };
    // No question is asked when the switch is unset or off, when nothing is stored, or when the
    // action is bypassed. A refused answer (wrong case or empty) shows the wrong-password box and
    // blocks the action; cancel and escape block it without that box. A right plain-text answer is
    // replaced by its hash.
    const Row rows[] = {
        {"no lock, password stored", std::nullopt, Stored::hash, 0, Answer::noQuestion, "", true, false,
         Afterwards::unchanged},
        {"lock off, password stored", false, Stored::hash, 0, Answer::noQuestion, "", true, false,
         Afterwards::unchanged},
        {"lock without password", true, Stored::none, 0, Answer::noQuestion, "", true, false, Afterwards::unchanged},
        {"lock on, bypassed", true, Stored::hash, 1, Answer::noQuestion, "", true, false, Afterwards::unchanged},
        {"right password", true, Stored::hash, 0, Answer::typeAndReturn, "secret", true, false, Afterwards::unchanged},
        {"wrong letter case", true, Stored::hash, 0, Answer::typeAndReturn, "Secret", false, true,
         Afterwards::unchanged},
        {"nothing typed", true, Stored::hash, 0, Answer::typeAndReturn, "", false, true, Afterwards::unchanged},
        {"cancel", true, Stored::hash, 0, Answer::cancelButton, "secret", false, false, Afterwards::unchanged},
        {"escape", true, Stored::hash, 0, Answer::escapeKey, "secret", false, false, Afterwards::unchanged},
        {"old plain text, right", true, Stored::plainText, 0, Answer::typeAndReturn, "secret", true, false,
         Afterwards::hashOfTyped},
        {"old plain text, wrong case", true, Stored::plainText, 0, Answer::typeAndReturn, "SECRET", false, true,
         Afterwards::unchanged},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Each row starts from a new properties instance and no settings file, so nothing from the
        // previous row carries over.
        OvnAppProperties::deleteInstance();
        currentFile().deleteFile();

        if (row.lockOn)
            properties().setBoolValue ("p301", *row.lockOn);
        if (row.stored == Stored::hash)
            properties().setValue ("p300", *hashOfSecret);
        if (row.stored == Stored::plainText)
            properties().setValue ("p300", "secret");
        // Read back through properties(), so the rows without a change compare with exactly what
        // was stored, whether hash or plain text.
        const auto storedBefore = properties().getValue ("p300");

        {
            ModalRobot robot;
            if (row.answer != Answer::noQuestion)
            {
                // Return submits what was typed; escape and the CANCEL button both dismiss the
                // question, and both are expected to block the action.
                const auto press =
                    row.answer == Answer::typeAndReturn ? ModalRobot::Press::keyPress (juce::KeyPress::returnKey)
                    : row.answer == Answer::escapeKey   ? ModalRobot::Press::keyPress (juce::KeyPress::escapeKey)
                                                        : ModalRobot::Press::button ("CANCEL");
                // The check runs on the alert as it is shown: exactly two buttons, one of them OK,
                // and the PW field masked.
                robot.answerAlert (passwordQuestion, {{"PW", row.typed}}, press,
                                   [] (juce::AlertWindow& alert)
                                   {
                                       EXPECT_EQ (alert.getNumButtons(), 2);
                                       EXPECT_NE (ModalRobot::findButton (alert, ModalRobot::Press::button ("OK")),
                                                  nullptr);
                                       expectPasswordFields (alert, {"PW"});
                                   });
            }
            // A refused password shows a second modal box, recognised by its description and an
            // empty name; the robot closes it with exitModalState(0) so it can report itself done.
            if (row.wrongPasswordBox)
                robot.expect (
                    "the wrong-password box",
                    [] (juce::Component& c)
                    { return c.getDescription() == "Wrong Passwort!" && c.getName().isEmpty(); },
                    [] (juce::Component& c) { c.exitModalState (0); });

            CountingAction action (row.bypass);
            // pumpUntil runs the message loop until the robot has answered everything it expected;
            // only then is the run count final.
            runWithPasswordCheck (action);
            EXPECT_TRUE (pumpUntil ([&robot] { return robot.isDone(); }));
            EXPECT_EQ (action.runs, row.runs ? 1 : 0);
        }

        const auto storedAfter = properties().getValue ("p300");
        // Only a right plain-text answer changes p300: afterwards it must be a hash that verifies
        // the typed text, and the file on disk must not contain that text.
        if (row.afterwards == Afterwards::unchanged)
        {
            EXPECT_EQ (storedAfter, storedBefore);
        }
        else
        {
            EXPECT_TRUE (PasswordHash::isHash (storedAfter)) << storedAfter;
            EXPECT_TRUE (PasswordHash::verify (row.typed, storedAfter));
            expectFileFreeOf (row.typed);
        }
    }
}

TEST_F (PasswordLock, AnUpgradedPasswordStillOpensAndTheFileKeepsOnlyItsHash)
{
    SKIP_WITHOUT_DISPLAY();
    const juce::String password ("plain-text-from-the-old-version");
    // The password is stored as plain text with the lock on, so the first pass through the gate
    // has to accept it and store its hash.
    properties().setBoolValue ("p301", true);
    properties().setValue ("p300", password);

    // The first round accepts the plain text and stores its hash; the second must accept the same
    // password checked against that hash.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        SCOPED_TRACE (attempt);
        ModalRobot robot;
        robot.answerAlert (passwordQuestion, {{"PW", password}},
                           ModalRobot::Press::keyPress (juce::KeyPress::returnKey));
        CountingAction action;
        runWithPasswordCheck (action);
        EXPECT_EQ (action.runs, 1);
    }

    // A new reader, as after a restart.
    OvnAppProperties::deleteInstance();
    // After deleteInstance the value comes from a new instance built from the settings, so the
    // check covers what was written to the file, not only what was held in memory.
    EXPECT_TRUE (PasswordHash::verify (password, properties().getValue ("p300")));
    expectFileFreeOf (password);
}

TEST_F (PasswordLock, TheNewPasswordQuestionComesBackUntilTwoEqualEntriesAndStoresTheirHash)
{
    SKIP_WITHOUT_DISPLAY();
    const juce::String password ("correct horse battery staple");
    const auto returnPress = ModalRobot::Press::keyPress (juce::KeyPress::returnKey);

    ModalRobot robot;
    // fieldsAre returns a check that both fields are masked and, when the question appears, hold
    // the given texts.
    const auto fieldsAre = [] (const char* first, const char* second)
    {
        return [first, second] (juce::AlertWindow& alert)
        {
            expectPasswordFields (alert, {"PW_1", "PW_2"});
            EXPECT_EQ (alert.getTextEditorContents ("PW_1"), first);
            EXPECT_EQ (alert.getTextEditorContents ("PW_2"), second);
        };
    };
    // Three rounds: differing entries bring the question back with both entries kept (one, two);
    // two empty entries bring it back cleared; two equal entries end it.
    robot.answerAlert (newPasswordQuestion, {{"PW_1", "one"}, {"PW_2", "two"}}, returnPress, fieldsAre ("", ""));
    robot.answerAlert (newPasswordQuestion, {{"PW_1", ""}, {"PW_2", ""}}, returnPress, fieldsAre ("one", "two"));
    robot.answerAlert (newPasswordQuestion, {{"PW_1", password}, {"PW_2", password}}, returnPress, fieldsAre ("", ""));

    // execute finishes the whole exchange before it returns, so robot.isDone() is read without
    // pumping.
    OvnChangeOvnPrefsPW change;
    EXPECT_TRUE (change.execute());
    EXPECT_TRUE (robot.isDone());

    // Once a password is set, isAdminModeEnabled is true for 0 and false for 1; the file holds
    // p301 as "1" and, in p300, a hash that verifies the password.
    EXPECT_TRUE (isAdminModeEnabled (0));
    EXPECT_FALSE (isAdminModeEnabled (1));
    const auto values = valuesOnDisk();
    EXPECT_EQ (values["p301"], "1");
    EXPECT_TRUE (PasswordHash::verify (password, values["p300"]));
    expectFileFreeOf (password);
}

TEST_F (PasswordLock, CancellingTheNewPasswordStoresNothing)
{
    SKIP_WITHOUT_DISPLAY();
    // Both ways of dismissing, the CANCEL button and escape, make execute return false, leave no
    // p300 key and keep the lock off, even though both entries were equal.
    for (const auto& press :
         {ModalRobot::Press::button ("CANCEL"), ModalRobot::Press::keyPress (juce::KeyPress::escapeKey)})
    {
        ModalRobot robot;
        robot.answerAlert (newPasswordQuestion, {{"PW_1", "abc"}, {"PW_2", "abc"}}, press);
        OvnChangeOvnPrefsPW change;
        EXPECT_FALSE (change.execute());
        EXPECT_FALSE (properties().containsKey ("p300"));
        EXPECT_FALSE (isAdminModeEnabled (0));
    }
}

TEST_F (PasswordLock, TheSwitchSetsAPasswordAndSwitchingOffForgetsIt)
{
    SKIP_WITHOUT_DISPLAY();
    const juce::String password ("lock-switch-password");
    PasswordLockToggle toggle;
    EXPECT_FALSE (toggle.getToggleState());

    {
        // Cancelled: the switch stays off.
        ModalRobot robot;
        // The cancel needs no field values; the toggle's state is awaited with pumpUntil rather
        // than read at once.
        robot.answerAlert (newPasswordQuestion, {}, ModalRobot::Press::button ("CANCEL"));
        toggle.triggerClick();
        EXPECT_TRUE (pumpUntil ([&robot] { return robot.isDone(); }));
        EXPECT_TRUE (pumpUntil ([&toggle] { return ! toggle.getToggleState(); }));
        EXPECT_FALSE (isAdminModeEnabled (0));
    }
    {
        // On: no question for the current password, only for the new one.
        ModalRobot robot;
        robot.answerAlert (newPasswordQuestion, {{"PW_1", password}, {"PW_2", password}},
                           ModalRobot::Press::keyPress (juce::KeyPress::returnKey));
        toggle.triggerClick();
        EXPECT_TRUE (pumpUntil ([&robot] { return robot.isDone(); }));
        EXPECT_TRUE (pumpUntil ([&toggle] { return toggle.getToggleState(); }));
        EXPECT_TRUE (isAdminModeEnabled (0));
        EXPECT_TRUE (PasswordHash::verify (password, properties().getValue ("p300")));
        // robot.seen holds the titles of the alerts that were shown; switching on must not ask for
        // the current password.
        EXPECT_FALSE (robot.seen.contains (passwordQuestion));
    }
    {
        // Off: no question at all; the password is forgotten.
        ModalRobot robot;
        // No answers are set up, so any alert shown here would be listed in seen; none may appear.
        toggle.triggerClick();
        EXPECT_TRUE (pumpUntil ([&toggle] { return ! toggle.getToggleState(); }));
        EXPECT_TRUE (robot.seen.isEmpty());
        // Switching off is checked in the file itself: p301 is "0" and the p300 key is gone.
        const auto values = valuesOnDisk();
        EXPECT_EQ (values["p301"], "0");
        EXPECT_FALSE (values.containsKey ("p300"));
        EXPECT_FALSE (isAdminModeEnabled (0));
    }
}
