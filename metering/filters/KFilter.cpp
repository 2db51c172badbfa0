#include "metering/filters/KFilter.h"

#include "framework/vector/VectorOperations.h"

#include <cmath>
#include <new>

namespace tenvar
{
namespace Metering
{
namespace
{
const int vectorLibraryInitialised = (initVectorLibrary (-1), 0);

// ITU-R BS.1770-4, Table 1 (pre-filter) and Table 2 (RLB high-pass), 48 kHz, rounded to float.
constexpr float shelfFeedforward48[3] = { 1.53512485958697f, -2.69169618940638f, 1.19839281085285f };
constexpr float shelfFeedback48[3] = { 1.0f, -1.69065929318241f, 0.73248077421585f };
constexpr float highPassFeedforward48[3] = { 1.0f, -2.0f, 1.0f };
constexpr float highPassFeedback48[3] = { 1.0f, -1.99004745483398f, 0.99007225036621f };

// Analogue prototypes behind those tables, for the bilinear design at other rates (the same
// constants as the classic K-weighting).
constexpr double shelfOmega = 5284.0787256905105; // pi * 1681.974450955533 Hz
constexpr double shelfQ = 0.7071752369554196;
constexpr double shelfVh = 1.584864701130855;
constexpr double shelfVb = 1.258720930232562;
constexpr double highPassOmega = 119.80611847921479; // pi * 38.13547087602444 Hz
constexpr double highPassQ = 0.5003270373238773;

constexpr int shelfStage = 0;
constexpr int highPassStage = 1;

/** Gives the vector three zeroed samples of its own from the vector library. */
void allocateThree (Vector<float>& target)
{
    target.release();
    target.data = vectorAlloc (3); // throws std::bad_alloc
    if (target.data == nullptr)
        throw std::bad_alloc();
    target.ownsData = true;
    target.size = 3;
    vectorZero (target.data, 3);
}

void store (Vector<float>& target, const float (&values)[3])
{
    for (int i = 0; i < 3; ++i)
        target.data[i] = values[i];
}
} // namespace

const Parameter<float>& KFilter::sampleRateKey()
{
    static const Parameter<float> key ("sampleRate", new IsGreaterThan<float> (0.0f));
    return key;
}

const Parameter<unsigned int>& KFilter::maxInputBlockSizeKey()
{
    static const Parameter<unsigned int> key ("maxInputBlockSize", new IsGreaterThan<unsigned int> (0u));
    return key;
}

namespace
{
const bool keysBuilt = (KFilter::sampleRateKey(), KFilter::maxInputBlockSizeKey(), true);
} // namespace

void KFilter::designStage (float sampleRate, int stageIndex, Filter::Coefficients& coefficients)
{
    Vector<float>& b = coefficients.feedforward;
    Vector<float>& a = coefficients.feedback;
    allocateThree (b);
    allocateThree (a);
    if (stageIndex != shelfStage && stageIndex != highPassStage)
        return;

    if (sampleRate == 48000.0f)
    {
        store (b, stageIndex == shelfStage ? shelfFeedforward48 : highPassFeedforward48);
        store (a, stageIndex == shelfStage ? shelfFeedback48 : highPassFeedback48);
        return;
    }

    const double fs = static_cast<double> (sampleRate);
    if (stageIndex == shelfStage)
    {
        const double k = std::tan (shelfOmega / fs);
        const double a0 = 1.0 + k / shelfQ + k * k;
        b.data[0] = static_cast<float> ((shelfVh + shelfVb * k / shelfQ + k * k) / a0);
        b.data[1] = static_cast<float> (2.0 * (k * k - shelfVh) / a0);
        b.data[2] = static_cast<float> ((shelfVh - shelfVb * k / shelfQ + k * k) / a0);
        a.data[0] = 1.0f;
        a.data[1] = static_cast<float> (2.0 * (k * k - 1.0) / a0);
        a.data[2] = static_cast<float> ((1.0 - k / shelfQ + k * k) / a0);
    }
    else
    {
        const double k = std::tan (highPassOmega / fs);
        const double a0 = 1.0 + k / highPassQ + k * k;
        b.data[0] = 1.0f;
        b.data[1] = -2.0f;
        b.data[2] = 1.0f;
        a.data[0] = 1.0f;
        a.data[1] = static_cast<float> (2.0 * (k * k - 1.0) / a0);
        a.data[2] = static_cast<float> ((1.0 - k / highPassQ + k * k) / a0);
    }
}

KFilter::KFilter (const std::string& algorithmInstanceName)
    : Algorithm<Vector<float>, Vector<float>> ("KFilter", algorithmInstanceName), shelf (std::string()),
      highPass (std::string())
{
    addChild (&shelf, noChildOptions(), -1);
    addChild (&highPass, noChildOptions(), -1);
    declareParameter (sampleRateKey());
    declareParameter (maxInputBlockSizeKey());
}

KFilter::~KFilter()
{
    intermediate.release();
    removeChild (&highPass);
    removeChild (&shelf);
}

ValidationResult KFilter::canPrepareChild (const ParameterMap&, AlgorithmBase* child)
{
    if (child == &shelf || child == &highPass)
        return ValidationResult (true);
    return ValidationResult (false, "unknown child");
}

void KFilter::prepareChild (const ParameterMap& parameterMap, AlgorithmBase* child)
{
    BiquadFilter* stage = child == &shelf ? &shelf : (child == &highPass ? &highPass : nullptr);
    if (stage == nullptr)
        return;

    const float sampleRate = getParameterValue (parameterMap, sampleRateKey(), this);
    Filter::Coefficients coefficients; // its arrays are freed when it goes out of scope
    designStage (sampleRate, stage == &shelf ? shelfStage : highPassStage, coefficients);
    stage->prepare (ParameterMap(), true);
    stage->setParameter (BiquadFilter::coefficientsKey().getName(),
                         any (BiquadFilter::CoefficientsReference (coefficients)));
}

void KFilter::prepareImpl (const ParameterMap& parameterMap)
{
    const unsigned int maxBlock = getParameterValue (parameterMap, maxInputBlockSizeKey(), this);
    intermediate.release();
    const auto samples = static_cast<int> (maxBlock);
    if (samples >= 1)
    {
        intermediate.data = vectorAlloc (samples);
        if (intermediate.data == nullptr)
            throw std::bad_alloc();
        intermediate.ownsData = true;
        intermediate.size = samples;
        vectorZero (intermediate.data, samples);
    }
}

void KFilter::resetImpl()
{
    if (intermediate.data != nullptr)
        vectorZero (intermediate.data, intermediate.size);
}

Specification<Vector<float>> KFilter::getMaxInputSpecification()
{
    return Specification<Vector<float>> (intermediate.size);
}

Specification<Vector<float>> KFilter::getInputSpecification()
{
    return Specification<Vector<float>> (optional<int> (1), optional<int> (intermediate.size > 1 ? intermediate.size : 1));
}

Specification<Vector<float>> KFilter::getMaxOutputSpecification()
{
    return getMaxInputSpecification();
}

Specification<Vector<float>> KFilter::getOutputSpecification()
{
    return getInputSpecification();
}

ValidationResult KFilter::canProcess (const Vector<float>& input, const Vector<float>& output)
{
    ValidationResult result (true);
    if (input.size != output.size)
        result.fail ("input and output must have the same length");
    if (input.size > intermediate.size)
        result.fail ("input and output length must not be greater than maxInputBlockSize");
    return result;
}

void KFilter::processImpl (const Vector<float>& input, Vector<float>& output)
{
    Vector<float>::Section weighted (intermediate.data, input.size);
    shelf.process (input, weighted);
    highPass.process (weighted, output);
}

} // namespace Metering
} // namespace tenvar
