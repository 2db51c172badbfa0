// The program's password boxes take what the user types as soon as they open: the program runs on
// an X server of the test's own, and the keys are typed through the server's XTEST extension, with
// no click into the box's field first.
#include "AppTestSupport.h"
#include "PrivateXServer.h"
#include "RunningProgram.h"
#include "XKeyboard.h"
#include "settings/CheckedPropertiesFile.h"
#include "settings/OvnAppProperties.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>
#include <unistd.h>

namespace passwordboxes
{
constexpr int windowTimeoutMs = 10000, exitTimeoutMs = 10000;
constexpr const char* preferencesTitle = "Quorvalen Preferences";

class PasswordBoxes : public testing::Test
{
public:
    // Public: the rows of the test's table check through them.
    void SetUp() override
    {
        ASSERT_TRUE (home.get().isDirectory());
        ASSERT_TRUE (ownServer.getDisplayName().isNotEmpty()) << xLog().loadFileAsString();
        ASSERT_TRUE (server.isOpen());
        ASSERT_TRUE (keyboard.isOpen());
        ASSERT_TRUE (server.canFakeInput()) << "the X server lacks the XTEST extension";
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "Program output:\n" << log().loadFileAsString() << std::endl;
    }

    juce::File log() const { return home.get().getChildFile ("program.log"); }
    juce::File xLog() const { return home.get().getChildFile ("xvfb.log"); }
    juce::File settingsFile() const
    {
        return home.get().getChildFile (".config/tenvar/Quorvalen3/Quorvalen3.settings");
    }

    std::unique_ptr<RunningProgram> start() const
    {
        juce::StringPairArray environment;
        environment.set ("HOME", home.get().getFullPathName());
        environment.set ("XDG_CONFIG_HOME", home.get().getChildFile (".config").getFullPathName());
        environment.set ("JACK_DEFAULT_SERVER", "qv-no-server-" + juce::String (::getpid()));
        environment.set ("DISPLAY", ownServer.getDisplayName());
        return std::make_unique<RunningProgram> (juce::StringArray{juce::String (QV_APP_EXECUTABLE)}, environment,
                                                 log());
    }

    /** The program's shown window of that title, when there is one. */
    bool findWindow (const RunningProgram& program, const juce::String& title, TopLevelWindow& found) const
    {
        for (const auto& window : server.findWindows (program.getPid()))
        {
            if (window.title == title)
            {
                found = window;
                return true;
            }
        }
        return false;
    }

    /** Double-clicks the window's middle, as a user opens the preferences, until a window of the
        given title shows (a click that reaches the program while it still starts is lost). */
    bool doubleClickUntil (const RunningProgram& program, const TopLevelWindow& window, const juce::String& title,
                           TopLevelWindow& opened) const
    {
        constexpr int retryMs = 2000;
        return waitForCondition (
            [&]
            {
                server.click (window.bounds.getCentre(), 1);
                server.click (window.bounds.getCentre(), 1);
                return waitForCondition ([&] { return findWindow (program, title, opened); }, retryMs);
            },
            windowTimeoutMs);
    }

    /** The stored application property of that key ("" when missing). */
    juce::String storedProperty (const char* key) const
    {
        CheckedPropertiesFile file (settingsFile(), OvnAppProperties::getStorageOptions());
        return file.getValue (key);
    }

    TemporaryFolder home;
    // The clicks and keys move the server's pointer and input focus: the test has a server of its own.
    PrivateXServer ownServer{home.get().getChildFile ("xvfb.log")};
    XServerView server{ownServer.getDisplayName()};
    XKeyboard keyboard{ownServer.getDisplayName()};
};

/** One password box: how it is reached from the meters' window, what is typed into it, and what
    shows that the typing reached its fields. */
struct Row
{
    const char* name;
    const char* storedPassword; // the lock is on with this password; none: the lock is off
    const char* boxTitle;
    std::function<void (const XKeyboard&)> typeAnswer;
    std::function<bool (PasswordBoxes&, const RunningProgram&)> answered;
};

TEST_F (PasswordBoxes, TheFieldTakesTheKeysWithoutAClick)
{
    const Row rows[] = {
        {"the lock's question", "sesame12", "Enter Password!",
         [] (const XKeyboard& keys)
         {
             keys.type ("sesame12");
             keys.press ("Return");
         },
         // The right password opens the preferences.
         [] (PasswordBoxes& test, const RunningProgram& program)
         {
             TopLevelWindow preferences;
             return test.findWindow (program, preferencesTitle, preferences);
         }},
        {"the new password pair", nullptr, "Please Enter New Password!",
         [] (const XKeyboard& keys)
         {
             keys.type ("tulip7");
             keys.press ("Tab");
             keys.type ("tulip7");
             keys.press ("Return");
         },
         // Two equal entries switch the lock on and store the password.
         [] (PasswordBoxes& test, const RunningProgram&)
         { return test.storedProperty ("p301") == "1" && test.storedProperty ("p300").isNotEmpty(); }},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        settingsFile().deleteFile();
        if (row.storedPassword != nullptr)
        {
            CheckedPropertiesFile file (settingsFile(), OvnAppProperties::getStorageOptions());
            file.setValue ("p301", true);
            file.setValue ("p300", row.storedPassword);
            ASSERT_TRUE (file.isWritten());
        }

        auto program = start();
        TopLevelWindow mainWindow;
        ASSERT_TRUE (server.waitForOneWindow (program->getPid(), windowTimeoutMs, mainWindow));

        TopLevelWindow box;
        if (row.storedPassword != nullptr)
        {
            ASSERT_TRUE (doubleClickUntil (*program, mainWindow, row.boxTitle, box));
        }
        else
        {
            // The lock's switch sits at the left of the preferences' title bar.
            TopLevelWindow preferences;
            ASSERT_TRUE (doubleClickUntil (*program, mainWindow, preferencesTitle, preferences));
            const juce::Point<int> lockSwitch (preferences.bounds.getX() + 30, preferences.bounds.getY() + 16);
            ASSERT_TRUE (waitForCondition (
                [&]
                {
                    server.click (lockSwitch, 1);
                    return waitForCondition ([&] { return findWindow (*program, row.boxTitle, box); }, 2000);
                },
                windowTimeoutMs));
        }

        // The box has the server's keyboard before anything is typed, as it has for a user.
        ASSERT_TRUE (waitForCondition ([&] { return keyboard.getFocusWindow() == box.id; }, windowTimeoutMs))
            << "focus on " << keyboard.getFocusWindow() << ", box " << box.id;
        row.typeAnswer (keyboard);
        EXPECT_TRUE (waitForCondition ([&] { return row.answered (*this, *program); }, windowTimeoutMs));

        ::kill (program->getPid(), SIGTERM);
        EXPECT_EQ (program->waitForExit (exitTimeoutMs), 0);
    }
}
} // namespace passwordboxes
