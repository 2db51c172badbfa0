#pragma once

#include "framework/algorithm/Any.h"
#include "framework/algorithm/ParameterBase.h"
#include "framework/algorithm/ValidationResult.h"

#include <algorithm>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace tenvar
{

namespace Tree
{
/** The tree part of an algorithm: a parent and an ordered, non-owning child list. */
template <typename T> class Node
{
public:
    virtual ~Node() = default;

    T* getParent() const noexcept { return parent; }
    const std::vector<T*>& getChildren() const noexcept { return children; }

protected:
    /** Sets the child's parent to this node. A negative index, or an empty list, appends; a
        non-negative index inserts before position max (index, count - 1), so children added one
        after another with index 0 stand in the order a1, a2, ..., an, a0. */
    void insertChild (T* child, int index)
    {
        static_cast<Node*> (child)->parent = static_cast<T*> (this);
        if (index < 0 || children.empty())
        {
            children.push_back (child);
            return;
        }
        const int count = static_cast<int> (children.size());
        const int position = std::min (std::max (index, count - 1), count); // past the end: append
        children.insert (children.begin() + position, child);
    }

    T* parent = nullptr;
    std::vector<T*> children;
};
} // namespace Tree

/** A ValidationResult with the flag that says whether run-time parameters the answering algorithm
    did not take are offered to its children. */
class SetParameterResult : public ValidationResult
{
public:
    bool forwardToChildren = true;

    /** The algorithm's verdict on a name it owns. */
    static SetParameterResult handled (const ValidationResult& result, bool forward);
    /** A failure without messages: the name is not this algorithm's. */
    static SetParameterResult notHandled (bool forward);

private:
    SetParameterResult (const ValidationResult& result, bool forward)
        : ValidationResult (result), forwardToChildren (forward)
    {
    }
};

/** A ValidationResult (can the output be computed now?) with isSupported (does the algorithm
    deliver an output of that name and type at all?). */
class AuxOutputQuery : public ValidationResult
{
public:
    bool isSupported = false;

    static AuxOutputQuery supported (const ValidationResult& readiness);
    /** A failure "requested aux output is not supported". */
    static AuxOutputQuery notSupported();

private:
    AuxOutputQuery (const ValidationResult& result, bool supportedOutput)
        : ValidationResult (result), isSupported (supportedOutput)
    {
    }
};

namespace AlgorithmExtensions
{
/** Mix-in of algorithms that delay their output. */
class IntroducesLatency
{
public:
    virtual ~IntroducesLatency() = default;
    /** The latency in samples. */
    virtual int getLatency() const = 0;
};
} // namespace AlgorithmExtensions

/** The base of every framework algorithm and its life cycle:

    construction (declare keys, add fixed children) -> canPrepare / prepare (parameter map) ->
    process blocks (Algorithm) -> setParameter, canComputeAuxOutput / getAuxOutput, reset ->
    unprepare -> prepare again.

    Algorithms form a tree. Preparation, reset and unpreparation walk all children in order;
    run-time parameters and auxiliary outputs follow each child's options. An algorithm does not
    own its children through the tree: owners keep them as members, removeChild before destroying
    them and destroy them themselves.

    Threads: no lock, no atomic. Every call on one tree must come from one thread at a time; the
    owner serialises configuration against processing. Only the processing path (Algorithm::process
    of an algorithm whose checks pass) is meant for the audio thread; everything else allocates. */
class AlgorithmBase : public Tree::Node<AlgorithmBase>
{
public:
    /** Three flags per child. The first is stored and read by nothing. */
    struct ChildOptions
    {
        bool reserved = false;
        /** Run-time parameters the owner does not take are offered to this child. */
        bool forwardParameters = false;
        /** The child's auxiliary outputs are searched and listed through the owner. */
        bool exposeAuxOutputs = false;
    };
    static ChildOptions noChildOptions() { return {false, false, false}; }
    static ChildOptions allChildOptions() { return {true, true, true}; }

    /** An empty instance name is replaced by the object's address as a stream writes a pointer
        ("0x..."), so the instance name is never empty. */
    AlgorithmBase (const std::string& algorithmName, const std::string& algorithmInstanceName);
    /** Deletes no child and does not detach from the parent. */
    ~AlgorithmBase() override;

    AlgorithmBase (const AlgorithmBase&) = delete;
    AlgorithmBase& operator= (const AlgorithmBase&) = delete;

    std::string getName() const { return name; }
    std::string getInstanceName() const { return instanceName; }
    const std::string& getNameRef() const noexcept { return name; }
    const std::string& getInstanceNameRef() const noexcept { return instanceName; }

    /** "[" + name + "]", then a blank and the instance name when that is not empty. */
    std::string getMessageContext() const;

    bool isPrepared() const noexcept { return prepared; }
    bool hasProcessed() const noexcept { return processed; }

    /** The map the algorithm was prepared with (empty before and after preparation). */
    const ParameterMap& getParameters() const noexcept { return storedParameters; }

    /** The declarations (prepare parameters, run-time parameters, auxiliary outputs). */
    const std::vector<ParameterInfo>& getParameterInfos() const noexcept { return parameters; }
    const std::vector<ParameterInfo>& getRuntimeParameterInfos() const noexcept { return runtimeParameters; }

    /** This algorithm's auxiliary outputs, then, for each child whose outputs are exposed, its own. */
    std::vector<ParameterInfo> getAuxOutputInfos() const;

    /** Every problem that would stop prepare, each message prefixed by the contexts from this
        algorithm down ("[Owner] a: [Child] b: Missing required parameter: sampleRate"). An already
        prepared algorithm answers only "was already prepared" (no context). Never throws: an
        exception inside becomes its what() text (or "unknown exception"). */
    ValidationResult canPrepare (const ParameterMap& parameterMap);

    /** canPrepare (failure: AlgorithmExceptions::CannotPrepare with the joined messages, nothing
        changed), then every child in order, then prepareImpl, then the map is stored and the
        algorithm is prepared; reset when resetAfterPrepare is set.
        If a child's preparation or prepareImpl throws, the children prepared so far are
        unprepared again in reverse order and the exception passes on, so the tree can be
        prepared again. */
    virtual void prepare (const ParameterMap& parameterMap, bool resetAfterPrepare);

    /** Nothing when unprepared; else every child's reset in order, then resetImpl. Keeps the
        processed flag. */
    void reset();

    /** Nothing when unprepared; else clears both flags and the stored map, unprepares the children
        in order, then releaseImpl. */
    void unprepare();

    /** "is not prepared" when unprepared. Otherwise setParameterImpl decides; a name it does not
        take (with forwarding) is offered to the children with forwardParameters, in order, until
        one accepts. The forwarded answer carries the flag only. Never throws for an unknown name. */
    ValidationResult setParameter (const std::string& parameterName, const any& value);

    /** Whether an output of that name and type exists here or in an exposed child (isSupported)
        and whether it can be computed now (the validation part). */
    AuxOutputQuery canComputeAuxOutput (const std::string& outputName, const std::type_info* type);

    /** The output's value from this algorithm or the first exposed child that gives one; an empty
        any when none does. Makes no readiness check: ask canComputeAuxOutput first. */
    any getAuxOutput (const std::string& outputName);

    /** Adds a child with its options (replacing earlier options); see Tree::Node::insertChild. */
    void addChild (AlgorithmBase* child, ChildOptions options, int index = -1);

    /** Forgets the child's options and its first occurrence in the list; its parent is left. */
    void removeChild (AlgorithmBase* child);

    ChildOptions getChildOptions (const AlgorithmBase* child) const;

protected:
    void declareParameter (const ParameterBase& key);
    void declareRuntimeParameter (const ParameterBase& key);
    void declareAuxOutput (const ParameterBase& key);

    /** The declared-parameter check of every prepare parameter, combined. */
    virtual ValidationResult checkParameters (const ParameterMap& parameterMap);
    /** The child's canPrepare with getChildParameters. */
    virtual ValidationResult canPrepareChild (const ParameterMap& parameterMap, AlgorithmBase* child);
    /** The child's prepare with getChildParameters, without reset. */
    virtual void prepareChild (const ParameterMap& parameterMap, AlgorithmBase* child);
    /** A copy of the map. */
    virtual ParameterMap getChildParameters (const ParameterMap& parameterMap, AlgorithmBase* child);
    /** Builds this algorithm's own state from the map it is given (the stored map still holds the
        previous contents). */
    virtual void prepareImpl (const ParameterMap& parameterMap);
    /** notHandled (true) unless overridden. */
    virtual SetParameterResult setParameterImpl (const std::string& parameterName, const any& value);
    /** The declared auxiliary outputs: "was not prepared", "process() was not called yet" or a pass;
        notSupported for an unknown name or type. */
    virtual AuxOutputQuery canComputeAuxOutputImpl (const std::string& outputName, const std::type_info* type);
    /** An empty any unless overridden. */
    virtual any computeAuxOutputImpl (const std::string& outputName);
    /** releaseImpl, then prepareImpl with a copy of the stored map. */
    virtual void resetImpl();
    /** Releases this algorithm's own state; nothing by default. */
    virtual void releaseImpl();

    void setProcessed() noexcept { processed = true; }

private:
    std::string name;
    std::string instanceName;
    std::map<const AlgorithmBase*, ChildOptions> childOptions;
    bool prepared = false;
    bool processed = false;
    std::vector<ParameterInfo> parameters;
    ParameterMap storedParameters;
    std::vector<ParameterInfo> runtimeParameters;
    std::vector<ParameterInfo> auxOutputs;
};

/** The latency of the algorithm when it has the IntroducesLatency mix-in, else 0 (null too). */
int getLatencyOf (const AlgorithmBase* algorithm);

} // namespace tenvar
