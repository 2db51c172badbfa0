/*
 * Maps a meter type to its scale object and applies that scale to a fresh set of measurers before
 * the group takes them over. The loudness scales are bound to the set's first measurer only when
 * that measurer is a loudness measurer.
 */
#include "display/LevelMeasurerScales.h"

#include "display/ConfigurableLoudnessScale.h"
#include "display/LoudnessScales.h"
#include "display/TruePeakScale.h"
#include "engine/DbfsScale.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "engine/PeakProgrammeScales.h"
#include "settings/MeterType.h"

std::unique_ptr<LevelMeasurerScale> createLevelMeasurerScale (int meterType,
                                                              const juce::Array<LevelMeasurer*>& measurers)
{
    // dynamic_cast gives null when the first entry is not a loudness measurer, and also for an
    // empty array, where getFirst returns null; the loudness scales are then built with no
    // measurer.
    auto* loudness = dynamic_cast<LoudnessLevelMeasurer*> (measurers.getFirst());

    switch (static_cast<MeterType> (meterType))
    {
    case MeterType::dBFS:
        return std::make_unique<LevelMeasurerScale_dBFS>();
    case MeterType::TypeI_Nordic:
        return std::make_unique<LevelMeasurerScale_TypeI_Nordic>();
    case MeterType::TypeI_DIN:
        return std::make_unique<LevelMeasurerScale_TypeI_DIN>();
    case MeterType::TypeIIa_BBC:
        return std::make_unique<LevelMeasurerScale_TypeIIa_BBC>();
    case MeterType::TypeIIb_EBU:
        return std::make_unique<LevelMeasurerScale_TypeIIb_EBU>();
    case MeterType::TruePeak_ITU:
        return std::make_unique<LevelMeasurerScale_TruePeak_ITU> (measurers, true);
    case MeterType::Loudness_EBU:
        return LevelMeasurerScale_Loudness_EBU::create (loudness);
    case MeterType::Loudness_A85_2009:
    case MeterType::Loudness_A85_2013:
        return std::make_unique<LevelMeasurerScale_Loudness_A85> (loudness);
    case MeterType::Loudness_BS1770_3:
    case MeterType::Loudness_ARIB_TRB32:
    case MeterType::Loudness_FreeTV_OP59:
        return LevelMeasurerScale_Loudness_Extended::create (loudness);
    case MeterType::Loudness_EBU_SimpleView:
        return LevelMeasurerScale_Loudness_ConfEBU::create (loudness);
    default:
        return nullptr;
    }
}

void createLevelMeasurerScales (LevelMeasurerGroup& group, juce::Array<LevelMeasurer*>& measurers)
{
    const double groupRate = group.getSampleRate();

    // Counts down from the end, so the last measurer gets its scale first; each call builds a
    // separate scale object from the whole set.
    for (int i = measurers.size(); --i >= 0;)
    {
        auto* m = measurers.getUnchecked (i);
        if (m == nullptr)
            continue;

        m->setScale (createLevelMeasurerScale (group.meterType, measurers));
        m->reset();

        // Only measurers whose rate differs from the group's are prepared again; a measurer
        // already at the group's rate gets only the reset above.
        if (m->getSampleRate() != groupRate)
        {
            m->setSampleRate (groupRate);
            m->setParameters (m->getParameters()); // coefficients for the new rate
            m->reset();
            m->prepare();
        }
    }

    group.swapMeasurers (measurers);
}
