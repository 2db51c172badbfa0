#pragma once

#include "engine/DbfsScale.h"

/** A dBFS scale that asks for true-peak detection, standing in for the true-peak meter's scale. */
class TruePeakTestScale : public LevelMeasurerScale_dBFS
{
public:
    std::unique_ptr<LevelMeasurerScale> clone() const override { return std::make_unique<TruePeakTestScale>(); }
    bool isTruePeakScale() const noexcept override { return true; }
};
