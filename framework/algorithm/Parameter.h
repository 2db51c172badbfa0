#pragma once

#include "framework/algorithm/Any.h"
#include "framework/algorithm/ParameterBase.h"
#include "framework/algorithm/ValidationResult.h"
#include "framework/algorithm/Validators.h"
#include "framework/algorithm/ValueToString.h"

#include <memory>
#include <string>

namespace tenvar
{

/** A typed key: name, value type T, an optional default value and an optional validator, both owned.
    Keys are static objects of the declaring algorithm's translation unit, built before main and
    never changed afterwards, so any number of threads may use them at once. Not copyable. */
template <typename T> class TypedParameterBase : public ParameterBase
{
public:
    ~TypedParameterBase() override = default;

    TypedParameterBase (const TypedParameterBase&) = delete;
    TypedParameterBase& operator= (const TypedParameterBase&) = delete;

    /** True when there is no default value. */
    bool isRequired() const override { return defaultValue == nullptr; }

    std::string getConditionDescription() const override
    {
        return validator != nullptr ? validator->getCondition() : std::string();
    }

    /** Type check (an empty value fails it too), then the validator. Never throws for a value made
        the usual way. */
    ValidationResult validate (const any& value) const override
    {
        if (value.type() != *type)
            return ValidationResult (false, std::string ("invalid type: ") + value.type().name() +
                                                "; expected: " + type->name());
        if (validator == nullptr)
            return ValidationResult (true);
        return checkValue (*validator, any_cast<T> (value));
    }

    const T* getDefaultValue() const noexcept { return defaultValue.get(); }
    const Validator<T>* getValidator() const noexcept { return validator.get(); }

    /** A pass, or a failure "value: <value>; violated condition: <condition>". */
    static ValidationResult checkValue (const Validator<T>& check, const T& value)
    {
        if (check.test (value))
            return ValidationResult (true);
        return ValidationResult (false,
                                 "value: " + valueToString (value) + "; violated condition: " + check.getCondition());
    }

    static std::string valueToString (const T& value) { return tenvar::valueToString (value); }

protected:
    /** Takes ownership of the validator (allocated with new by the caller), which may be null. */
    TypedParameterBase (const std::string& keyName, std::unique_ptr<T> defaultKeyValue, Validator<T>* keyValidator)
        : ParameterBase (keyName, typeid (T)), defaultValue (std::move (defaultKeyValue)), validator (keyValidator)
    {
    }

private:
    std::unique_ptr<T> defaultValue;
    std::unique_ptr<Validator<T>> validator;
};

/** A key without a default value: required when declared for preparation. */
template <typename T> class Parameter : public TypedParameterBase<T>
{
public:
    explicit Parameter (const std::string& keyName) : TypedParameterBase<T> (keyName, nullptr, nullptr) {}

    /** Takes ownership of the validator (allocated with new). */
    Parameter (const std::string& keyName, Validator<T>* keyValidator)
        : TypedParameterBase<T> (keyName, nullptr, keyValidator)
    {
    }
};

/** A key with a default value, used when a map has no entry for it. */
template <typename T> class OptionalParameter : public TypedParameterBase<T>
{
public:
    OptionalParameter (const std::string& keyName, const T& defaultKeyValue)
        : TypedParameterBase<T> (keyName, std::make_unique<T> (defaultKeyValue), nullptr)
    {
    }

    /** Takes ownership of the validator (allocated with new). */
    OptionalParameter (const std::string& keyName, const T& defaultKeyValue, Validator<T>* keyValidator)
        : TypedParameterBase<T> (keyName, std::make_unique<T> (defaultKeyValue), keyValidator)
    {
    }
};

/** Typed lookup: the steps of findParameter, an entry counting only when it holds a T (a
    wrongly typed qualified entry is skipped and the next step tried). Any thread; reads only. */
template <typename T>
ParameterMap::const_iterator findParameter (const ParameterMap& parameters, const std::string& name,
                                            const AlgorithmBase* instance)
{
    return detail::findParameterOfType (parameters, name, instance, typeid (T));
}

/** Throws AlgorithmExceptions::InvalidParameterValue (instance, name, messages) when the validator
    (if any) rejects the value. */
template <typename T>
void validateParameterValue (const AlgorithmBase* instance, const std::string& name, const T& value,
                             const Validator<T>* validator)
{
    if (validator == nullptr)
        return;
    const ValidationResult result = TypedParameterBase<T>::checkValue (*validator, value);
    if (! result.isOk())
        detail::throwInvalidParameterValue (instance, name, result.joinMessages());
}

/** The value to use for a key: the most specific entry holding a T, else the key's default; either
    is validated (InvalidParameterValue on failure). Neither: MissingRequiredParameter.
    Called while preparing, never per block. */
template <typename T>
T getParameterValue (const ParameterMap& parameters, const TypedParameterBase<T>& key, const AlgorithmBase* instance)
{
    const std::string name = key.getName();
    const auto found = findParameter<T> (parameters, name, instance);
    if (found != parameters.end())
    {
        T value = any_cast<T> (found->second);
        validateParameterValue<T> (instance, name, value, key.getValidator());
        return value;
    }
    if (const T* defaultValue = key.getDefaultValue())
    {
        T value = *defaultValue;
        validateParameterValue<T> (instance, name, value, key.getValidator());
        return value;
    }
    detail::throwMissingRequiredParameter (instance, name);
}

/** The same question as getParameterValue without throwing: "Missing required parameter: <name>",
    the validator's verdict on the found value or the default, or a pass. */
template <typename T>
ValidationResult checkParameter (const ParameterMap& parameters, const TypedParameterBase<T>& key,
                                 const AlgorithmBase* instance)
{
    const std::string name = key.getName();
    const auto found = findParameter<T> (parameters, name, instance);
    const Validator<T>* validator = key.getValidator();
    if (found == parameters.end())
    {
        const T* defaultValue = key.getDefaultValue();
        if (defaultValue == nullptr)
            return ValidationResult (false, "Missing required parameter: " + name);
        if (validator != nullptr)
            return TypedParameterBase<T>::checkValue (*validator, *defaultValue);
        return ValidationResult (true);
    }
    if (validator != nullptr)
        return TypedParameterBase<T>::checkValue (*validator, any_cast<T> (found->second));
    return ValidationResult (true);
}

/** Sets the entry under the key's plain name, replacing an earlier value of any type. */
template <typename T>
void setParameterValue (ParameterMap& parameters, const TypedParameterBase<T>& key, const T& value)
{
    parameters[key.getName()] = any (value);
}

/** A run-time value read with a key: with a default, the held T or the default for an empty or
    otherwise typed value; without a default, the held T or bad_any_cast. */
template <typename T> T valueOrDefault (const any& value, const TypedParameterBase<T>& key)
{
    if (const T* defaultValue = key.getDefaultValue())
        return any_cast_or<T> (value, *defaultValue);
    return any_cast<T> (value);
}

} // namespace tenvar
