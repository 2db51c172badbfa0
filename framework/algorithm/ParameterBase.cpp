#include "framework/algorithm/ParameterBase.h"

#include "framework/algorithm/AlgorithmBase.h"
#include "framework/algorithm/AlgorithmExceptions.h"

namespace tenvar
{

const std::string parameterNameSeparator = "::";

ParameterBase::~ParameterBase() = default;

ParameterInfo::ParameterInfo (const ParameterBase& declaredKey, AlgorithmBase* declaringAlgorithm)
    : ParameterBase (declaredKey.getName(), declaredKey.getType()), owner (declaringAlgorithm), key (&declaredKey)
{
}

ParameterInfo::ParameterInfo (const ParameterInfo& other)
    : ParameterBase (other.key->getName(), other.key->getType()), owner (other.owner), key (other.key)
{
}

ParameterInfo& ParameterInfo::operator= (const ParameterInfo& other)
{
    ParameterBase::operator= (other);
    owner = other.owner;
    key = other.key;
    return *this;
}

ParameterInfo::~ParameterInfo() = default;

bool ParameterInfo::isRequired() const
{
    return key->isRequired();
}

std::string ParameterInfo::getConditionDescription() const
{
    return key->getConditionDescription();
}

ValidationResult ParameterInfo::validate (const any& value) const
{
    return key->validate (value);
}

namespace
{
/** Steps 1 to 3 of the lookup; accept decides whether an existing entry counts. */
template <typename Accept>
ParameterMap::const_iterator lookUp (const ParameterMap& parameters, const std::string& name,
                                     const AlgorithmBase* instance, Accept accept)
{
    if (instance != nullptr)
    {
        for (const std::string* prefix : {&instance->getInstanceNameRef(), &instance->getNameRef()})
        {
            const auto found = parameters.find (*prefix + parameterNameSeparator + name);
            if (found != parameters.end() && accept (found->second))
                return found;
        }
    }
    const auto found = parameters.find (name);
    if (found != parameters.end() && accept (found->second))
        return found;
    return parameters.end();
}
} // namespace

ParameterMap::const_iterator findParameter (const ParameterMap& parameters, const std::string& name,
                                            const AlgorithmBase* instance)
{
    return lookUp (parameters, name, instance, [] (const any&) { return true; });
}

ValidationResult checkDeclaredParameter (const ParameterMap& parameters, const ParameterBase& declaration,
                                         const AlgorithmBase* instance)
{
    const std::string name = declaration.getName();
    const auto found = findParameter (parameters, name, instance);
    if (found != parameters.end())
        return declaration.validate (found->second);
    if (! declaration.isRequired())
        return ValidationResult (true);
    return ValidationResult (false, "Missing required parameter: " + name);
}

namespace detail
{
ParameterMap::const_iterator findParameterOfType (const ParameterMap& parameters, const std::string& name,
                                                  const AlgorithmBase* instance, const std::type_info& valueType)
{
    return lookUp (parameters, name, instance, [&valueType] (const any& value) { return value.type() == valueType; });
}

void throwMissingRequiredParameter (const AlgorithmBase* instance, const std::string& name)
{
    throw AlgorithmExceptions::MissingRequiredParameter (instance, name);
}

void throwInvalidParameterValue (const AlgorithmBase* instance, const std::string& name, const std::string& messages)
{
    throw AlgorithmExceptions::InvalidParameterValue (instance, name, messages);
}
} // namespace detail

} // namespace tenvar
