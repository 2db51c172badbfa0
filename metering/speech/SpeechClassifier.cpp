#include "metering/speech/SpeechClassifier.h"

#include "framework/algorithm/AlgorithmExceptions.h"
#include "framework/algorithm/Validators.h"
#include "framework/vector/VectorOperations.h"

namespace tenvar
{
namespace Metering
{

const Parameter<SpeechClassifier::ClassifierFactory>& SpeechClassifier::classifierFactoryKey()
{
    static const Parameter<ClassifierFactory> key ("classifierFactory");
    return key;
}

const Parameter<float>& SpeechClassifier::sampleRateKey()
{
    static const Parameter<float> key ("sampleRate", new IsGreaterThan<float> (0.0f));
    return key;
}

namespace
{
// Builds the keys and sets the vector library up when the program starts.
const bool speechClassifierKeysBuilt = []
{
    initVectorLibrary (-1);
    SpeechClassifier::classifierFactoryKey();
    SpeechClassifier::sampleRateKey();
    return true;
}();
} // namespace

SpeechClassifier::SpeechClassifier (const std::string& nameOfInstance)
    : Algorithm<Vector<float>, SpeechClassifierBase::Class> ("SpeechClassifier", nameOfInstance)
{
}

SpeechClassifier::~SpeechClassifier()
{
    delete classifier;
}

Specification<Vector<float>> SpeechClassifier::getMaxInputSpecification()
{
    return getInputSpecification();
}

Specification<Vector<float>> SpeechClassifier::getInputSpecification()
{
    if (classifier == nullptr)
        return Specification<Vector<float>>();
    return Specification<Vector<float>> (static_cast<int> (classifier->getFrameLength()));
}

Specification<SpeechClassifierBase::Class> SpeechClassifier::getMaxOutputSpecification()
{
    return Specification<SpeechClassifierBase::Class>();
}

Specification<SpeechClassifierBase::Class> SpeechClassifier::getOutputSpecification()
{
    return Specification<SpeechClassifierBase::Class>();
}

int SpeechClassifier::getLatency() const
{
    return classifier != nullptr ? classifier->getLatency() : 0;
}

void SpeechClassifier::prepareImpl (const ParameterMap& parameterMap)
{
    // Both values are read before anything changes, so a bad map leaves the algorithm as it was.
    const ClassifierFactory factory = getParameterValue (parameterMap, classifierFactoryKey(), this);
    const float sampleRate = getParameterValue (parameterMap, sampleRateKey(), this);
    if (factory == nullptr)
        throw AlgorithmExceptions::InvalidParameterValue (this, classifierFactoryKey().getName(),
                                                          "value: null; violated condition: a function");
    SpeechClassifierBase* made = factory();
    if (made == nullptr)
        throw AlgorithmExceptions::InvalidParameterValue (this, classifierFactoryKey().getName(),
                                                          "the factory made no classifier");
    delete classifier;
    classifier = made;
    classifier->init (sampleRate); // a classifier that could not be set up answers undecided
}

void SpeechClassifier::resetImpl()
{
    if (classifier != nullptr)
        classifier->reset();
}

void SpeechClassifier::releaseImpl()
{
    delete classifier;
    classifier = nullptr;
}

void SpeechClassifier::processImpl (const Vector<float>& input, SpeechClassifierBase::Class& output)
{
    output = classifier->classify (input.data, static_cast<unsigned int> (input.size));
}

} // namespace Metering
} // namespace tenvar
