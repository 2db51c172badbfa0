#pragma once

#include "framework/algorithm/Algorithm.h"
#include "framework/algorithm/AlgorithmExceptions.h"
#include "framework/algorithm/Parameter.h"
#include "framework/algorithm/ReferenceWrapper.h"
#include "framework/algorithm/Specification.h"
#include "framework/containers/MultiChannel.h"
#include "framework/containers/MultiChannelLayout.h"
#include "framework/containers/Vector.h"

#include <algorithm>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

namespace tenvar
{

/** Turns single-channel algorithms into one multichannel algorithm: channel c of every block goes
    to algorithm c. The per-channel algorithms are the wrapper's children (all child options set),
    so preparation, reset, release, run-time parameters and auxiliary outputs reach them.

    Set-up (owner's thread, allocates): setAlgorithms, then prepare with "channelLayout" (one
    channel per algorithm) and whatever the per-channel algorithms need. Processing: process on
    the owner's processing thread; per block nothing is allocated (channels are handed over as
    stack sections of the caller's samples). No lock: one thread at a time.

    In is Vector<float>; Out is Vector<float> (sections of the output are handed over) or a scalar
    (one value of the output container per channel). */
template <typename In, typename Out>
class MultiMonoAlgorithmWrapper : public Algorithm<MultiChannel<In>, MultiChannel<Out>>,
                                  public AlgorithmExtensions::IntroducesLatency
{
public:
    using PerChannelAlgorithm = Algorithm<In, Out>;
    using LayoutReference = ReferenceWrapper<const MultiChannelLayout>;
    using InputSpecification = Specification<MultiChannel<In>>;
    using OutputSpecification = Specification<MultiChannel<Out>>;

    /** The required prepare parameter "channelLayout" (no default, no validator). */
    static const Parameter<LayoutReference>& channelLayoutKey()
    {
        static const Parameter<LayoutReference> key ("channelLayout");
        return key;
    }

    explicit MultiMonoAlgorithmWrapper (const std::string& wrapperInstanceName)
        : Algorithm<MultiChannel<In>, MultiChannel<Out>> ("MultiMonoAlgorithmWrapper", wrapperInstanceName)
    {
        this->declareParameter (channelLayoutKey());
    }

    /** Removes the algorithms from the children, then deletes each distinct one once when owned. */
    ~MultiMonoAlgorithmWrapper() override { dropAlgorithms(); }

    /** Installs one algorithm per channel, in channel order; the same object may serve several
        channels (it becomes one child, is prepared once and, when owned, deleted once). Replaces
        (and, when owned, deletes) the previous algorithms. An empty list throws InvalidArgument
        "You must set at least one algorithm!", a null entry "algorithms must not be null"; either
        way nothing changes. */
    void setAlgorithms (const std::vector<PerChannelAlgorithm*>& newAlgorithms, bool takeOwnership)
    {
        if (newAlgorithms.empty())
            throw AlgorithmExceptions::InvalidArgument (this, "You must set at least one algorithm!");
        if (std::find (newAlgorithms.begin(), newAlgorithms.end(), nullptr) != newAlgorithms.end())
            throw AlgorithmExceptions::InvalidArgument (this, "algorithms must not be null");

        dropAlgorithms();
        algorithms = newAlgorithms;
        ownsAlgorithms = takeOwnership;
        // Every repeat is merged, not only consecutive ones, so that no object becomes a child
        // twice or is deleted twice.
        for (PerChannelAlgorithm* algorithm : algorithms)
            if (std::find (uniqueAlgorithms.begin(), uniqueAlgorithms.end(), algorithm) == uniqueAlgorithms.end())
                uniqueAlgorithms.push_back (algorithm);
        for (PerChannelAlgorithm* algorithm : uniqueAlgorithms)
            this->addChild (algorithm, AlgorithmBase::allChildOptions(), 0);
    }

    /** One entry per channel (repeats included). */
    const std::vector<PerChannelAlgorithm*>& getAlgorithms() const noexcept { return algorithms; }

    /** The common latency in samples (0 for algorithms without the latency mix-in). Throws
        InvalidState "no algorithms were set" or "all algorithms must have the same latency". */
    int getLatency() const override
    {
        requireAlgorithms();
        const int latency = getLatencyOf (algorithms.front());
        for (const PerChannelAlgorithm* algorithm : uniqueAlgorithms)
            if (getLatencyOf (algorithm) != latency)
                throw AlgorithmExceptions::InvalidState (this, "all algorithms must have the same latency");
        return latency;
    }

    /** The layout of the last preparation; MultiChannelLayout::none before. */
    const MultiChannelLayout& getPreparedLayout() const noexcept { return *preparedLayout; }

    // The four specifications: the prepared layout (an exact channel count for a generic layout,
    // else that very layout object) with the per-channel specifications of the algorithms
    // intersected. Throw InvalidState "no algorithms were set" or, for disjoint per-channel
    // specifications, "all algorithms must have compatible ... specifications".

    InputSpecification getMaxInputSpecification() override
    {
        return combine<In> ([] (PerChannelAlgorithm* a) { return a->getMaxInputSpecification(); },
                            "all algorithms must have compatible maximum input specifications");
    }

    InputSpecification getInputSpecification() override
    {
        return combine<In> ([] (PerChannelAlgorithm* a) { return a->getInputSpecification(); },
                            "all algorithms must have compatible input specifications");
    }

    OutputSpecification getMaxOutputSpecification() override
    {
        return combine<Out> ([] (PerChannelAlgorithm* a) { return a->getMaxOutputSpecification(); },
                             "all algorithms must have compatible output specifications");
    }

    OutputSpecification getOutputSpecification() override
    {
        return combine<Out> ([] (PerChannelAlgorithm* a) { return a->getOutputSpecification(); },
                             "all algorithms must have compatible output specifications");
    }

    /** The containers against the combined specifications ("invalid input buffer: ...",
        "invalid output buffer: ..."); a container whose channel count differs from the number of
        algorithms fails with "invalid number of channels: n; expected: m"; then, only if all
        passed, each algorithm's own canProcess on its channel. Never throws. */
    ValidationResult canProcess (const MultiChannel<In>& input, const MultiChannel<Out>& output) override
    {
        try
        {
            ValidationResult result (true);
            result.appendWithContext ("invalid input buffer", getInputSpecification().check (input));
            result.appendWithContext ("invalid output buffer", getOutputSpecification().check (output));
            if (! result.isOk())
                return result;

            // Guard the per-channel loop: an unprepared wrapper describes a layout without
            // channels, which constrains no container.
            result.appendWithContext ("invalid input buffer", checkChannelCount (input.getNumChannels()));
            result.appendWithContext ("invalid output buffer", checkChannelCount (output.getNumChannels()));
            if (! result.isOk())
                return result;

            for (int c = 0; c < input.getNumChannels(); ++c)
            {
                typename In::Section inputChannel (input.getChannelData (c), input.getNumElements());
                if constexpr (std::is_same_v<Out, Vector<float>>)
                {
                    typename Out::Section outputChannel (output.getChannelData (c), output.getNumElements());
                    result &= algorithms[static_cast<std::size_t> (c)]->canProcess (inputChannel, outputChannel);
                }
                else
                {
                    result &= algorithms[static_cast<std::size_t> (c)]->canProcess (inputChannel, output[c]);
                }
            }
            return result;
        }
        catch (const std::exception& error)
        {
            return ValidationResult (false, error.what());
        }
        catch (...)
        {
            return ValidationResult (false, "unknown exception");
        }
    }

protected:
    /** "no algorithm was set", the "channelLayout" check, then one channel per algorithm
        ("invalid number of channels: n; expected: m"). */
    ValidationResult checkParameters (const ParameterMap& parameterMap) override
    {
        if (algorithms.empty())
            return ValidationResult (false, "no algorithm was set");
        const ValidationResult keyCheck = checkDeclaredParameter (parameterMap, channelLayoutKey(), this);
        if (! keyCheck.isOk())
            return keyCheck;
        const MultiChannelLayout& layout = getParameterValue (parameterMap, channelLayoutKey(), this).get();
        return checkChannelCount (layout.getNumChannels());
    }

    void prepareImpl (const ParameterMap& parameterMap) override
    {
        preparedLayout = &getParameterValue (parameterMap, channelLayoutKey(), this).get();
    }

    /** The wrapper keeps nothing but the prepared layout, which a reset leaves as it is (the base
        resets the wrapped algorithms): the same state as preparing again from the stored
        parameters, without copying them, so that a reset on a processing thread never allocates. */
    void resetImpl() override {}

    void processImpl (const MultiChannel<In>& input, MultiChannel<Out>& output) override
    {
        for (int c = 0; c < input.getNumChannels(); ++c)
        {
            typename In::Section inputChannel (input.getChannelData (c), input.getNumElements());
            if constexpr (std::is_same_v<Out, Vector<float>>)
            {
                typename Out::Section outputChannel (output.getChannelData (c), output.getNumElements());
                algorithms[static_cast<std::size_t> (c)]->process (inputChannel, outputChannel);
            }
            else
            {
                algorithms[static_cast<std::size_t> (c)]->process (inputChannel, output[c]);
            }
        }
    }

private:
    ValidationResult checkChannelCount (int numChannels) const
    {
        const int expected = static_cast<int> (algorithms.size());
        if (numChannels == expected)
            return ValidationResult (true);
        return ValidationResult (false, "invalid number of channels: " + std::to_string (numChannels) +
                                            "; expected: " + std::to_string (expected));
    }

    void requireAlgorithms() const
    {
        if (algorithms.empty())
            throw AlgorithmExceptions::InvalidState (this, "no algorithms were set");
    }

    template <typename Element, typename Ask>
    Specification<MultiChannel<Element>> combine (Ask ask, const char* incompatibleText)
    {
        requireAlgorithms();
        Specification<MultiChannel<Element>> specification;
        if (preparedLayout->isGeneric())
            specification.numChannels.setFixedNumElements (preparedLayout->getNumChannels());
        else
            specification.channelLayout = LayoutReference (*preparedLayout);

        specification.elements = ask (algorithms.front());
        if (algorithms.size() >= 2)
            for (PerChannelAlgorithm* algorithm : uniqueAlgorithms)
            {
                const Specification<Element> next = ask (algorithm);
                if (! Specification<Element>::checkCompatible (specification.elements, next).isOk())
                    throw AlgorithmExceptions::InvalidState (this, incompatibleText);
                specification.elements.intersect (next);
            }
        return specification;
    }

    void dropAlgorithms() noexcept
    {
        for (PerChannelAlgorithm* algorithm : uniqueAlgorithms)
            this->removeChild (algorithm);
        if (ownsAlgorithms)
            for (PerChannelAlgorithm* algorithm : uniqueAlgorithms)
                delete algorithm;
        algorithms.clear();
        uniqueAlgorithms.clear();
        ownsAlgorithms = false;
    }

    std::vector<PerChannelAlgorithm*> algorithms;
    std::vector<PerChannelAlgorithm*> uniqueAlgorithms;
    bool ownsAlgorithms = false;
    const MultiChannelLayout* preparedLayout = &MultiChannelLayout::none;
};

} // namespace tenvar
