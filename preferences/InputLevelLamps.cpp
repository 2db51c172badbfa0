#include "preferences/InputLevelLamps.h"

#include "display/OvnLook.h"
#include "engine/DeviceInputLevel.h"

#include <cmath>
#include <typeinfo>

namespace
{
// The framework's input meter is a class of its own inside its device selector's source, reached
// only by its type's name.
constexpr const char* frameworkMeterTypeName = "SimpleDeviceManagerInputLevelMeter";
} // namespace

InputLevelLamps::InputLevelLamps (const DeviceInputLevel& inputLevel, juce::Component& deviceSelector)
    : level (inputLevel), selector (deviceSelector)
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
    refresh();
    startTimerHz (refreshesPerSecond);
}

InputLevelLamps::~InputLevelLamps()
{
    stopTimer();
    leaveThePlace();
}

juce::Component* InputLevelLamps::findFrameworkMeter (juce::Component& deviceSelector)
{
    for (auto* child : deviceSelector.getChildren())
    {
        if (juce::String (typeid (*child).name()).contains (frameworkMeterTypeName))
            return child;
        if (auto* deeper = findFrameworkMeter (*child))
            return deeper;
    }
    return nullptr;
}

float InputLevelLamps::displayedLevelOf (float linearLevel) noexcept
{
    return linearLevel > 0.0f ? std::cbrt (linearLevel) : 0.0f;
}

void InputLevelLamps::refresh()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! selector.isShowing())
        return;

    if (replacedMeter == nullptr)
        if (auto* frameworkMeter = findFrameworkMeter (selector))
            takeThePlaceOf (*frameworkMeter);

    shownLevel = displayedLevelOf (level.getLevel());
    const int lit = OvnLook::countLitLevelMeterLamps (shownLevel);
    if (lit != litLamps)
    {
        litLamps = lit;
        repaint();
    }
}

void InputLevelLamps::paint (juce::Graphics& g)
{
    getLookAndFeel().drawLevelMeter (g, getWidth(), getHeight(), shownLevel);
}

void InputLevelLamps::takeThePlaceOf (juce::Component& frameworkMeter)
{
    auto* parent = frameworkMeter.getParentComponent();
    if (parent == nullptr)
        return;
    replacedMeter = &frameworkMeter;
    frameworkMeter.setVisible (false);
    frameworkMeter.addComponentListener (this);
    parent->addAndMakeVisible (this);
    setBounds (frameworkMeter.getBounds());
}

void InputLevelLamps::leaveThePlace()
{
    if (replacedMeter != nullptr)
        replacedMeter->removeComponentListener (this);
    replacedMeter = nullptr;
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

void InputLevelLamps::componentMovedOrResized (juce::Component& component, bool, bool)
{
    if (&component == replacedMeter)
        setBounds (component.getBounds());
}

void InputLevelLamps::componentBeingDeleted (juce::Component& component)
{
    // The selector builds its controls again (a new device type) and deletes the meter with the
    // rest: its parent, being deleted too, lets go of the lamps, which look for the new meter at
    // their next refresh.
    if (&component == replacedMeter)
    {
        replacedMeter = nullptr;
        setVisible (false);
    }
}
