/*
 * Runs one second-order IIR section on one channel as a framework algorithm. setParameter checks
 * each coefficient set, divides it by a0 and stores five floats. processImpl runs the transposed
 * direct form II recursion on those floats and on the two state values in delayStorage, and writes
 * the state back after each block. The delay section exposes the same delayStorage as an auxiliary
 * output. The delayContent parameter can overwrite it, and reset clears it.
 */
#include "metering/filters/BiquadFilter.h"

#include "framework/vector/AntiDenormalNoise.h"
#include "framework/vector/VectorOperations.h"

#include <cstdint>

namespace tenvar
{
namespace
{
// Calls initVectorLibrary once during static initialisation; the int exists only to give that call
// a place to run.
const int biquadVectorLibraryInitialised = (initVectorLibrary (-1), 0);

// The anti-denormal noise: triangular (two draws centred on 2^31 - 1), and 1e-20 puts it about
// 400 dB below full scale, far under any signal yet far above the denormal range.
constexpr std::uint32_t noiseCentreOffset = 2147483647u;
constexpr float noiseAmplitude = 1e-20f;
} // namespace

int Filter::Coefficients::getOrder() const
{
    // The order is the longer vector's size minus one. Three feedforward and two feedback values
    // give 2, so a set with fewer feedback values still counts as second order.
    return (feedforward.size > feedback.size ? feedforward.size : feedback.size) - 1;
}

const Parameter<BiquadFilter::CoefficientsReference>& BiquadFilter::coefficientsKey()
{
    static const Parameter<CoefficientsReference> key ("coefficients");
    return key;
}

const Parameter<BiquadFilter::DelayReference>& BiquadFilter::delayContentKey()
{
    static const Parameter<DelayReference> key ("delayContent");
    return key;
}

const Parameter<BiquadFilter::DelayReference>& BiquadFilter::delayContentOutputKey()
{
    // This key has the same name as the run-time parameter key but is a separate object declared
    // as an auxiliary output, so state is read and written under one name.
    static const Parameter<DelayReference> key ("delayContent");
    return key;
}

namespace
{
// Build the keys during static initialisation, before any audio thread exists.
const bool biquadKeysBuilt =
    (BiquadFilter::coefficientsKey(), BiquadFilter::delayContentKey(), BiquadFilter::delayContentOutputKey(), true);
} // namespace

BiquadFilter::BiquadFilter (const std::string& algorithmInstanceName)
    : Algorithm<Vector<float>, Vector<float>> ("BiquadFilter", algorithmInstanceName), delay (delayStorage, order)
{
    fillAntiDenormalNoise (noise, noiseLength, noiseCentreOffset, noiseAmplitude);

    declareRuntimeParameter (coefficientsKey());
    declareRuntimeParameter (delayContentKey());
    declareAuxOutput (delayContentOutputKey());
}

BiquadFilter::~BiquadFilter() = default;

void BiquadFilter::prepareImpl (const ParameterMap&) {}

SetParameterResult BiquadFilter::setParameterImpl (const std::string& parameterName, const any& value)
{
    ValidationResult result (true);
    if (parameterName == coefficientsKey().getName())
    {
        const Filter::Coefficients& set = any_cast<CoefficientsReference> (value).get();
        // Every check runs before any member changes, so a rejected set leaves the previous
        // coefficients in force, and each failure message is added to result.
        if (set.getOrder() != order)
            result.fail ("filter order of coefficients must match the biquad filter order");
        if (set.feedback.size <= 0 || set.feedback.data == nullptr)
            result.fail ("size of feedback coefficients must be greater than 0");
        else if (set.feedback.data[0] == 0.0f)
            result.fail ("first feedback coefficient must not be 0");
        if (! result.isOk())
            return SetParameterResult::handled (result, true);

        // Dividing by a0 leaves an implied 1 on the output term. For example, a = {2, -1, 0.5} and
        // b = {1, 0, 0} give b0 = 0.5, na1 = 0.5 and na2 = -0.25.
        const float a0Original = set.feedback.data[0];
        // Coefficients the set does not supply stay zero, and the loop bounds ignore entries
        // beyond second order.
        float b[order + 1] = {0.0f, 0.0f, 0.0f};
        float na[order + 1] = {0.0f, 0.0f, 0.0f};
        for (int i = 0; set.feedforward.data != nullptr && i < set.feedforward.size && i <= order; ++i)
            b[i] = set.feedforward.data[i] / a0Original;
        for (int i = 1; i < set.feedback.size && i <= order; ++i)
            na[i] = -set.feedback.data[i] / a0Original;
        b0 = b[0];
        b1 = b[1];
        b2 = b[2];
        na1 = na[1];
        na2 = na[2];
        a0 = 1.0f;
        return SetParameterResult::handled (result, true);
    }

    if (parameterName == delayContentKey().getName())
    {
        const Vector<float>& content = any_cast<DelayReference> (value).get();
        // Exactly two values are accepted, and the state changes only when both the size and the
        // pointer are valid.
        if (content.size == order && content.data != nullptr)
        {
            delayStorage[0] = content.data[0];
            delayStorage[1] = content.data[1];
        }
        else
        {
            result.fail ("size of delay content must match the filter order");
        }
        return SetParameterResult::handled (result, true);
    }

    return SetParameterResult::notHandled (true);
}

any BiquadFilter::computeAuxOutputImpl (const std::string& outputName)
{
    if (outputName == delayContentOutputKey().getName())
        return any (DelayReference (delay));
    return any();
}

void BiquadFilter::resetImpl()
{
    delayStorage[0] = 0.0f;
    delayStorage[1] = 0.0f;
}

void BiquadFilter::releaseImpl() {}

ValidationResult BiquadFilter::canProcess (const Vector<float>& input, const Vector<float>& output)
{
    if (input.size != output.size)
        return ValidationResult (false, "input and output must have the same length");
    return ValidationResult (true);
}

void BiquadFilter::getCoefficients (float (&values)[5]) const noexcept
{
    values[0] = b0;
    values[1] = b1;
    values[2] = b2;
    values[3] = na1;
    values[4] = na2;
}

void BiquadFilter::processImpl (const Vector<float>& input, Vector<float>& output)
{
    const int n = input.size;
    if (n <= 0)
        return;

    const float* x = input.data;
    float* y = output.data;
    // Coefficients and state are copied into locals for the loop, and the state is stored back
    // once after the last sample.
    const float fb0 = b0, fb1 = b1, fb2 = b2, fna1 = na1, fna2 = na2;
    float s1 = delayStorage[0];
    float s2 = delayStorage[1];
    // The index restarts at zero every block, so sample i always gets noise[i % noiseLength],
    // whatever the earlier block lengths were.
    int noiseIndex = 0;
    for (int i = 0; i < n; ++i)
    {
        // x[i] is read before y[i] is written, so input and output may share their samples.
        const float u = x[i] + noise[noiseIndex];
        noiseIndex = noiseIndex + 1 == noiseLength ? 0 : noiseIndex + 1;
        const float out = s1 + fb0 * u;
        // s1 must be updated before s2 because it reads the previous s2; swapping these lines
        // would feed the new s2 into s1.
        s1 = fb1 * u + s2 + fna1 * out;
        s2 = fb2 * u + fna2 * out;
        y[i] = out;
    }
    delayStorage[0] = s1;
    delayStorage[1] = s2;
}

} // namespace tenvar
