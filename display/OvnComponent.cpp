#include "display/OvnComponent.h"

#include "display/GoniometerComponent.h"
#include "display/LevelMeasurerScales.h"
#include "display/MainViewOverlays.h"
#include "display/MeterContextMenu.h"
#include "display/MeterNotice.h"
#include "display/MeterWindowSize.h"
#include "display/OvnBarMeter.h"
#include "display/OvnNeedleMeter.h"
#include "display/PreferencesOpener.h"
#include "display/ScreenPresence.h"
#include "display/WindowScale.h"
#include "engine/ChannelMeasurers.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "engine/OverloadHistory.h"
#include "settings/MessageThreadCall.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace
{
constexpr int firstTimerMs = 2048;   // until the first rebuild
constexpr int rebuiltTimerMs = 1024; // after every rebuild
constexpr int buttonSize = 18;
constexpr int buttonInset = 8;
constexpr int buttonEdgeInset = 2;                 // the least inset, where labels fill the corners
constexpr int buttonFromBottom = 26;               // a button's top above the meter area's bottom edge
constexpr int viewButtonOffset = 15;               // the view switch sits this far right of the options button
constexpr double longestLoudnessSeconds = 86400.0; // one day of programme
constexpr int highestLoudnessEntry = 9;            // meter channels 0..9 feed the loudness measurer

/** The standard a loudness type's measurer names. */
juce::String loudnessStandardName (MeterType type)
{
    switch (type)
    {
    case MeterType::Loudness_EBU:
    case MeterType::Loudness_EBU_SimpleView:
        return "EBU R128";
    case MeterType::Loudness_A85_2009:
        return "A/85:2009";
    case MeterType::Loudness_A85_2013:
        return "A/85:2013";
    case MeterType::Loudness_BS1770_3:
        return "ITU_1770-3:2013";
    case MeterType::Loudness_ARIB_TRB32:
        return "ARIB_TR_B32:2013";
    case MeterType::Loudness_FreeTV_OP59:
        return "FreeTV_OP_59:2013";
    default:
        return {};
    }
}

/** The two ATSC A/85 types, whose scale colours one zone from the lower limit up. */
bool isA85Type (MeterType type)
{
    return type == MeterType::Loudness_A85_2009 || type == MeterType::Loudness_A85_2013;
}

/** A hold time in whole milliseconds, halves to even (a stored -1 s, hold until reset, gives
    -1000). The settings clamp the seconds, so the product fits. */
int32_t holdMilliseconds (double seconds)
{
    return static_cast<int32_t> (std::nearbyint (seconds * 1000.0));
}

/** The ballistics and alarm levels of a record, with the settings' mono gain. */
LevelMeasurerParameters ballisticsOf (const MeterTypeSettings& record, const MeterSettings& settings)
{
    LevelMeasurerParameters parameters;
    parameters.integrationTime = record.integrationTime;
    parameters.integrationReference = record.integrationReference;
    parameters.calibrate = true;
    parameters.adjustBelowPPM1 = record.adjustBelowPPM1;
    parameters.fallbackTime = record.fallbackTime;
    parameters.peakHoldTime = holdMilliseconds (record.peakHoldTime);
    parameters.overHoldTime = holdMilliseconds (record.overHoldTime);
    parameters.secondFallbackTime = 2000;
    parameters.phaseOverLevel = record.phaseOverLevel;
    parameters.phaseOverTime = record.phaseOverTime;
    parameters.monoGainDb = static_cast<float> (settings.monoGainReductionDb);
    parameters.clipDetection = false;
    parameters.clipSampleCount = 4;
    parameters.referenceLevel = static_cast<float> (record.referenceLevel);
    parameters.overLevel = static_cast<float> (record.overLevel);
    return parameters;
}

/** The icon of a view button: the outline of the path stroked 16 units wide in a 100 × 100 box, in
    the three fills of the normal, hovered and pressed button. */
std::unique_ptr<juce::DrawableButton> makeIconButton (const juce::String& name, const juce::Path& shape,
                                                      const juce::String& tooltip)
{
    juce::Path outline;
    juce::PathStrokeType (16.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath (outline, shape);

    const auto drawable = [&outline] (juce::uint32 argb)
    {
        auto d = std::make_unique<juce::DrawablePath>();
        d->setPath (outline);
        d->setFill (juce::Colour (argb));
        return d;
    };
    const auto normal = drawable (0x99d3d3d3);
    const auto over = drawable (0xccffffff);
    const auto down = drawable (0xffffffff);

    auto button = std::make_unique<juce::DrawableButton> (name, juce::DrawableButton::ImageFitted);
    button->setImages (normal.get(), over.get(), down.get());
    button->setTooltip (tooltip);
    button->setAlwaysOnTop (true);
    return button;
}

juce::Path optionsIcon()
{
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 100.0f, 100.0f);
    p.startNewSubPath (50.0f, 20.0f);
    p.lineTo (50.0f, 80.0f);
    p.startNewSubPath (20.0f, 50.0f);
    p.lineTo (80.0f, 50.0f);
    return p;
}

juce::Path viewSwitchIcon()
{
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 100.0f, 100.0f);
    p.addRectangle (20.0f, 20.0f, 60.0f, 60.0f);
    return p;
}
} // namespace

//==============================================================================
OvnComponent::OvnComponent (OvnPlugin& p, MeterSettings& s, OverloadHistory& history,
                            juce::ComponentBoundsConstrainer& constrainer, bool plugInMode)
    : isPlugin (plugInMode), overloadHistory (history), boundsConstrainer (constrainer), settings (s), plugin (p),
      group (p.getMeasurerGroup()), look (OvnLook::getSharedInstance()),
      vBlankTicks (this, [this] { plugin.getMeasurerManager().vBlank(); })
{
    setOpaque (true);
    setInterceptsMouseClicks (false, true);

    optionsButton = makeIconButton ("options", optionsIcon(), "Open Plugin Settings");
    optionsButton->addListener (this);
    addAndMakeVisible (*optionsButton);

    viewSwitchButton = makeIconButton ("view", viewSwitchIcon(), "Switch Bar/Text View");
    viewSwitchButton->addListener (this);
    addAndMakeVisible (*viewSwitchButton);

    plugin.addChangeListener (this);
    plugin.addListener (this);

    // Double clicks on any of the meters' surfaces reach this view (see mouseDoubleClick).
    addMouseListener (this, true);

    startTimer (firstTimerMs);
}

OvnComponent::~OvnComponent()
{
    removeMouseListener (this);
    cancelPendingUpdate();
    plugin.removeListener (this);
    plugin.removeChangeListener (this);
    closePrefsWindow();

    needleMeter.reset();
    barMeter.reset();
    goniometerView.reset();

    internalErrorOverlay.reset();
    processingOverlay.reset();
    notice.reset();
    viewSwitchButton.reset();
    optionsButton.reset();
    removeAllChildren();
}

//==============================================================================
void OvnComponent::updateSettings()
{
    callOnMessageThread ([this] { rebuildMeters(); });
}

void OvnComponent::updateDisplaySettings()
{
    callOnMessageThread (
        [this]
        {
            applyDisplaySettings();
            plugin.publishSettings();
        });
}

juce::String OvnComponent::describeWhatTheMetersAreBuiltFor (bool withLoudnessViewItems) const
{
    // Everything the rebuild reads: the stored settings, the one record flag that is not stored, and
    // the processor's input channels. Left out are the fields that the view and its host write
    // themselves while showing the meters (the remembered size, the goniometer's side, the
    // overlays' switch states), which change nothing that is measured, and those that no meter
    // reads at all: the views' memory of themselves (MeterSettings::isViewMemoryAttribute: the
    // page the preferences showed last, the remembered sizes, the chooser's folder), the peak
    // log's own settings (time code, automatic writing and logged channels) and the application
    // window's place on top. Writing any of these never builds new measurers.
    auto xml = settings.createXml();
    if (xml == nullptr)
        return {};
    juce::StringArray unread{"peakLoggingTimecodeTypeId", "peakLoggingAutoWriteEnabled", "peakLogChans", "alwaysOnTop"};
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        if (MeterSettings::isViewMemoryAttribute (xml->getAttributeName (i)))
            unread.add (xml->getAttributeName (i));
    for (const auto& name : unread)
        xml->removeAttribute (name);
    for (auto* child : xml->getChildIterator())
    {
        child->removeAttribute ("goniometerPlacement");
        child->removeAttribute ("additionalViewFlags");
        if (! withLoudnessViewItems)
            for (const auto* name :
                 {"LoudnessBargraphDisplayItemNo", "LoudnessUnitDisplayItemNo", "LoudnessScaleDisplayItemNo"})
                child->removeAttribute (name);
    }

    return xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) + "\n" +
           (settings.getCurrentMeterTypeSettings().batchProcessing ? "batch" : "live") + "\n" +
           plugin.getInputChannelNames().joinIntoString ("\t");
}

bool OvnComponent::metersShowWhatTheyWereBuiltFor (const juce::String& wanted)
{
    if (wanted.isEmpty())
        return false;
    if (wanted == metersBuiltFor)
        return true;

    // The loudness view's own switches (the bar's value, the unit, the scale's range) write the
    // user's choice into the record as they flip: the view shows it already. When nothing else
    // differs and the view's switch states are those of the record, the meters stay as they are.
    auto* first = group.getMeasurer (0);
    if (first == nullptr ||
        first->getScale().getViewState() != settings.getCurrentMeterTypeSettings().additionalViewFlags ||
        describeWhatTheMetersAreBuiltFor (false) != metersBuiltForApartFromViewItems)
        return false;

    metersBuiltFor = wanted;
    return true;
}

void OvnComponent::rebuildMeters()
{
    // A rebuild for a restore or a new channel layout is not the user's edit: the host is not told.
    std::optional<OvnPlugin::ChangeNotByUser> notTheUsers;
    if (! rebuildIsUsersEdit)
        notTheUsers.emplace (plugin);

    // Showing the view in a window or an editor, closing and opening an editor, a restored state or
    // a layout notice that changes nothing leave the measurers running: a programme's integrated
    // loudness and the held peaks are what a user opens the meter to read.
    const bool hasMeters = needleMeter != nullptr || barMeter != nullptr;
    // A file-processing notice left over from a run that ended without a host goes with the next
    // rebuild.
    const bool noticeWaits = processingOverlay != nullptr && ! settings.getCurrentMeterTypeSettings().batchProcessing;
    if (hasMeters && ! noticeWaits && metersShowWhatTheyWereBuiltFor (describeWhatTheMetersAreBuiltFor()))
    {
        const auto& record = settings.getCurrentMeterTypeSettings();

        // A restored state brings its own overlay switches, not those shown before it.
        if (settingsDirty)
            for (int i = 0; i < group.getNumMeasurers(); ++i)
                if (auto* m = group.getMeasurer (i))
                    m->getScale().setViewState (record.additionalViewFlags);
        settingsDirty = false;

        // A new host (a window, an editor) still takes the size the settings ask for, and the
        // layout follows a setting that only places the views (the goniometer's side).
        if (hostComponent != nullptr)
        {
            updateProcessingOverlay (record);
            layOut();
        }

        // Such a setting is still the user's edit that the host saves (a state unchanged tells the
        // host nothing). On the view's own account there is nothing new to publish.
        if (rebuildIsUsersEdit)
            plugin.publishSettings (true);
        return;
    }

    settingsDirty = false;
    auto& record = settings.getCurrentMeterTypeSettings();

    ensureMeterView (record);
    ensureGoniometerView (record);

    group.meterType = static_cast<int> (settings.currentType);
    installMeasurers (record);

    if (isLoudnessType (settings.currentType) && ! record.batchProcessing)
        applyDisplaySettings();

    group.applyParameters (ballisticsOf (record, settings));
    arrangeNeedleMeter (record);
    arrangeBarMeter (record);

    // Whoever follows the history (the peak log) learns that the meters were rebuilt.
    overloadHistory.sendChangeMessage();

    applyViewFlags (record);
    updateProcessingOverlay (record);
    updateNotice();

    if (hostComponent != nullptr)
        layOut();

    startTimer (rebuiltTimerMs);

    // The rebuild itself may settle a setting (the goniometer's side, for one): what it was built
    // for is read again.
    metersBuiltFor = describeWhatTheMetersAreBuiltFor();
    metersBuiltForApartFromViewItems = describeWhatTheMetersAreBuiltFor (false);

    // The settings as now applied are what a host saves; a change the user made (in the
    // preferences or the context menu) marks the host's session modified.
    plugin.publishSettings (rebuildIsUsersEdit);
}

void OvnComponent::ensureMeterView (const MeterTypeSettings& record)
{
    // A view of the right kind stays.
    const bool wantsNeedles = ! DisplayType::isBargraph (record.displayType);
    if (wantsNeedles && needleMeter == nullptr)
    {
        barMeter.reset();
        needleMeter = std::make_unique<OvnNeedleMeter> (*this);
        needleMeter->setMeasurerGroup (&group);
        needleMeter->setInterceptsMouseClicks (false, true);
        addAndMakeVisible (*needleMeter);
    }
    else if (! wantsNeedles && barMeter == nullptr)
    {
        needleMeter.reset();
        barMeter = std::make_unique<OvnBarMeter> (*this);
        barMeter->setMeasurerGroup (&group);
        barMeter->setInterceptsMouseClicks (false, true);
        barMeter->loadMeterLampImages();
        addAndMakeVisible (*barMeter);
    }
}

void OvnComponent::ensureGoniometerView (const MeterTypeSettings& record)
{
    if (! record.isGoniometerEnabled)
    {
        goniometerView.reset();
        return;
    }

    if (goniometerView == nullptr && group.getGoniometer() != nullptr)
    {
        const int side = record.goniometerPlacement == GoniometerPlacement::below ? getWidth() : getHeight();
        goniometerView = std::make_unique<GoniometerComponent> (*group.getGoniometer(), juce::jmax (1, side));
        addAndMakeVisible (*goniometerView);
    }
    applyGoniometerSettings (record);
}

void OvnComponent::installMeasurers (const MeterTypeSettings& record)
{
    juce::OwnedArray<LevelMeasurer> measurers;
    if (isLoudnessType (settings.currentType))
        measurers.add (makeLoudnessMeasurer (record));
    else if (DisplayType::isMultiChannel (record.displayType))
        addChannelMeasurers (record, measurers);
    else
        addStereoMeasurers (record, measurers);

    juce::Array<LevelMeasurer*> newSet;
    newSet.addArray (measurers.begin(), measurers.size());

    // The group takes the set only once every measurer has its scale; until then it stays ours.
    createLevelMeasurerScales (group, newSet);
    measurers.clearQuick (false);
}

void OvnComponent::addStereoMeasurers (const MeterTypeSettings& record, juce::OwnedArray<LevelMeasurer>& out)
{
    createLevelMeasurers (MeasurerSet::forDisplayType (record.displayType), settings.chan1, settings.chan2, out);
    if (auto* goniometer = group.getGoniometer())
    {
        goniometer->leftChannel = settings.chan1;
        goniometer->rightChannel = settings.chan2;
    }
}

void OvnComponent::addChannelMeasurers (const MeterTypeSettings& record, juce::OwnedArray<LevelMeasurer>& out)
{
    for (const auto* entry : settings.channelDisplays)
    {
        if (entry == nullptr || entry->channelNum < 0)
            continue;
        auto* m = out.add (std::make_unique<SingleChannelLevelMeasurer> (entry->label, entry->channelNum));
        m->barColour = entry->barCol;
        m->midColour = entry->midCol;
        m->peakColour = entry->peakCol;
        m->needleColour = entry->needleCol;
    }

    if (! settings.showPhase && ! record.isGoniometerEnabled)
        return;

    // The phase pair names positions in the new list; they lead to device channels.
    const auto channelAt = [&out] (int position)
    {
        if (position < 0 || position >= out.size())
            return -1;
        const auto* single = dynamic_cast<const SingleChannelLevelMeasurer*> (out[position]);
        return single != nullptr ? single->getChannel() : -1;
    };
    const int channelA = channelAt (settings.phaseChan1);
    const int channelB = channelAt (settings.phaseChan2);

    if (settings.showPhase)
        out.add (std::make_unique<PhaseMeasurer> (channelA, channelB));

    if (auto* goniometer = group.getGoniometer(); goniometer != nullptr && record.isGoniometerEnabled)
    {
        goniometer->leftChannel = channelA;
        goniometer->rightChannel = channelB;
    }
}

std::unique_ptr<LevelMeasurer> OvnComponent::makeLoudnessMeasurer (const MeterTypeSettings& record)
{
    // One more than the highest routed meter channel 1..9 (channel 0 is always counted).
    int numChannels = 1;
    for (int i = 1; i <= highestLoudnessEntry && i < settings.channelDisplays.size(); ++i)
        if (const auto* entry = settings.channelDisplays[i]; entry != nullptr && entry->channelNum >= 0)
            numChannels = i + 1;

    return std::make_unique<LoudnessLevelMeasurer> (loudnessStandardName (settings.currentType), numChannels,
                                                    record.enableSpeechGatedLoudness, &settings,
                                                    longestLoudnessSeconds);
}

void OvnComponent::arrangeNeedleMeter (const MeterTypeSettings& record)
{
    if (needleMeter == nullptr)
        return;

    const bool paired = DisplayType::hasTwoNeedlesPerDisplay (record.displayType);
    needleMeter->setPairedNeedles (paired);
    needleMeter->setShowPeakNeedles (settings.showPeaks);
    const int arrangement = (! DisplayType::isMultiChannel (record.displayType) || record.isBlock)
                                ? NeedleArrangement::block
                            : record.isVertical ? NeedleArrangement::column
                                                : NeedleArrangement::row;
    needleMeter->setLayoutMode (arrangement);

    if (needleMeter->getMeasurerGroup() != nullptr)
    {
        const int numMeasurers = group.getNumMeasurers();
        const int displays = paired ? (numMeasurers + 1) / 2 : numMeasurers;
        if (arrangement == NeedleArrangement::block && displays >= 3)
            needleMeter->setGridSize (2, (displays + 1) / 2);
        else if (arrangement == NeedleArrangement::column)
            needleMeter->setGridSize (displays, 1);
        else
            needleMeter->setGridSize (1, displays);
    }
    needleMeter->createNeedleComponents();
}

void OvnComponent::arrangeBarMeter (const MeterTypeSettings& record)
{
    if (barMeter == nullptr)
        return;

    // One rebuild of the bars for the orientation, the layout and the new measurers together.
    barMeter->setVertical (record.isVertical);
    barMeter->setBarLayoutMode (BarLayout::forView (DisplayType::isMultiChannel (record.displayType),
                                                    settings.showPhase, settings.currentType));
    barMeter->createBarComponents();
}

void OvnComponent::applyViewFlags (const MeterTypeSettings& record)
{
    // A single measurer keeps the switch states its scale already has and adds the stored ones.
    const int numMeasurers = group.getNumMeasurers();
    if (numMeasurers == 1)
    {
        auto& scale = group.getMeasurer (0)->getScale();
        scale.setViewState (scale.getViewState() | record.additionalViewFlags);
        return;
    }

    for (int i = 0; i < numMeasurers; ++i)
        if (auto* m = group.getMeasurer (i))
            m->getScale().setViewState (record.additionalViewFlags);
}

juce::String OvnComponent::getNoticeText() const
{
    juce::StringArray paragraphs;
    if (const auto deviceNotice = plugin.getAudioDeviceNotice(); deviceNotice.isNotEmpty())
        paragraphs.add (deviceNotice);

    // A loudness measurement that could not be configured measures nothing: its reason replaces
    // the values, which would all read minus infinity.
    if (const auto* loudness = dynamic_cast<const LoudnessLevelMeasurer*> (group.getMeasurer (0));
        loudness != nullptr && loudness->hasConfigurationFailed())
    {
        // The library's own text names its classes and addresses; the one failure a user causes,
        // speech gating with no speech channel, is told in the user's words.
        const auto error = loudness->getConfigurationError();
        const auto reason = error.contains ("speechChannelMask")
                                ? juce::String ("Speech gating needs at least one routed channel that is weighted "
                                                "neither as surround nor as LFE (channel weights, Type page).")
                                : error;
        paragraphs.add ("The loudness measurement cannot start.\n" + reason);
    }

    return paragraphs.joinIntoString ("\n");
}

void OvnComponent::updateNotice()
{
    const auto text = getNoticeText();
    if (text.isEmpty())
    {
        notice.reset();
        return;
    }

    if (notice == nullptr)
    {
        notice = std::make_unique<MeterNotice>();
        notice->setComponentID (MeterNotice::componentId);
        notice->setAlwaysOnTop (true);
        notice->setBounds (getLocalBounds());
        addAndMakeVisible (*notice);

        // The view's buttons stay usable above it; the covering notices stay above everything.
        for (auto* above : std::initializer_list<juce::Component*>{optionsButton.get(), viewSwitchButton.get(),
                                                                   processingOverlay.get(), internalErrorOverlay.get()})
            if (above != nullptr)
                above->toFront (false);
    }
    notice->setText (text);
}

void OvnComponent::updateProcessingOverlay (const MeterTypeSettings& record)
{
    if (record.batchProcessing)
    {
        if (processingOverlay == nullptr)
        {
            processingOverlay = std::make_unique<ProcessingOverlay> (record.isVertical);
            processingOverlay->setComponentID (ProcessingOverlay::componentId);
            processingOverlay->setAlwaysOnTop (true);
            addAndMakeVisible (*processingOverlay);
        }
        return;
    }

    // The run is over: the window takes the size of the settings again, then the meters show.
    // Without a host there is no window to size, and the overlay waits for the next rebuild.
    if (hostComponent == nullptr)
        return;

    computePreferredSize (settings, *hostComponent, boundsConstrainer, group);
    processingOverlay.reset();
}

void OvnComponent::applyGoniometerSettings (const MeterTypeSettings& record)
{
    if (goniometerView == nullptr)
        return;
    goniometerView->setRenderMethod (record.goniometerRenderMethod);
    goniometerView->setDecay (record.goniometerDecay);
    goniometerView->setBrightness (record.goniometerBrightness);
}

void OvnComponent::applyDisplaySettings()
{
    auto* first = group.getMeasurer (0);
    if (first == nullptr)
        return;

    const auto& record = settings.getCurrentMeterTypeSettings();
    const float f = record.LoudnessScaleDisplayItemNo == LoudnessItem::wideScale ? 0.5f : 1.0f;
    auto& scale = first->getScale();
    scale.setMidZoneLevel (f * record.RangeLowerLimitValue);
    scale.setPeakZoneLevel (f * record.RangeUpperLimitValue);
    scale.setIntegrationSwitchEnabled (record.enableIntegrationSwitch);
    scale.setUnitSwitchEnabled (record.enableUnitSwitch);

    if (record.isGoniometerEnabled)
        applyGoniometerSettings (record);

    if (! isLoudnessType (settings.currentType))
        return;

    const int entry = settings.currentType == MeterType::Loudness_EBU_SimpleView ? 1 : 0;
    if (const auto* colours = settings.loudnessColours[entry])
    {
        first->barColour = colours->barCol;
        // The A/85 scale's one zone runs from the lower limit up, in the scale's own yellow. The
        // segment colours' middle colour is by default the bar's own colour (it keeps the permitted
        // range of the other loudness scales plain, their zone above it takes the peak colour) and
        // would hide that zone: under A/85 the scale's colour stays.
        first->midColour = isA85Type (settings.currentType) ? 0u : colours->midCol.get();
        first->peakColour = colours->peakCol;
        first->needleColour = colours->needleCol;
    }

    if (barMeter != nullptr)
        barMeter->createBarComponents();
}

//==============================================================================
void OvnComponent::openPreferences()
{
    PreferencesOpener::open (*this);
}

bool OvnComponent::canOpenPreferences()
{
    return PreferencesOpener::isInstalled();
}

void OvnComponent::setPrefsWindow (std::unique_ptr<juce::DialogWindow> window)
{
    prefsWindow = std::move (window);
    updateTooltipWindow();
}

void OvnComponent::closePrefsWindow()
{
    if (prefsWindow == nullptr)
        return;
    // Only a place the dialog had on the screen: before its window is shown, what the framework
    // takes for its position may be a state the server held before a window manager carried out
    // the program's requests (0, 0 at first), which the user never saw.
    // Kept in the desktop's pixels: a plug-in's dialog has pixels of its own at the host's scale,
    // which may have changed by the next opening.
    if (isOnScreen (*prefsWindow))
        lastPrefsWindowPosition =
            WindowScale::toDesktopPixels (prefsWindow->getBounds(), WindowScale::relativeScaleOf (*prefsWindow))
                .getPosition();
    prefsWindow.reset();
    updateTooltipWindow();
}

void OvnComponent::mouseEnter (const juce::MouseEvent&)
{
    updateTooltipWindow();
}

void OvnComponent::mouseExit (const juce::MouseEvent&)
{
    // Moving between the view's own children is an exit and an enter: the pointer has already
    // moved on when the exit arrives, so the test below sees where it went.
    updateTooltipWindow();
}

void OvnComponent::updateTooltipWindow()
{
    const bool wanted = prefsWindow != nullptr || isMouseOver (true);
    if (wanted && ! tooltipWindow.has_value())
        tooltipWindow.emplace();
    else if (! wanted)
        tooltipWindow.reset();
}

void OvnComponent::showContextMenu()
{
    showMeterContextMenu (*this);
}

//==============================================================================
void OvnComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void OvnComponent::resized()
{
    // The host sizes the view (opening the editor, resizing its window): the sizes remembered
    // here reach the host's saves, but are not told to it as the user's edit.
    const OvnPlugin::ChangeNotByUser notTheUsers (plugin);

    layOut();

    if (hostComponent != nullptr)
        rememberSize();
}

void OvnComponent::layOut()
{
    auto& record = settings.getCurrentMeterTypeSettings();
    const int w = getWidth(), h = getHeight();

    // The goniometer goes below a tall view and beside a wide one.
    if (record.isGoniometerEnabled)
    {
        if (record.goniometerPlacement == GoniometerPlacement::below)
        {
            if (h < w)
                record.goniometerPlacement = GoniometerPlacement::right;
        }
        else if (w < h)
        {
            record.goniometerPlacement = GoniometerPlacement::below;
        }
    }

    placeMeterViews (record);
}

void OvnComponent::placeMeterViews (const MeterTypeSettings& record)
{
    const int w = getWidth(), h = getHeight();
    const bool below = record.goniometerPlacement == GoniometerPlacement::below;
    viewSwitchButton->setVisible (false);

    auto meterArea = getLocalBounds();
    juce::Rectangle<int> square;
    if (record.isGoniometerEnabled)
    {
        meterArea = below ? juce::Rectangle<int> (0, 0, w, h - w) : juce::Rectangle<int> (0, 0, w - h, h);
        square = below ? juce::Rectangle<int> (0, h - w, w, w) : juce::Rectangle<int> (w - h, 0, h, h);
    }

    if (goniometerView != nullptr)
        goniometerView->setBounds (square);

    if (notice != nullptr)
        notice->setBounds (getLocalBounds());

    if (needleMeter != nullptr)
    {
        needleMeter->setBounds (meterArea);
        optionsButton->setBounds (placeNeedleButton());
    }
    else if (barMeter != nullptr)
    {
        // The buttons' places follow from the meter area alone; the meter keeps its names clear
        // of them.
        placeBarButtons (meterArea, record);
        juce::Rectangle<int> buttons;
        for (auto* button : {optionsButton.get(), viewSwitchButton.get()})
            if (button->isVisible())
                buttons = buttons.isEmpty() ? button->getBounds() : buttons.getUnion (button->getBounds());
        barMeter->setKeptClearArea (buttons - meterArea.getPosition());
        barMeter->setBounds (meterArea);
    }
}

juce::Rectangle<int> OvnComponent::placeNeedleButton() const
{
    // What the button must not cover: every face's scale (its ticks and labels) and cell label,
    // and the lamps.
    std::vector<juce::Rectangle<float>> taken;
    std::vector<juce::Line<float>> ticks;
    for (int i = 0; auto* holder = needleMeter->getNeedleHolder (i); ++i)
    {
        for (const auto& label : holder->placeLabels())
            taken.push_back (getLocalArea (holder, label.area));
        if (const auto name = holder->placeName(); name.text.isNotEmpty())
            taken.push_back (getLocalArea (holder, name.area));
        for (const auto& tick : holder->placeTicks())
            ticks.push_back (
                {getLocalPoint (holder, tick.line.getStart()), getLocalPoint (holder, tick.line.getEnd())});
    }
    for (int i = 0; auto* lamp = needleMeter->getOverloadLight (i); ++i)
        taken.push_back (getLocalArea (needleMeter.get(), lamp->getBounds()).toFloat());

    const auto cellArea = [this] (int cell) { return needleMeter->getCellBounds (cell) + needleMeter->getPosition(); };
    const auto topLeftOf = [] (juce::Rectangle<int> cell, int inset)
    { return juce::Rectangle<int> (cell.getX() + inset, cell.getY() + inset, buttonSize, buttonSize); };
    const auto bottomLeftOf = [] (juce::Rectangle<int> cell, int inset) {
        return juce::Rectangle<int> (cell.getX() + inset, cell.getBottom() - inset - buttonSize, buttonSize,
                                     buttonSize);
    };

    // The first display's top left corner; where a label reaches it (a small display), its bottom
    // left corner; where labels reach that too (a display hardly higher than the button), a cell of
    // the grid that shows no meter, then the corners of the other displays (a phase meter's scale
    // has few labels), the first display's bottom left corner at its very edge, below the scale's
    // end (the needle at rest passes under the button there), or the meter's own bottom left
    // corner, over the displays' frames (a column of displays hardly higher than the button).
    const auto first = cellArea (0);
    std::vector<juce::Rectangle<int>> places{topLeftOf (first, buttonInset), bottomLeftOf (first, buttonInset)};
    const int rows = juce::jmax (1, needleMeter->getGridRows()),
              columns = juce::jmax (1, needleMeter->getGridColumns());
    const int holders = needleMeter->getNumNeedleHolders();
    const int usedCells = holders == 0 ? 1 : needleMeter->getCellIndexForHolder (holders - 1) + 1;
    for (int cell = usedCells; cell < rows * columns; ++cell)
        places.push_back (topLeftOf (cellArea (cell), buttonInset));
    for (int cell = 1; cell < usedCells; ++cell)
        for (const auto& corner :
             {topLeftOf (cellArea (cell), buttonInset), bottomLeftOf (cellArea (cell), buttonInset)})
            places.push_back (corner);
    places.push_back (bottomLeftOf (first, buttonEdgeInset));
    places.push_back (bottomLeftOf (needleMeter->getBounds(), 0));

    // A label keeps a little room from the button's edge, so that the two do not read as one, and
    // so does a tick where there is room; where there is none, the first place that only touches a
    // tick, then the first that covers no text.
    constexpr float clearance = 2.0f;
    for (const float tickClearance : {clearance, 0.0f, -1.0f})
        for (const auto& place : places)
        {
            const auto kept = place.toFloat().expanded (clearance);
            const auto keptFromTicks = place.toFloat().expanded (tickClearance);
            if (needleMeter->getBounds().contains (place) &&
                std::none_of (taken.begin(), taken.end(),
                              [&kept] (const auto& area) { return area.intersects (kept); }) &&
                (tickClearance < 0.0f ||
                 std::none_of (ticks.begin(), ticks.end(),
                               [&keptFromTicks] (const auto& line) { return keptFromTicks.intersects (line); })))
                return place;
        }
    return places.front();
}

void OvnComponent::placeBarButtons (juce::Rectangle<int> meterArea, const MeterTypeSettings& record)
{
    const auto type = settings.currentType;
    const int W = meterArea.getWidth(), H = meterArea.getHeight();
    const int n = group.getNumMeasurers();
    const int layout = barMeter->getBarLayoutMode();
    const bool ownsLayoutRow = layout == BarLayout::multiChannelRow || layout == BarLayout::pairsOuterScales ||
                               layout == BarLayout::multiChannelPhase;

    viewSwitchButton->setVisible (isLoudnessType (type) && type != MeterType::Loudness_EBU_SimpleView &&
                                  ! record.isVertical);

    int x = buttonInset, y = buttonInset;
    if (! record.isVertical)
    {
        if (type == MeterType::TruePeak_ITU || isLoudnessType (type)) // read-outs fill the top
            y = H - buttonFromBottom;
        else if (ownsLayoutRow)
            y = buttonInset;
        else
            y = n > 1 ? (H - buttonSize) / 2 : buttonInset;
    }
    else
    {
        y = H - buttonFromBottom;
        x = ownsLayoutRow ? buttonInset : (n > 1 ? (W - buttonSize) / 2 : buttonInset);
    }

    optionsButton->setBounds (meterArea.getX() + x, meterArea.getY() + y, buttonSize, buttonSize);
    viewSwitchButton->setBounds (meterArea.getX() + x + viewButtonOffset, meterArea.getY() + y, buttonSize, buttonSize);
}

void OvnComponent::rememberSize()
{
    // The view's own size: it fills its host, except in a window that was given a size off the
    // meters' aspect ratio, which keeps the meters at their shape and must not remember its own.
    // The size the settings gave the host themselves is not remembered (rememberHostSize).
    if (needleMeter != nullptr || barMeter != nullptr)
        rememberHostSize (settings, {getWidth(), getHeight()}, group.getNumMeasurers());
}

void OvnComponent::moved()
{
    if (hostComponent == nullptr)
        return;

    // Only while the host lies whole on its display: a window dragged partly off it keeps the
    // limits it had until the move ends and it is put whole on the display again.
    const auto hostBounds = hostComponent->getScreenBounds();
    if (displayAreaFor (hostBounds).contains (hostBounds))
        limitSizeToDisplay (settings, *hostComponent, boundsConstrainer);
}

void OvnComponent::parentHierarchyChanged()
{
    if (getParentComponent() != nullptr)
        pluginChannelLayoutChanged();
}

//==============================================================================
void OvnComponent::timerCallback()
{
    // The loudness measurement may fail after the rebuild (its speech-gated meter, at run time).
    updateNotice();

    if (! plugin.hasProcessingFailed())
        return;

    stopTimer();

    // One notice, however often a rebuild restarts the timer afterwards.
    if (internalErrorOverlay != nullptr)
        return;

    internalErrorOverlay = std::make_unique<InternalErrorOverlay> (juce::JUCEApplicationBase::isStandaloneApp());
    internalErrorOverlay->setComponentID (InternalErrorOverlay::componentId);
    internalErrorOverlay->setAlwaysOnTop (true);
    addAndMakeVisible (*internalErrorOverlay);
}

void OvnComponent::buttonClicked (juce::Button* button)
{
    if (button != viewSwitchButton.get())
    {
        openPreferences();
        return;
    }

    // The loudness bars' text view: the big read-out (overlay 1) and the round border (overlay 3)
    // take turns.
    auto* first = group.getMeasurer (0);
    if (first == nullptr)
        return;

    const auto overlays = first->getScale().getOverlays();
    for (const int index : {1, 3})
        if (auto* overlay = overlays[index])
            overlay->setVisible (! overlay->isVisible());
}

void OvnComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &plugin && settingsDirty)
    {
        const juce::ScopedValueSetter<bool> ownAccount (rebuildIsUsersEdit, false);
        updateSettings();
    }
}

void OvnComponent::pluginChannelLayoutChanged()
{
    // A host may change the buses on another thread: the view follows on the message thread.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        triggerAsyncUpdate();
        return;
    }

    cancelPendingUpdate();
    inputChannelNames = plugin.getInputChannelNames();
    {
        const juce::ScopedValueSetter<bool> ownAccount (rebuildIsUsersEdit, false);
        updateSettings();
    }
    sendChangeMessage();
}

void OvnComponent::pluginAudioDeviceNoticeChanged()
{
    updateNotice();
    sendChangeMessage(); // the audio page shows the notice too
}

void OvnComponent::handleAsyncUpdate()
{
    pluginChannelLayoutChanged();
}

void OvnComponent::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu() || event.originalComponent == nullptr)
        return;

    // A double click on a button (the view's own buttons, the loudness start/reset controls) is two
    // clicks of that button, nothing more.
    for (auto* c = event.originalComponent; c != nullptr && c != this; c = c->getParentComponent())
        if (dynamic_cast<juce::Button*> (c) != nullptr)
            return;

    openPreferences();
}
