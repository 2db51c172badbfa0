#pragma once

#include "support/MessageLoop.h"
#include "support/NeedsDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
#include <map>

/** Answers modal windows for a test, on the message thread, while the code under test runs its
    modal loops (or while the test pumps the loop).

    The test queues steps before it starts the code that opens the windows. Every 10 ms the robot
    looks at the top modal component: when it matches the next step, the step acts on it (fills
    fields, presses keys or buttons, takes a snapshot). A step that finds no match within its time
    records a failure and dismisses whatever is modal, so a test never hangs; a modal window that no
    step expects is recorded and dismissed as well. The destructor reports every failure and every
    step left unanswered through GoogleTest. */
class ModalRobot : private juce::Timer
{
public:
    using Match = std::function<bool (juce::Component&)>;
    using Act = std::function<void (juce::Component&)>;

    static constexpr int stepTimeoutMilliseconds = 3000;

    ModalRobot() { startTimer (10); }

    ~ModalRobot() override
    {
        stopTimer();
        for (const auto& step : steps)
            ADD_FAILURE() << "modal robot: never saw " << step.description;
        for (const auto& failure : failures)
            ADD_FAILURE() << "modal robot: " << failure;
    }

    /** Queues a step. */
    void expect (const juce::String& description, Match match, Act act)
    {
        steps.push_back ({description, std::move (match), std::move (act), 0});
    }

    /** How an alert is answered: the button registered for a key, or the button with a text. */
    struct Press
    {
        juce::KeyPress key;
        juce::String buttonText;

        static Press keyPress (int keyCode) { return {juce::KeyPress (keyCode), {}}; }
        static Press button (const juce::String& text) { return {{}, text}; }
    };

    /** The button of the alert that the press picks (null: none). */
    static juce::Button* findButton (juce::AlertWindow& alert, const Press& press)
    {
        for (auto* child : alert.getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
            {
                if (press.buttonText.isNotEmpty() ? button->getButtonText() == press.buttonText
                                                  : button->isRegisteredForShortcut (press.key))
                    return button;
            }
        }
        return nullptr;
    }

    /** Queues the answer to an alert window of the given title: `inspect` runs first, on the window
        as shown; then the named text fields are filled and the alert ends as the pressed button ends
        it (with the button's result), at once, so that a window shown again is a new step. */
    void answerAlert (const juce::String& title, std::map<juce::String, juce::String> fields, Press press,
                      std::function<void (juce::AlertWindow&)> inspect = {})
    {
        expect (
            "alert \"" + title + "\"",
            [title] (juce::Component& c)
            {
                auto* alert = dynamic_cast<juce::AlertWindow*> (&c);
                return alert != nullptr && alert->getName() == title;
            },
            [fields = std::move (fields), press, inspect = std::move (inspect)] (juce::Component& c)
            {
                auto& alert = static_cast<juce::AlertWindow&> (c);
                if (inspect)
                    inspect (alert);
                for (const auto& [name, text] : fields)
                {
                    auto* field = alert.getTextEditor (name);
                    EXPECT_NE (field, nullptr) << "no field " << name;
                    if (field != nullptr)
                        field->setText (text, false);
                }
                auto* button = findButton (alert, press);
                EXPECT_NE (button, nullptr) << "no button for the press";
                alert.exitModalState (button != nullptr ? button->getCommandID() : 0);
            });
    }

    /** True when every queued step has acted. */
    bool isDone() const noexcept { return steps.empty(); }

    /** Drops the steps not yet answered, without a failure: for a test that opens a window again
        when it closed before the robot saw it. */
    void forgetUnansweredSteps() { steps.clear(); }

    /** Titles (names) of the modal windows seen, in order, answered or not. */
    juce::StringArray seen;

private:
    struct Step
    {
        juce::String description;
        Match match;
        Act act;
        juce::uint32 waitingSince;
    };

    void timerCallback() override
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        const auto now = juce::Time::getMillisecondCounter();

        if (modal != nullptr && modal != lastSeen)
            seen.add (modal->getName());
        lastSeen = modal;

        if (steps.empty())
        {
            if (modal != nullptr)
            {
                failures.add ("unexpected modal window \"" + modal->getName() + "\"");
                modal->exitModalState (0);
            }
            return;
        }

        auto& step = steps.front();
        if (step.waitingSince == 0)
            step.waitingSince = now;

        if (modal != nullptr && step.match (*modal))
        {
            auto act = std::move (step.act);
            steps.pop_front();
            act (*modal);
            return;
        }

        if (now - step.waitingSince > (juce::uint32)stepTimeoutMilliseconds)
        {
            failures.add ("timed out waiting for " + step.description);
            steps.clear();
            if (modal != nullptr)
                modal->exitModalState (0);
        }
    }

    std::deque<Step> steps;
    juce::StringArray failures;
    juce::Component* lastSeen = nullptr;
};
