#include "app/MeterWindow.h"

#include "app/WindowPosition.h"
#include "app/X11SizeHints.h"
#include "display/MeterContextMenuHost.h"
#include "display/MeterWindowSize.h"
#include "display/OvnComponent.h"
#include "engine/LevelMeasurerGroup.h"
#include "settings/MeterSettings.h"
#include "settings/OvnAppProperties.h"

namespace
{
/** Corrections of a size below the least one that the window makes in a row. */
constexpr int maxSizeCorrections = 3;
} // namespace

MeterWindow::MeterWindow (MeterSettings& meterSettings, OvnComponent* view)
    : juce::ResizableWindow ({}, juce::Colours::black, true), settings (meterSettings), mainView (view)
{
    // The base class has put the window on the desktop, before this class's override could hear of it.
    sizeHintsKeeper.watch();
    answers.watch();
}

MeterWindow::~MeterWindow()
{
    stopTimer();
    cancelPendingUpdate();
    // A dialog still open when the program ends keeps its place for the next opening.
    if (mainView != nullptr)
        mainView->closePrefsWindow();

    storeSettings();
    if (mainView != nullptr)
        mainView->setHostComponent (nullptr);
    clearContentComponent();
}

void MeterWindow::restorePosition (const juce::String& positionText)
{
    const auto stored = WindowPosition::parse (positionText);

    // The size the window had, as the user's size: taken when it still shows the meters as the
    // settings hold them, now or at a rebuild to come (the audio device opening with another
    // channel count); any other (another meter type, other remembered sizes, a damaged text) gives
    // way to the size the settings give (computePreferredSize).
    settings.userWidth = stored.getWidth();
    settings.userHeight = stored.getHeight();
    if (auto* sizeRules = getConstrainer(); mainView != nullptr && sizeRules != nullptr)
        computePreferredSize (settings, *this, *sizeRules, mainView->getGroup());

    juce::Array<juce::Rectangle<int>> usableAreas;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        usableAreas.add (display.userArea);

    if (const auto position = WindowPosition::chooseStoredPosition (stored, usableAreas))
        setTopLeftPosition (*position);
    else
        setCentreRelative (0.5f, 0.5f);

    keepOnScreen();
}

void MeterWindow::keepOnScreen()
{
    if (auto* sizeRules = getConstrainer(); sizeRules != nullptr && settings.preferredWidth > 0.0f)
    {
        applyBounds (settings, *this, placeOnDisplay (settings, getBounds(), *sizeRules));
        return;
    }

    const auto area = displayAreaFor (getBounds());
    if (! area.isEmpty())
        takeProgramBounds (
            getBounds()
                .withSize (juce::jmin (getWidth(), area.getWidth()), juce::jmin (getHeight(), area.getHeight()))
                .constrainedWithin (area));
}

void MeterWindow::takeProgramBounds (juce::Rectangle<int> bounds)
{
    if (bounds == getBounds())
        return;
    // The framework sends the request and reports the move and the resize before setBounds returns.
    answers.programAsks (bounds);
    const juce::ScopedValueSetter<bool> giving (givingBounds, true);
    setBounds (bounds);
}

std::unique_ptr<juce::XmlElement> MeterWindow::createSettingsXml()
{
    // The overlays' switch states as shown now.
    if (mainView != nullptr)
        if (auto* first = mainView->getGroup().getMeasurer (0))
            settings.getCurrentMeterTypeSettings().additionalViewFlags = first->getScale().getViewState();

    // The window's place, and the size the settings keep: the user's or the one they give where
    // there is room, never one the room on the display held the window to.
    auto xml = settings.createXml();
    if (xml != nullptr)
    {
        auto* sizeRules = getConstrainer();
        const auto size = mainView != nullptr && sizeRules != nullptr
                              ? keptSizeOf (settings, *sizeRules, mainView->getGroup())
                              : juce::Point<int> (getWidth(), getHeight());
        xml->setAttribute ("windowPos", WindowPosition::format (getBounds().withSize (size.x, size.y)));
    }
    return xml;
}

void MeterWindow::storeSettings()
{
    if (const auto xml = createSettingsXml())
        if (auto* appProperties = OvnAppProperties::getInstance())
            appProperties->setXmlValue (OvnAppProperties::meterSettingsKey, *xml);
}

void MeterWindow::mouseUp (const juce::MouseEvent& event)
{
    juce::ResizableWindow::mouseUp (event);

    if (mainView != nullptr && MeterContextMenuHost::isPopupClick (event))
        mainView->showContextMenu();
}

void MeterWindow::mouseDoubleClick (const juce::MouseEvent&)
{
    if (mainView != nullptr)
        mainView->openPreferences();
}

void MeterWindow::userTriedToCloseWindow()
{
    // The window manager's close request reaches the window even while a modal window is up (a
    // batch run's progress): it takes the application's way out, which ends such a run first.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
    else
        juce::JUCEApplicationBase::quit();
}

void MeterWindow::resized()
{
    juce::ResizableWindow::resized();
    if (auto* sizeRules = getConstrainer())
        X11SizeHints::apply (*this, *sizeRules);

    // Not at once: the size comes from the desktop while the framework handles its event.
    if (! needsSizeCorrection())
        sizeCorrections = 0;
    else if (sizeCorrections < maxSizeCorrections)
        triggerAsyncUpdate();
}

bool MeterWindow::needsSizeCorrection()
{
    auto* sizeRules = getConstrainer();
    if (sizeRules == nullptr || ! isOnDesktop())
        return false;

    // Partly off the display it is on, or more than the room right of and below the window there.
    const auto area = displayAreaFor (getBounds());
    const auto available = availableSizeAt (*this);
    if ((! area.isEmpty() && ! area.contains (getBounds())) || getWidth() > available.x || getHeight() > available.y)
        return true;

    // The long side may come a pixel short where a window manager truncates the side it fits to
    // the aspect ratio; the short side may not.
    const auto least = leastSizeOf (*sizeRules);
    const bool lying = least.x >= least.y;
    const int shortSide = lying ? getHeight() : getWidth(), longSide = lying ? getWidth() : getHeight();
    return shortSide < (lying ? least.y : least.x) || longSide < (lying ? least.x : least.y) - 1;
}

void MeterWindow::handleAsyncUpdate()
{
    auto* sizeRules = getConstrainer();
    if (sizeRules == nullptr || ! needsSizeCorrection())
        return;
    ++sizeCorrections;
    // The size the constrainer gives for where the window lies whole on its display (the limits
    // set for that place), as the program's own.
    if (settings.preferredWidth > 0.0f)
    {
        applyBounds (settings, *this, placeOnDisplay (settings, getBounds(), *sizeRules));
    }
    else
    {
        auto bounds = getBounds();
        sizeRules->checkBounds (bounds, getBounds(), displayAreaFor (getBounds()), false, false, false, false);
        takeProgramBounds (bounds);
    }
}

void MeterWindow::moved()
{
    juce::ResizableWindow::moved();
    // Any place but the program's own (takeProgramBounds, and the window manager's answers to
    // those requests, however late) is the user's, wherever it lies: the window goes back there
    // with the next size the settings give.
    if (! givingBounds && ! answers.isAnswer (getPosition()))
    {
        settings.hasUserPlace = true;
        settings.userX = getX();
        settings.userY = getY();
    }
    if (auto* content = getContentComponent())
        content->moved();
    fitContentAndHints();

    // Each move starts the wait again: the size follows once the window holds still.
    if (mainView != nullptr && getContentComponent() == mainView && getConstrainer() != nullptr && isOnDesktop())
        startTimer (moveEndMs);
}

void MeterWindow::timerCallback()
{
    // A hand still holding a mouse button may go on dragging.
    if (juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown())
        return;
    stopTimer();

    auto* sizeRules = getConstrainer();
    if (mainView == nullptr || sizeRules == nullptr || ! isOnDesktop() || settings.preferredWidth <= 0.0f)
        return;
    // A size a window manager gave off the meters' shape (maximised, tiled) is its own to keep.
    const auto area = getLocalBounds();
    if (fitToConstrainer (area, *sizeRules) != area)
        return;

    // The size the user gave, whole on the display, stays as it is, while it shows the meters as
    // the settings hold them.
    const auto displayArea = displayAreaFor (getBounds());
    if (getWidth() == settings.userWidth && getHeight() == settings.userHeight && displayArea.contains (getBounds()) &&
        isUserSizeOfSettings (settings, *sizeRules, mainView->getGroup()))
    {
        fitContentAndHints();
        return;
    }

    const auto bounds = boundsOfSettings (settings, *this, *sizeRules, mainView->getGroup());
    if (bounds != getBounds())
        applyBounds (settings, *this, bounds);
    else
        fitContentAndHints();
}

void MeterWindow::fitContentAndHints()
{
    if (auto* content = getContentComponent())
        content->setBoundsInset (getContentComponentBorder());
    if (auto* sizeRules = getConstrainer())
        X11SizeHints::apply (*this, *sizeRules);
}

void MeterWindow::addToDesktop (int windowStyleFlags, void* nativeWindowToAttachTo)
{
    juce::ResizableWindow::addToDesktop (windowStyleFlags, nativeWindowToAttachTo);
    sizeHintsKeeper.watch();
    answers.watch();
}

juce::BorderSize<int> MeterWindow::getContentComponentBorder()
{
    auto* sizeRules = getConstrainer();
    if (sizeRules == nullptr)
        return {};

    const auto area = getLocalBounds();
    const auto meters = fitToConstrainer (area, *sizeRules);
    return {meters.getY(), meters.getX(), area.getBottom() - meters.getBottom(), area.getRight() - meters.getRight()};
}
