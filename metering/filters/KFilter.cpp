#include "metering/filters/KFilter.h"

#include "metering/filters/KWeightingDesign.h"

#include "framework/vector/VectorOperations.h"

#include <cmath>
#include <new>

namespace tenvar
{
namespace Metering
{
namespace
{
const int kFilterVectorLibraryInitialised = (initVectorLibrary (-1), 0);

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

void store (Vector<float>& target, const double (&values)[3])
{
    for (int i = 0; i < 3; ++i)
        target.data[i] = static_cast<float> (values[i]);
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
const bool kFilterKeysBuilt = (KFilter::sampleRateKey(), KFilter::maxInputBlockSizeKey(), true);
} // namespace

void KFilter::designStage (float sampleRate, int stageIndex, Filter::Coefficients& coefficients)
{
    Vector<float>& b = coefficients.feedforward;
    Vector<float>& a = coefficients.feedback;
    allocateThree (b);
    allocateThree (a);
    if (stageIndex != shelfStage && stageIndex != highPassStage)
        return;

    // The rate is compared as a float: exactly 48000 takes the published table.
    const KWeightingDesign design = designKWeighting (static_cast<double> (sampleRate), sampleRate == 48000.0f);
    const KWeightingStage& stage = stageIndex == shelfStage ? design.shelf : design.highPass;
    store (b, stage.b);
    store (a, stage.a);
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
    return Specification<Vector<float>> (optional<int> (1),
                                         optional<int> (intermediate.size > 1 ? intermediate.size : 1));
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
