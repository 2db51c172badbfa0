#pragma once

#include "framework/algorithm/Algorithm.h"
#include "framework/algorithm/Parameter.h"
#include "framework/algorithm/ReferenceWrapper.h"
#include "framework/containers/Vector.h"

#include <string>

namespace tenvar
{
namespace Filter
{
/** Feed-forward (b0, b1, b2, ...) and feedback (a0, a1, a2, ...) coefficients of an IIR filter.

    Whoever fills a set owns its arrays; a set travels to a filter as a
    ReferenceWrapper<const Coefficients> and is copied (normalised) when the filter takes it. */
struct Coefficients
{
    Vector<float> feedforward;
    Vector<float> feedback;

    /** max(size of feedforward, size of feedback) - 1; -1 for two empty vectors. */
    int getOrder() const;
};
} // namespace Filter

/** One second-order IIR section (transposed direct form II, float) on one channel.

    Life cycle: construct, prepare (no parameters; with reset), setParameter "coefficients", then
    process blocks of any length (input and output of equal length, may be the same vector).

    The coefficients arrive as a ReferenceWrapper<const Filter::Coefficients> under "coefficients"
    and are normalised by a0 on arrival. The two state values can be read through the auxiliary
    output "delayContent" (a live view) and written back through the run-time parameter of that
    name. A triangular noise of about -400 dB is added to every input sample so that the recursion
    never decays into denormal numbers.

    Threads: process and reset never allocate and may run on the audio thread; everything else runs
    on the owner's thread, one call at a time. */
class BiquadFilter : public Algorithm<Vector<float>, Vector<float>>
{
public:
    using CoefficientsReference = ReferenceWrapper<const Filter::Coefficients>;
    using DelayReference = ReferenceWrapper<const Vector<float>>;

    static constexpr int order = 2;
    static constexpr int noiseLength = 512;

    explicit BiquadFilter (const std::string& algorithmInstanceName);
    ~BiquadFilter() override;

    /** "coefficients" (run-time parameter). */
    static const Parameter<CoefficientsReference>& coefficientsKey();
    /** "delayContent" (run-time parameter: the two state values to restore). */
    static const Parameter<DelayReference>& delayContentKey();
    /** "delayContent" (auxiliary output: a live view of the two state values). */
    static const Parameter<DelayReference>& delayContentOutputKey();

    /** "input and output must have the same length" when the sizes differ. */
    ValidationResult canProcess (const Vector<float>& input, const Vector<float>& output) override;

    /** For kernels that run several sections side by side with exactly this section's operations:
        the normalised coefficients b0, b1, b2, -a1, -a2. */
    void getCoefficients (float (&values)[5]) const noexcept;
    /** The two state values, which such kernels read and write in place. */
    float* getStateValues() noexcept { return delayStorage; }
    /** The noiseLength anti-denormal values: sample i of every processed block gets value
        i % noiseLength added. */
    const float* getNoise() const noexcept { return noise; }

protected:
    void prepareImpl (const ParameterMap& parameterMap) override;
    SetParameterResult setParameterImpl (const std::string& parameterName, const any& value) override;
    any computeAuxOutputImpl (const std::string& outputName) override;
    /** Clears the two state values; keeps the coefficients. Never allocates. */
    void resetImpl() override;
    void releaseImpl() override;
    /** Audio thread: never allocates. */
    void processImpl (const Vector<float>& input, Vector<float>& output) override;

private:
    float noise[noiseLength];
    // Until coefficients arrive the section passes nothing (all zero) rather than undefined values.
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    float a0 = 1.0f;
    float na1 = 0.0f, na2 = 0.0f; // -a1/a0 and -a2/a0: the signs added in the recursion
    float delayStorage[order] = {0.0f, 0.0f};
    Vector<float>::Section delay;
};

} // namespace tenvar
