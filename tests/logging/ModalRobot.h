#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace batchtest
{

/** Answers the modal dialogs a test opens: while it lives, every modal alert that appears has its
    title recorded and the button with the given text pressed. Message thread. */
class ModalRobot : private juce::Timer
{
public:
    explicit ModalRobot (juce::String buttonToPress) : answer (std::move (buttonToPress)) { startTimer (20); }
    ~ModalRobot() override { stopTimer(); }

    juce::StringArray titles;   ///< of the alerts answered, in order
    juce::StringArray captions; ///< the captions those alerts wrote above their custom components

private:
    void timerCallback() override
    {
        auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        if (alert == nullptr || alert == lastAnswered)
            return;
        for (auto* child : alert->getChildren())
        {
            if (auto* button = dynamic_cast<juce::Button*> (child);
                button != nullptr && button->getButtonText() == answer)
            {
                lastAnswered = alert;
                titles.add (alert->getName());
                for (int i = 0; i < alert->getNumCustomComponents(); ++i)
                    if (auto* custom = alert->getCustomComponent (i); custom->getName().isNotEmpty())
                        captions.add (custom->getName());
                button->triggerClick();
                return;
            }
        }
    }

    juce::String answer;
    juce::Component* lastAnswered = nullptr;
};

} // namespace batchtest
