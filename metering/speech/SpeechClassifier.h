#pragma once

#include "framework/algorithm/Algorithm.h"
#include "framework/algorithm/AlgorithmBase.h"
#include "framework/algorithm/Parameter.h"
#include "framework/containers/Vector.h"
#include "metering/speech/SpeechClassifierBase.h"

#include <string>

namespace tenvar
{
namespace Metering
{

/** Framework algorithm around one speech classifier: input one frame of mono samples, output the
    frame's class (speech, noSpeech, undecided), with the classifier's latency.

    Prepare with "classifierFactory" (a function making a new classifier) and "sampleRate" (Hz,
    above 0); both are read by the preparation itself, not declared for the generic check. The
    input must be exactly the classifier's frame length (truncated): 8192 samples at 16 kHz for
    DolbyDialogueIntelligence, latency 24576 samples. Preparation and release run on the message
    thread (they allocate); process and reset on the audio thread. One thread at a time. */
class SpeechClassifier : public Algorithm<Vector<float>, SpeechClassifierBase::Class>,
                         public AlgorithmExtensions::IntroducesLatency
{
public:
    using ClassifierFactory = SpeechClassifierBase* (*)();

    /** "classifierFactory": no default, no validator. */
    static const Parameter<ClassifierFactory>& classifierFactoryKey();
    /** "sampleRate": no default, greater than 0. */
    static const Parameter<float>& sampleRateKey();

    explicit SpeechClassifier (const std::string& nameOfInstance);
    ~SpeechClassifier() override;

    SpeechClassifier (const SpeechClassifier&) = delete;
    SpeechClassifier& operator= (const SpeechClassifier&) = delete;

    /** Exactly the classifier's frame length (truncated). Before preparation, without a
        classifier: unbounded (processing is refused then anyway as "was not prepared"). */
    Specification<Vector<float>> getMaxInputSpecification() override;
    Specification<Vector<float>> getInputSpecification() override;
    /** One class value: every output satisfies it. */
    Specification<SpeechClassifierBase::Class> getMaxOutputSpecification() override;
    Specification<SpeechClassifierBase::Class> getOutputSpecification() override;

    /** The classifier's latency in samples; 0 before preparation. */
    int getLatency() const override;

protected:
    /** Makes a new classifier with the factory (deleting any previous one) and initialises it
        for the sample rate. Missing or wrongly typed entries throw MissingRequiredParameter, a rate
        not above 0 or a null factory (or one that makes nothing) InvalidParameterValue; nothing is
        changed then. */
    void prepareImpl (const ParameterMap& parameterMap) override;
    /** Restarts the classifier from its undecided state. */
    void resetImpl() override;
    /** Deletes the classifier. */
    void releaseImpl() override;
    /** Audio thread: output = the classifier's class for the input frame. */
    void processImpl (const Vector<float>& input, SpeechClassifierBase::Class& output) override;

private:
    SpeechClassifierBase* classifier = nullptr; ///< owned; null until prepared and after release
};

} // namespace Metering
} // namespace tenvar
