#pragma once

#include "metering/filters/BiquadFilter.h"

#include <string>

namespace tenvar
{
namespace Metering
{

/** The K-weighting of ITU-R BS.1770 on one channel: the high-shelf pre-filter, then the RLB
    high-pass, each a BiquadFilter.

    The coefficients are those of the classic K-weighting: BS.1770's published table at exactly
    48 kHz, the bilinear-transform design (double precision, float results) at any other rate.

    Prepare parameters: "sampleRate" (float > 0) and "maxInputBlockSize" (unsigned int > 0). Input
    and output blocks have equal length, 1 to maxInputBlockSize samples, and may be the same vector.

    Threads: prepare and unprepare allocate (owner's thread). process and reset never allocate and
    may run on the audio thread: reset clears the two stages' state and the work buffer in place. */
class KFilter : public Algorithm<Vector<float>, Vector<float>>
{
public:
    explicit KFilter (const std::string& algorithmInstanceName);
    ~KFilter() override;

    static const Parameter<float>& sampleRateKey();
    static const Parameter<unsigned int>& maxInputBlockSizeKey();

    /** The coefficients of one stage (0: shelf, 1: high-pass; any other index: zeros) at the sample
        rate, feedback with its standard signs (a0 = 1, a1, a2). Both sides get three values in
        arrays of their own from vectorAlloc, freed with the set (std::bad_alloc when they cannot
        be had); earlier arrays of the set are released first. */
    static void designStage (float sampleRate, int stageIndex, Filter::Coefficients& coefficients);

    Specification<Vector<float>> getMaxInputSpecification() override;
    Specification<Vector<float>> getInputSpecification() override;
    Specification<Vector<float>> getMaxOutputSpecification() override;
    Specification<Vector<float>> getOutputSpecification() override;

    /** "input and output must have the same length" and, independently, "input and output length
        must not be greater than maxInputBlockSize". */
    ValidationResult canProcess (const Vector<float>& input, const Vector<float>& output) override;

    /** The shelf (0) or the high-pass (any other index), for kernels that run several channels'
        K-weighting side by side. */
    BiquadFilter& getStage (int stageIndex) noexcept { return stageIndex == 0 ? shelf : highPass; }

protected:
    ValidationResult canPrepareChild (const ParameterMap& parameterMap, AlgorithmBase* child) override;
    void prepareChild (const ParameterMap& parameterMap, AlgorithmBase* child) override;
    void prepareImpl (const ParameterMap& parameterMap) override;
    /** Zeroes the work buffer; the stages have already cleared their state. Never allocates. */
    void resetImpl() override;
    /** Audio thread: never allocates. */
    void processImpl (const Vector<float>& input, Vector<float>& output) override;

private:
    BiquadFilter shelf;
    BiquadFilter highPass;
    Vector<float> intermediate; // owned work buffer of maxInputBlockSize samples
};

} // namespace Metering
} // namespace tenvar
