#pragma once

#include "engine/RelaxedAtomic.h"

#include <cstdint>

/** The ballistics and alarm parameters that the settings hand to a measurer. A plain record,
    copied by value; the defaults are those of a new measurer and of a new measurer group. */
struct LevelMeasurerParameters
{
    int32_t integrationTime = 10;      ///< ms; attack time of the reading, 0 or less: none
    int32_t integrationReference = 80; ///< percent; 80 selects the attack constant -3.951, others -7.22
    bool calibrate = true;             ///< run the 1 kHz self-calibration when applied
    bool adjustBelowPPM1 = false;      ///< Type II scales fall six times faster below mark 1
    int32_t fallbackTime = 2800;       ///< ms in which the reading falls by 24 dB
    int32_t peakHoldTime = 2000;       ///< ms; negative: held until reset
    int32_t overHoldTime = 500;        ///< ms; negative: held until reset
    int32_t secondFallbackTime = 2000; ///< ms for 24 dB of the phase measurer's smoothing
    float phaseOverLevel = -0.5f;      ///< correlation below which the phase alarm counts
    int32_t phaseOverTime = 0;         ///< ms the correlation must stay low before the alarm
    float monoGainDb = -6.0f;          ///< gain of sum and difference signals
    bool clipDetection = true;         ///< count runs of full-scale samples as overs
    int32_t clipSampleCount = 4;       ///< consecutive full-scale samples that make a clip
    float referenceLevel = -18.0f;     ///< dB; also the level of the calibration tone
    float overLevel = 8.0f;            ///< dB above referenceLevel at which the scale reports an over
};

/** A parameter block that one thread replaces while another reads it. Each field is replaced as
    a whole; a reader may see a block mixing the old and the new values of different fields for the
    one block during which the settings change, never a torn value.

    store: message thread. load: any thread, never allocates. */
class SharedLevelMeasurerParameters
{
public:
    SharedLevelMeasurerParameters() noexcept { store (LevelMeasurerParameters()); }

    void store (const LevelMeasurerParameters& p) noexcept
    {
        integrationTime = p.integrationTime;
        integrationReference = p.integrationReference;
        calibrate = p.calibrate;
        adjustBelowPPM1 = p.adjustBelowPPM1;
        fallbackTime = p.fallbackTime;
        peakHoldTime = p.peakHoldTime;
        overHoldTime = p.overHoldTime;
        secondFallbackTime = p.secondFallbackTime;
        phaseOverLevel = p.phaseOverLevel;
        phaseOverTime = p.phaseOverTime;
        monoGainDb = p.monoGainDb;
        clipDetection = p.clipDetection;
        clipSampleCount = p.clipSampleCount;
        referenceLevel = p.referenceLevel;
        overLevel = p.overLevel;
    }

    LevelMeasurerParameters load() const noexcept
    {
        LevelMeasurerParameters p;
        p.integrationTime = integrationTime;
        p.integrationReference = integrationReference;
        p.calibrate = calibrate;
        p.adjustBelowPPM1 = adjustBelowPPM1;
        p.fallbackTime = fallbackTime;
        p.peakHoldTime = peakHoldTime;
        p.overHoldTime = overHoldTime;
        p.secondFallbackTime = secondFallbackTime;
        p.phaseOverLevel = phaseOverLevel;
        p.phaseOverTime = phaseOverTime;
        p.monoGainDb = monoGainDb;
        p.clipDetection = clipDetection;
        p.clipSampleCount = clipSampleCount;
        p.referenceLevel = referenceLevel;
        p.overLevel = overLevel;
        return p;
    }

private:
    RelaxedAtomic<int32_t> integrationTime, integrationReference;
    RelaxedAtomic<bool> calibrate, adjustBelowPPM1;
    RelaxedAtomic<int32_t> fallbackTime, peakHoldTime, overHoldTime, secondFallbackTime;
    RelaxedAtomic<float> phaseOverLevel;
    RelaxedAtomic<int32_t> phaseOverTime;
    RelaxedAtomic<float> monoGainDb;
    RelaxedAtomic<bool> clipDetection;
    RelaxedAtomic<int32_t> clipSampleCount;
    RelaxedAtomic<float> referenceLevel, overLevel;
};
