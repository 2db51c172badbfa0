#pragma once

#include "display/MeterContextMenuHost.h"
#include "display/NeedleMeterComponent.h"
#include "display/OvnComponent.h"

#include <cmath>
#include <vector>

namespace needletest
{
/** A measurer of any kind that is fed by setting its reading directly. */
class FixedMeasurer : public LevelMeasurer
{
public:
    FixedMeasurer (const juce::String& nameText, int kindCode) : LevelMeasurer (nameText, kindCode) {}
    void process (const juce::AudioBuffer<float>&, int, int, juce::uint32) override {}
    void prepare() override {}
};

/** A scale whose position is the level itself, so a test picks positions exactly. */
class PositionIsLevelScale : public LevelMeasurerScale
{
public:
    std::unique_ptr<LevelMeasurerScale> clone() const override { return std::make_unique<PositionIsLevelScale>(); }
    float getOverThreshold (const LevelMeasurerParameters&) const noexcept override { return 1.0f; }
    float levelToPosition (const LevelMeasurerParameters&, float level) const override { return level; }
    ValueTextFunction getValueTextFunction() const noexcept override
    {
        return [] (const LevelMeasurerParameters&, float) { return juce::String(); };
    }
    int getNumMarks (bool) const override { return 0; }
    float getMark (int, bool, juce::String&, float&, bool&) const override { return 0.0f; }
    bool getNeedleFactors (float&, float&, float&) const override { return false; }
    void getPositionRange (bool, float range[2]) const override
    {
        range[0] = 0.0f;
        range[1] = 1.0f;
    }
    juce::Colour getBarColour (const LevelMeasurer&) const override { return white(); }
    float getMidZoneStart() const override { return 2.0f; }
    juce::Colour getMidZoneColour (const LevelMeasurer&) const override { return white(); }
    float getPeakZoneStart() const override { return 2.0f; }
    juce::Colour getPeakZoneColour (const LevelMeasurer&) const override { return white(); }
    juce::String getUnitName() const override { return {}; }
};

/** A needle meter painted in flat colours that records the lamps it was asked to paint. */
class PlainNeedleMeter : public NeedleMeterComponent
{
public:
    static constexpr juce::uint32 backgroundArgb = 0xff202020u;
    static constexpr juce::uint32 faceArgb = 0xff404040u;

    struct LampCall
    {
        bool overNow, overHeld;
        int width, height;
        LevelMeasurer* measurer;
    };

    void paintBackground (juce::Graphics& g, int, int) override
    {
        ++backgroundPaints;
        g.fillAll (juce::Colour (backgroundArgb));
    }

    void paintNeedleFrame (juce::Graphics& g, int, int width, int height) override
    {
        g.setColour (juce::Colour (faceArgb));
        g.fillRect (0, 0, width, height);
    }

    void paintOverloadLight (bool overNow, bool overHeld, juce::Graphics&, int width, int height,
                             LevelMeasurer& measurer) override
    {
        lampCalls.push_back ({overNow, overHeld, width, height, &measurer});
    }

    std::vector<LampCall> lampCalls;
    int backgroundPaints = 0;
};

/** A headless processor with its main view, the owner an OvnNeedleMeter is built for. */
struct MainViewRig
{
    OvnPlugin plugin{nullptr, OvnPlugin::Hosting::pluginHost};
    juce::ComponentBoundsConstrainer constrainer;
    OvnComponent view{plugin, plugin.getSettings(), plugin.getOverloadHistory(), constrainer, true};
};

/** A main view stand-in that counts the menus it was asked for. */
struct MenuHost : juce::Component, MeterContextMenuHost
{
    void showContextMenu() override { ++menus; }
    int menus = 0;
};

inline juce::MouseEvent clickOn (juce::Component& c, juce::ModifierKeys mods, bool dragged = false)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> centre ((float)c.getWidth() * 0.5f, (float)c.getHeight() * 0.5f);
    return juce::MouseEvent (source, centre, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, dragged);
}

/** The needle's angle in degrees clockwise from straight up, measured from its drawn line. */
inline double needleAngleDegrees (const NeedleHolderComp& holder)
{
    const auto& needle = holder.getNeedle();
    const auto offset = needle.getPosition().toFloat();
    const auto start = needle.getLine().getStart() + offset;
    const auto end = needle.getLine().getEnd() + offset;
    return std::atan2 ((double)(end.x - start.x), (double)(start.y - end.y)) * 180.0 / juce::MathConstants<double>::pi;
}

/** The angle the design gives a scale position on a scale from 0 to 1: 0.36 pi across, centred. */
inline double designAngleDegrees (double position)
{
    return 0.36 * 180.0 * position - 0.18 * 180.0;
}
} // namespace needletest
