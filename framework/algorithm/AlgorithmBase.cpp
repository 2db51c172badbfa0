#include "framework/algorithm/AlgorithmBase.h"

#include "framework/algorithm/AlgorithmExceptions.h"

#include <algorithm>
#include <exception>
#include <sstream>

namespace tenvar
{

namespace
{
std::string addressText (const void* address)
{
    std::ostringstream stream;
    stream << address;
    return stream.str();
}
} // namespace

SetParameterResult SetParameterResult::handled (const ValidationResult& result, bool forward)
{
    return SetParameterResult (result, forward);
}

SetParameterResult SetParameterResult::notHandled (bool forward)
{
    return SetParameterResult (ValidationResult (false), forward);
}

AuxOutputQuery AuxOutputQuery::supported (const ValidationResult& readiness)
{
    return AuxOutputQuery (readiness, true);
}

AuxOutputQuery AuxOutputQuery::notSupported()
{
    return AuxOutputQuery (ValidationResult (false, "requested aux output is not supported"), false);
}

// ------------------------------------------------------------------------------------------------

AlgorithmBase::AlgorithmBase (const std::string& algorithmName, const std::string& algorithmInstanceName)
    : name (algorithmName), instanceName (algorithmInstanceName.empty() ? addressText (this) : algorithmInstanceName)
{
}

AlgorithmBase::~AlgorithmBase() = default;

std::string AlgorithmBase::getMessageContext() const
{
    std::string context = "[" + name + "]";
    if (! instanceName.empty())
        context += " " + instanceName;
    return context;
}

void AlgorithmBase::declareParameter (const ParameterBase& key)
{
    parameters.emplace_back (key, this);
}

void AlgorithmBase::declareRuntimeParameter (const ParameterBase& key)
{
    runtimeParameters.emplace_back (key, this);
}

void AlgorithmBase::declareAuxOutput (const ParameterBase& key)
{
    auxOutputs.emplace_back (key, this);
}

std::vector<ParameterInfo> AlgorithmBase::getAuxOutputInfos() const
{
    std::vector<ParameterInfo> infos = auxOutputs;
    for (AlgorithmBase* child : children)
        if (getChildOptions (child).exposeAuxOutputs)
        {
            const auto childInfos = child->getAuxOutputInfos();
            infos.insert (infos.end(), childInfos.begin(), childInfos.end());
        }
    return infos;
}

void AlgorithmBase::addChild (AlgorithmBase* child, ChildOptions options, int index)
{
    childOptions[child] = options;
    insertChild (child, index);
}

void AlgorithmBase::removeChild (AlgorithmBase* child)
{
    childOptions.erase (child);
    const auto found = std::find (children.begin(), children.end(), child);
    if (found != children.end())
        children.erase (found);
}

AlgorithmBase::ChildOptions AlgorithmBase::getChildOptions (const AlgorithmBase* child) const
{
    const auto found = childOptions.find (child);
    return found != childOptions.end() ? found->second : noChildOptions();
}

// ------------------------------------------------------------------------------------------------

ValidationResult AlgorithmBase::canPrepare (const ParameterMap& parameterMap)
{
    if (prepared)
        return ValidationResult (false, "was already prepared");
    try
    {
        ValidationResult collected (true);
        collected &= checkParameters (parameterMap);
        for (AlgorithmBase* child : children)
            collected &= canPrepareChild (parameterMap, child);
        ValidationResult result (true);
        result.appendWithContext (getMessageContext(), collected);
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

void AlgorithmBase::prepare (const ParameterMap& parameterMap, bool resetAfterPrepare)
{
    const ValidationResult result = canPrepare (parameterMap);
    if (! result.isOk())
        throw AlgorithmExceptions::CannotPrepare (this, result.joinMessages());

    std::size_t childrenStarted = 0;
    try
    {
        for (AlgorithmBase* child : children)
        {
            ++childrenStarted;
            prepareChild (parameterMap, child);
        }
        prepareImpl (parameterMap);
    }
    catch (...)
    {
        // Undo the children's preparation so that the tree can be prepared again: a child left
        // prepared under an unprepared owner would fail every later check with "was already prepared".
        for (std::size_t i = childrenStarted; i-- > 0;)
        {
            try
            {
                children[i]->unprepare();
            }
            catch (...)
            {
                // The first exception is the one the caller needs to see.
            }
        }
        throw;
    }

    if (&storedParameters != &parameterMap)
        storedParameters = parameterMap;
    prepared = true;
    if (resetAfterPrepare)
        reset();
}

void AlgorithmBase::reset()
{
    if (! prepared)
        return;
    for (AlgorithmBase* child : children)
        child->reset();
    resetImpl();
}

void AlgorithmBase::unprepare()
{
    if (! prepared)
        return;
    prepared = false;
    processed = false;
    storedParameters.clear();
    for (AlgorithmBase* child : children)
        child->unprepare();
    releaseImpl();
}

ValidationResult AlgorithmBase::setParameter (const std::string& parameterName, const any& value)
{
    if (! prepared)
        return ValidationResult (false, "is not prepared");
    const SetParameterResult own = setParameterImpl (parameterName, value);
    if (! own.forwardToChildren)
        return ValidationResult (own);

    bool accepted = own.isOk();
    for (AlgorithmBase* child : children)
    {
        if (accepted)
            break;
        if (getChildOptions (child).forwardParameters)
            accepted = child->setParameter (parameterName, value).isOk();
    }
    return ValidationResult (accepted);
}

AuxOutputQuery AlgorithmBase::canComputeAuxOutput (const std::string& outputName, const std::type_info* type)
{
    AuxOutputQuery own = canComputeAuxOutputImpl (outputName, type);
    if (own.isSupported)
        return own;
    for (AlgorithmBase* child : children)
        if (getChildOptions (child).exposeAuxOutputs)
        {
            AuxOutputQuery answer = child->canComputeAuxOutput (outputName, type);
            if (answer.isSupported)
                return answer;
        }
    return AuxOutputQuery::notSupported();
}

any AlgorithmBase::getAuxOutput (const std::string& outputName)
{
    any value = computeAuxOutputImpl (outputName);
    if (value.has_value())
        return value;
    for (AlgorithmBase* child : children)
        if (getChildOptions (child).exposeAuxOutputs)
        {
            any childValue = child->getAuxOutput (outputName);
            if (childValue.has_value())
                return childValue;
        }
    return any();
}

// ------------------------------------------------------------------------------------------------
// Default behaviour of the overridable steps.

ValidationResult AlgorithmBase::checkParameters (const ParameterMap& parameterMap)
{
    ValidationResult result (true);
    for (const ParameterInfo& declaration : parameters)
        result &= checkDeclaredParameter (parameterMap, declaration, this);
    return result;
}

ValidationResult AlgorithmBase::canPrepareChild (const ParameterMap& parameterMap, AlgorithmBase* child)
{
    return child->canPrepare (getChildParameters (parameterMap, child));
}

void AlgorithmBase::prepareChild (const ParameterMap& parameterMap, AlgorithmBase* child)
{
    child->prepare (getChildParameters (parameterMap, child), false);
}

ParameterMap AlgorithmBase::getChildParameters (const ParameterMap& parameterMap, AlgorithmBase*)
{
    return parameterMap;
}

void AlgorithmBase::prepareImpl (const ParameterMap&) {}

SetParameterResult AlgorithmBase::setParameterImpl (const std::string&, const any&)
{
    return SetParameterResult::notHandled (true);
}

AuxOutputQuery AlgorithmBase::canComputeAuxOutputImpl (const std::string& outputName, const std::type_info* type)
{
    if (type == nullptr)
        return AuxOutputQuery::notSupported();
    const auto infos = getAuxOutputInfos();
    const bool declared = std::any_of (infos.begin(), infos.end(),
                                       [&] (const ParameterInfo& info)
                                       { return info.getName() == outputName && info.getType() == *type; });
    if (! declared)
        return AuxOutputQuery::notSupported();
    if (! prepared)
        return AuxOutputQuery::supported (ValidationResult (false, "was not prepared"));
    if (! processed)
        return AuxOutputQuery::supported (ValidationResult (false, "process() was not called yet"));
    return AuxOutputQuery::supported (ValidationResult (true));
}

any AlgorithmBase::computeAuxOutputImpl (const std::string&)
{
    return any();
}

void AlgorithmBase::resetImpl()
{
    const ParameterMap copy = storedParameters;
    releaseImpl();
    prepareImpl (copy);
}

void AlgorithmBase::releaseImpl() {}

int getLatencyOf (const AlgorithmBase* algorithm)
{
    const auto* withLatency = dynamic_cast<const AlgorithmExtensions::IntroducesLatency*> (algorithm);
    return withLatency != nullptr ? withLatency->getLatency() : 0;
}

} // namespace tenvar
