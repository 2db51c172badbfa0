#pragma once

#include "display/NeedleMeterComponent.h"

class OvnComponent;

/** The needle meter of the main view: a dark gradient background, bevelled dark faces and round
    lamps (red for the level meters, amber for side and phase-correlation meters). The four lamp
    pictures are loaded with the meter and again, sharper, when a lamp is painted larger or on a
    denser display than they were loaded for. Message thread. */
class OvnNeedleMeter : public NeedleMeterComponent
{
public:
    explicit OvnNeedleMeter (OvnComponent& owner);
    ~OvnNeedleMeter() override;

    OvnComponent& getOwner() const noexcept { return owner; }

    /** Fills everything with a diagonal gradient from 0xFF5A5A5A to 0xFF252525. */
    void paintBackground (juce::Graphics& g, int width, int height) override;

    /** A face lit from the left (0xFF707070 to 0xFF121212) and, outside the cell, a frame of
        min(width, height) / 16 lines whose alpha rises towards the face. */
    void paintNeedleFrame (juce::Graphics& g, int cellIndex, int width, int height) override;

    /** The lit or dark lamp of the measurer's colour, centred and fitted; a held over slightly
        dimmed. */
    void paintOverloadLight (bool overNow, bool overHeld, juce::Graphics& g, int width, int height,
                             LevelMeasurer& measurer) override;

    /** The four lamp pictures in load order: red dark, red lit, amber dark, amber lit. */
    enum LampImage
    {
        redOff,
        redOn,
        amberOff,
        amberOn,
        numLampImages
    };

    const juce::Image& getLampImage (LampImage which) const noexcept { return lampImages[which]; }

    /** The lamp picture for a measurer kind and state: amber for side (4) and phase (5). */
    static LampImage lampImageFor (int measurerKind, bool isLit) noexcept;

private:
    void loadLampImages (float pixelScale);

    OvnComponent& owner;
    juce::Image lampImages[numLampImages];
    float lampImageScale = 0.0f;
};
