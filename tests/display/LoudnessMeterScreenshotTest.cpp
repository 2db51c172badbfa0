// Screenshots of the loudness and true-peak scales' overlays at 1x and 2x. There is no bar meter
// view yet: a small host stands in for it, laying the overlays out as the bar meter does (in list
// order, each from the area still free, the last one in the bottom or left quarter) and drawing a
// plain bar with the scale's zone colours and marks on a plain background. Writes
// loudness-meters-1x.png and loudness-meters-2x.png to the screenshot folder, and
// loudness-dialogue-incomplete-1x.png and -2x.png: the dialogue read-outs of a dialogue measurement
// that lost audio.

#include "LoudnessFixtures.h"
#include "display/BigTextOverlay.h"
#include "display/GroupTickRelay.h"
#include "display/LevelMeasurerScales.h"
#include "display/LoudnessScales.h"
#include "display/LoudnessValueDisplays.h"
#include "display/OverlayOwnerMeter.h"
#include "display/OvnLook.h"
#include "engine/ChannelMeasurers.h"
#include "support/NeedsDisplay.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace loudnessmeterscreenshottest
{

using namespace displaytest;

namespace
{
const juce::Colour background (0xff303030);

/** Stands in for the bar meter: overlays of the first measurer's scale, one bar per measurer. */
class HostMeter : public juce::Component, public OverlayOwnerMeter
{
public:
    HostMeter (LevelMeasurerGroup& g, bool vertical, int width, int height) : group (g), isUpright (vertical)
    {
        setOpaque (true);
        // Added in list order, the second (the big text) brought to the front once more.
        const auto overlays = group.getMeasurer (0)->getScale().getOverlays();
        for (auto* overlay : overlays)
            if (overlay != nullptr)
                addChildComponent (overlay);
        if (overlays.size() > 1 && overlays[1] != nullptr)
            overlays[1]->toFront (false);
        setSize (width, height);
    }

    ~HostMeter() override { removeAllChildren(); }

    bool isVerticalMeter() const override { return isUpright; }

    void resized() override
    {
        const auto inner = getLocalBounds().reduced (margin);
        auto r = inner;
        auto overlays = group.getMeasurer (0)->getScale().getOverlays();
        const int n = overlays.size();
        int stackEdge = isUpright ? r.getY() : r.getRight(); // where the stacked overlays end
        LevelMeasurerScale::Overlay* last = nullptr;

        for (int i = 0; i < n; ++i)
        {
            auto* overlay = overlays[i];
            if (i == n - 1)
            {
                // The last overlay goes into the bottom (upright) or left (lying) quarter.
                stackEdge = isUpright ? r.getY() : r.getRight();
                last = overlay;
                if (isUpright)
                    r = r.withTrimmedTop (r.getHeight() - juce::jmin (r.getHeight(), r.getHeight() / 4));
                else
                    r.setWidth (juce::jmin (r.getWidth(), r.getWidth() / 4));
            }
            if (overlay == nullptr)
                continue;
            const int used = overlay->updateBounds (*this, r);
            if (isUpright)
                r.removeFromTop (juce::jmin (r.getHeight(), used));
            else
                r.setWidth (r.getWidth() < used ? 0 : r.getWidth() - used);
        }

        const bool lastShown = last != nullptr && last->isVisible();
        if (isUpright)
        {
            const int top = stackEdge + 6;
            const int bottom = lastShown ? last->getY() - 6 : inner.getBottom();
            barArea = {inner.getX() + markWidth, top, inner.getWidth() - markWidth, bottom - top};
        }
        else
        {
            const int left = lastShown ? last->getRight() + 6 : inner.getX();
            barArea = {left, inner.getY(), stackEdge - 6 - left, inner.getHeight() - markWidth / 2};
        }
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (background);
        auto& scale = group.getMeasurer (0)->getScale();
        const auto p = group.getMeasurer (0)->getParameters();
        const int n = group.getNumMeasurers();

        for (int i = 0; i < n; ++i)
        {
            auto* m = group.getMeasurer (i);
            const auto bar = barFor (i, n);
            g.setColour (juce::Colours::black);
            g.fillRect (bar);
            const float position = juce::jlimit (0.0f, 1.0f, scale.levelToPosition (p, (float)m->level.get()));
            paintZone (g, bar, 0.0f, juce::jmin (position, scale.getMidZoneStart()), scale.getBarColour (*m));
            paintZone (g, bar, scale.getMidZoneStart(), juce::jmin (position, scale.getPeakZoneStart()),
                       scale.getMidZoneColour (*m));
            paintZone (g, bar, scale.getPeakZoneStart(), position, scale.getPeakZoneColour (*m));
        }

        g.setFont (11.0f);
        for (int i = 0; i < scale.getNumMarks (true); ++i)
        {
            juce::String label;
            float size = 0.0f;
            bool emphasised = false;
            const float position = scale.getMark (i, true, label, size, emphasised);
            if (position < 0.0f || position > 1.0f || size <= 0.0f)
                continue;
            g.setColour (juce::Colour (0xffdddddd));
            if (isUpright)
            {
                const int y = barArea.getBottom() - juce::roundToInt (position * (float)barArea.getHeight());
                g.fillRect (barArea.getX() - juce::roundToInt (6 * size), y, juce::roundToInt (6 * size), 1);
                g.drawText (label, barArea.getX() - markWidth, y - 6, markWidth - 8, 12, juce::Justification::right);
            }
            else
            {
                const int x = barArea.getX() + juce::roundToInt (position * (float)barArea.getWidth());
                g.fillRect (x, barArea.getBottom(), 1, juce::roundToInt (5 * size));
                g.drawText (label, x - 20, barArea.getBottom() + 5, 40, 12, juce::Justification::centred);
            }
        }
        g.setColour (juce::Colour (0xff969696));
        g.drawText (scale.getSecondaryValueText(), getLocalBounds().removeFromBottom (margin + 2),
                    juce::Justification::centred);
    }

    juce::Rectangle<int> barFor (int index, int count) const
    {
        if (isUpright)
        {
            const int w = barArea.getWidth() / count;
            return {barArea.getX() + index * w + 2, barArea.getY(), w - 4, barArea.getHeight()};
        }
        const int h = barArea.getHeight() / count;
        return {barArea.getX(), barArea.getY() + index * h + 2, barArea.getWidth(), h - 4};
    }

    /** The lowest bottom edge of the visible overlays. */
    int getBlockOverlaysBottom() const
    {
        int bottom = 0;
        for (auto* child : getChildren())
            if (child->isVisible())
                bottom = juce::jmax (bottom, child->getBottom());
        return bottom;
    }

    juce::Rectangle<int> barArea;
    static constexpr int margin = 10, markWidth = 34;

private:
    void paintZone (juce::Graphics& g, juce::Rectangle<int> bar, float from, float to, juce::Colour colour) const
    {
        if (to <= from)
            return;
        g.setColour (colour);
        if (isUpright)
        {
            const int y0 = bar.getBottom() - juce::roundToInt (to * (float)bar.getHeight());
            const int y1 = bar.getBottom() - juce::roundToInt (from * (float)bar.getHeight());
            g.fillRect (bar.getX(), y0, bar.getWidth(), y1 - y0);
        }
        else
        {
            const int x0 = bar.getX() + juce::roundToInt (from * (float)bar.getWidth());
            const int x1 = bar.getX() + juce::roundToInt (to * (float)bar.getWidth());
            g.fillRect (x0, bar.getY(), x1 - x0, bar.getHeight());
        }
    }

    LevelMeasurerGroup& group;
    const bool isUpright;
};

/** Gives the overlays one tick of their group (read-outs refresh, controls follow the running
    state): no group ticks in a test. */
void refreshReadOuts (juce::Component& c)
{
    GroupTickFollower::tellTree (c, 1000);
}

struct LoudnessMeter
{
    LoudnessMeter (MeterType type, float reference, float over, double toneDbfs, int viewState, bool vertical, int w,
                   int h, bool speechGating = false)
        : settings (makeSettings (type))
    {
        group.setSampleRate (rate);
        group.meterType = static_cast<int> (type);
        juce::Array<LevelMeasurer*> list{makeMeasurer (settings.get(), reference, over, speechGating).release()};
        createLevelMeasurerScales (group, list);
        host = std::make_unique<HostMeter> (group, vertical, w, h);
        group.getMeasurer (0)->getScale().setViewState (viewState);
        host->resized();
        feedStereoTone (*group.getMeasurer (0), toneDbfs, 10.0);
    }

    std::unique_ptr<MeterSettings> settings;
    LevelMeasurerGroup group;
    std::unique_ptr<HostMeter> host;
};
} // namespace

TEST (LoudnessMeterScreenshot, EbuA85AndTruePeakMetersAt1xAnd2x)
{
    SKIP_WITHOUT_DISPLAY();

    const auto look = OvnLook::getSharedInstance();

    // EBU R 128 upright, fed -23 LUFS: the bar ends at the target, 18.5/28 up the scale.
    LoudnessMeter ebu (MeterType::Loudness_EBU, -23.0f, -1.0f, -23.0, 0, true, 140, 700);
    // EBU R 128 lying with the big text, absolute units; stopped, so the frames give their verdict.
    LoudnessMeter ebuBig (MeterType::Loudness_EBU, -23.0f, -1.0f, -23.0, 8 + 1, false, 720, 140);
    ebuBig.group.getMeasurer (0)->setMeasuring (false);
    // ATSC A/85 (2013) upright, fed -24 LKFS, with speech gating: the programme read-out shows the
    // dialogue loudness with the speech share beside its unit.
    LoudnessMeter atsc (MeterType::Loudness_A85_2013, -24.0f, -2.0f, -24.0, 0, true, 140, 700, true);
    auto* dialogue =
        dynamic_cast<LevelMeasurerScale_Loudness_Base&> (atsc.group.getMeasurer (0)->getScale()).getProgrammeDisplay();
    ASSERT_NE (dialogue, nullptr);
    dialogue->nameSwitched();
    EXPECT_EQ (dialogue->getNameText(), "Dialog IL");
    EXPECT_TRUE (dialogue->getSpeechShareLabel().isVisible());

    // True peak, stereo: left -3 dBTP, right -6 dBTP.
    LevelMeasurerGroup truePeakGroup;
    truePeakGroup.setSampleRate (rate);
    truePeakGroup.meterType = 5;
    LevelMeasurerParameters p;
    p.calibrate = false;
    p.integrationTime = 0;
    p.fallbackTime = 1000;
    p.referenceLevel = 0.0f;
    p.overLevel = 0.0f;
    truePeakGroup.applyParameters (p);
    juce::Array<LevelMeasurer*> pair;
    createLevelMeasurers (0, 0, 1, pair);
    for (auto* m : pair)
        m->setParameters (p);
    createLevelMeasurerScales (truePeakGroup, pair);
    {
        const int n = 4800;
        juce::AudioBuffer<float> block (2, n);
        const auto left = testsupport::sine (997.0, rate, testsupport::dbToGain (-3.0), n);
        const auto right = testsupport::sine (997.0, rate, testsupport::dbToGain (-6.0), n);
        block.copyFrom (0, 0, left.data(), n);
        block.copyFrom (1, 0, right.data(), n);
        for (int i = 0; i < 10; ++i)
        {
            LevelMeasurerGroup::ProcessScope scope (truePeakGroup);
            truePeakGroup.processMeasurers (block, 0, n, 1000);
        }
    }
    HostMeter truePeak (truePeakGroup, true, 140, 700);
    truePeak.resized();

    for (auto* host : {ebu.host.get(), ebuBig.host.get(), atsc.host.get(), &truePeak})
        refreshReadOuts (*host);

    // The bar shows the level it was fed.
    {
        auto& scale = ebu.group.getMeasurer (0)->getScale();
        const auto bar = ebu.host->barFor (0, 1);
        const auto image = ebu.host->createComponentSnapshot (ebu.host->getLocalBounds(), true, 1.0f);
        const int top = bar.getBottom() - juce::roundToInt (18.5f / 28.0f * (float)bar.getHeight());
        EXPECT_NEAR (scale.levelToPosition (ebu.group.getMeasurer (0)->getParameters(),
                                            (float)ebu.group.getMeasurer (0)->level.get()),
                     18.5f / 28.0f, 0.01f);
        EXPECT_EQ (image.getPixelAt (bar.getCentreX(), top + 3), juce::Colour (0xff8ecaca));
        EXPECT_EQ (image.getPixelAt (bar.getCentreX(), top - 4), juce::Colours::black);
    }

    const int gap = 16;
    const int width = gap + 3 * (140 + gap) + 0;
    const int sheetWidth = juce::jmax (width, gap + 720 + gap);
    const int sheetHeight = gap + 700 + gap + 140 + gap;

    for (const auto scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE (scale);
        juce::Image sheet (juce::Image::ARGB, juce::roundToInt ((float)sheetWidth * scale),
                           juce::roundToInt ((float)sheetHeight * scale), true);
        {
            juce::Graphics g (sheet);
            g.fillAll (juce::Colour (0xff3a3a3a));
            int x = gap;
            for (auto* host : {ebu.host.get(), atsc.host.get(), &truePeak})
            {
                g.drawImageAt (host->createComponentSnapshot (host->getLocalBounds(), true, scale),
                               juce::roundToInt ((float)x * scale), juce::roundToInt ((float)gap * scale));
                x += host->getWidth() + gap;
            }
            g.drawImageAt (ebuBig.host->createComponentSnapshot (ebuBig.host->getLocalBounds(), true, scale),
                           juce::roundToInt ((float)gap * scale), juce::roundToInt ((float)(gap + 700 + gap) * scale));
        }
        writeScreenshot (sheet, scale > 1.0f ? "loudness-meters-2x.png" : "loudness-meters-1x.png");
    }
}

TEST (LoudnessMeterScreenshot, IncompleteDialogueReadOutsAt1xAnd2x)
{
    SKIP_WITHOUT_DISPLAY();

    const auto look = OvnLook::getSharedInstance();

    // ATSC A/85 (2013) upright and EBU R 128 lying with the big text, both with speech gating, fed
    // recorded speech; then each dialogue measurement loses audio.
    LoudnessMeter atsc (MeterType::Loudness_A85_2013, -24.0f, -2.0f, -24.0, 0, true, 140, 700, true);
    LoudnessMeter ebuBig (MeterType::Loudness_EBU, -23.0f, -1.0f, -23.0, 8 + 1, false, 720, 140, true);
    for (auto* meter : {&atsc, &ebuBig})
    {
        auto& measurer = dynamic_cast<LoudnessLevelMeasurer&> (*meter->group.getMeasurer (0));
        ASSERT_TRUE (feedStereoSpeech (measurer, 0.5f));
        overflowDialogueBacklog (measurer);
        ASSERT_TRUE (measurer.isDialogueMeasurementIncomplete());
    }

    auto& atscScale = dynamic_cast<LevelMeasurerScale_Loudness_Base&> (atsc.group.getMeasurer (0)->getScale());
    atscScale.getProgrammeDisplay()->nameSwitched();
    EXPECT_EQ (atscScale.getProgrammeDisplay()->getNameText(), "Dialog IL");
    auto& ebuScale = dynamic_cast<LevelMeasurerScale_Loudness_Base&> (ebuBig.group.getMeasurer (0)->getScale());
    for (const int cell : {0, 1})
        ebuScale.getBigText()->getCell (cell)->setSwitchFlag (true); // Dialog IL, Dialog LRA
    ebuBig.group.getMeasurer (0)->setMeasuring (false);

    for (auto* host : {atsc.host.get(), ebuBig.host.get()})
        refreshReadOuts (*host);
    EXPECT_TRUE (
        atscScale.getProgrammeDisplay()->getValueLabel().getText().endsWith (TextualValueDisplay::incompleteMark));

    const int gap = 16;
    const int sheetWidth = gap + 140 + gap + 720 + gap;
    const int sheetHeight = gap + 700 + gap;
    for (const auto scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE (scale);
        juce::Image sheet (juce::Image::ARGB, juce::roundToInt ((float)sheetWidth * scale),
                           juce::roundToInt ((float)sheetHeight * scale), true);
        {
            juce::Graphics g (sheet);
            g.fillAll (juce::Colour (0xff3a3a3a));
            g.drawImageAt (atsc.host->createComponentSnapshot (atsc.host->getLocalBounds(), true, scale),
                           juce::roundToInt ((float)gap * scale), juce::roundToInt ((float)gap * scale));
            g.drawImageAt (ebuBig.host->createComponentSnapshot (ebuBig.host->getLocalBounds(), true, scale),
                           juce::roundToInt ((float)(gap + 140 + gap) * scale), juce::roundToInt ((float)gap * scale));
        }
        writeScreenshot (sheet,
                         scale > 1.0f ? "loudness-dialogue-incomplete-2x.png" : "loudness-dialogue-incomplete-1x.png");
    }
}

TEST (LoudnessMeterScreenshot, ConfigurableViewFedMinusTwentyThreeLufsAt1xAnd2x)
{
    SKIP_WITHOUT_DISPLAY();

    const auto look = OvnLook::getSharedInstance();
    // Upright, relative units, short-term; lying, absolute units, momentary: both fed -23 LUFS.
    LoudnessMeter upright (MeterType::Loudness_EBU_SimpleView, -23.0f, -1.0f, -23.0, 0, true, 140, 700);
    LoudnessMeter lying (MeterType::Loudness_EBU_SimpleView, -23.0f, -1.0f, -23.0, 0x01 | 0x02, false, 720, 140);
    for (auto* host : {upright.host.get(), lying.host.get()})
        refreshReadOuts (*host);
    // The stand-in lays an upright bar out between the stacked overlays and the last one, which
    // this view puts at the top: its bar takes the room below the overlays instead.
    {
        const int top = upright.host->getBlockOverlaysBottom() + 12;
        upright.host->barArea = {HostMeter::margin + HostMeter::markWidth, top,
                                 140 - 2 * HostMeter::margin - HostMeter::markWidth, 700 - HostMeter::margin - top};
    }

    // The bar ends at the target, 18.5/28 up the scale, and the results line reads the programme.
    auto& scale = upright.group.getMeasurer (0)->getScale();
    EXPECT_NEAR (scale.levelToPosition (upright.group.getMeasurer (0)->getParameters(),
                                        (float)upright.group.getMeasurer (0)->level.get()),
                 18.5f / 28.0f, 0.01f);
    EXPECT_EQ (scale.getScaleName(), "IL: 0.0 LU, LRA: 0.0 LU, Max. TP: -23.0 dBTP");

    const int gap = 16;
    const int sheetWidth = gap + 140 + gap + 720 + gap;
    const int sheetHeight = gap + 700 + gap;
    for (const auto factor : {1.0f, 2.0f})
    {
        juce::Image sheet (juce::Image::ARGB, juce::roundToInt ((float)sheetWidth * factor),
                           juce::roundToInt ((float)sheetHeight * factor), true);
        {
            juce::Graphics g (sheet);
            g.fillAll (juce::Colour (0xff3a3a3a));
            g.drawImageAt (upright.host->createComponentSnapshot (upright.host->getLocalBounds(), true, factor),
                           juce::roundToInt ((float)gap * factor), juce::roundToInt ((float)gap * factor));
            g.drawImageAt (lying.host->createComponentSnapshot (lying.host->getLocalBounds(), true, factor),
                           juce::roundToInt ((float)(gap + 140 + gap) * factor),
                           juce::roundToInt ((float)gap * factor));
        }
        writeScreenshot (sheet,
                         factor > 1.0f ? "configurable-loudness-view-2x.png" : "configurable-loudness-view-1x.png");
    }
}
} // namespace loudnessmeterscreenshottest
