#pragma once

#include "framework/algorithm/AlgorithmBase.h"
#include "framework/algorithm/AlgorithmExceptions.h"
#include "framework/algorithm/Parameter.h"
#include "framework/algorithm/Specification.h"

#include <exception>

namespace tenvar
{

/** An algorithm with a typed input and output (Vector<float>, MultiChannel<...>, float,
    NoInputOrOutput_t, ...). Derived classes implement processImpl and, where they bound their
    buffers, the specification operations.

    process is the only call meant for the audio thread: with an algorithm whose checks pass it
    allocates nothing on its own account (a passing ValidationResult holds no list, specifications
    are plain values); a failing check allocates its message and throws. */
template <typename In, typename Out> class Algorithm : public AlgorithmBase
{
public:
    using InputType = In;
    using OutputType = Out;

    using AlgorithmBase::AlgorithmBase;

    /** The largest input accepted at all; getInputSpecification unless overridden. */
    virtual Specification<In> getMaxInputSpecification() { return getInputSpecification(); }
    /** What the next input block must satisfy; unbounded unless overridden. */
    virtual Specification<In> getInputSpecification() { return Specification<In>(); }
    virtual Specification<Out> getMaxOutputSpecification() { return getOutputSpecification(); }
    virtual Specification<Out> getOutputSpecification() { return Specification<Out>(); }

    /** "was not prepared", else the input and output against their specifications with the
        contexts "invalid input" and "invalid output". Never throws. */
    virtual ValidationResult canProcess (const In& input, const Out& output)
    {
        try
        {
            if (! isPrepared())
                return ValidationResult (false, "was not prepared");
            ValidationResult result (true);
            result.appendWithContext ("invalid input", getInputSpecification().check (input));
            result.appendWithContext ("invalid output", getOutputSpecification().check (output));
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

    /** canProcess (failure: AlgorithmExceptions::CannotProcess with the joined messages, nothing
        processed), then processImpl, then the processed flag. */
    void process (const In& input, Out& output)
    {
        const ValidationResult result = canProcess (input, output);
        if (! result.isOk())
            throw AlgorithmExceptions::CannotProcess (static_cast<const AlgorithmBase*> (this), result.joinMessages());
        processImpl (input, output);
        setProcessed();
    }

protected:
    virtual void processImpl (const In& input, Out& output) = 0;
};

/** The readiness part of the algorithm's answer for the key's name and type. */
template <typename T> ValidationResult canComputeAuxOutput (AlgorithmBase& algorithm, const TypedParameterBase<T>& key)
{
    return ValidationResult (algorithm.canComputeAuxOutput (key.getName(), &typeid (T)));
}

/** The output's value. A failed readiness check throws CannotComputeAuxOutput with its messages;
    a returned value that is empty or of another type throws bad_any_cast. */
template <typename T> T getAuxOutputValue (AlgorithmBase& algorithm, const TypedParameterBase<T>& key)
{
    const ValidationResult readiness = canComputeAuxOutput (algorithm, key);
    if (! readiness.isOk())
        throw AlgorithmExceptions::CannotComputeAuxOutput (&algorithm, readiness.joinMessages());
    return any_cast<T> (algorithm.getAuxOutput (key.getName()));
}

} // namespace tenvar
