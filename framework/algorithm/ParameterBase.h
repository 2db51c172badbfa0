#pragma once

#include "framework/algorithm/Any.h"
#include "framework/algorithm/ValidationResult.h"

#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace tenvar
{

class AlgorithmBase;

/** The configuration handed to an algorithm's prepare: entry name to value. An entry is named by a
    key's plain name ("sampleRate"), by algorithm name + "::" + key name ("KFilter::sampleRate")
    or by instance name + "::" + key name; the most specific entry wins (findParameter).
    A map is a value: algorithms keep their own copy. */
using ParameterMap = std::map<std::string, any>;

/** The separator between a qualifying prefix and a key name. */
extern const std::string parameterNameSeparator;

/** The untyped interface of a parameter, run-time parameter or auxiliary-output key: its name, its
    value type, whether a value must be supplied and how a value is checked. Keys are static objects
    of the algorithms' translation units, never change after construction and may be read by any
    thread at once. */
class ParameterBase
{
public:
    ParameterBase (const std::string& keyName, const std::type_info& valueType) : name (keyName), type (&valueType) {}
    virtual ~ParameterBase();

    std::string getName() const { return name; }
    const std::type_info& getType() const noexcept { return *type; }

    /** True when a prepare call must supply a value (the key has no default). */
    virtual bool isRequired() const = 0;

    /** The validator's condition text ("> 0", "in [1, 120]"), empty without a validator. */
    virtual std::string getConditionDescription() const = 0;

    /** The type check, then the validator. Never throws for a wrong or empty value: a failed result
        "invalid type: <held type>; expected: <key type>" or "value: <v>; violated condition: <c>". */
    virtual ValidationResult validate (const any& value) const = 0;

protected:
    ParameterBase (const ParameterBase&) = default;
    ParameterBase& operator= (const ParameterBase&) = default;

    std::string name;
    const std::type_info* type;
};

/** One declaration of a key by an algorithm: the key (static, not owned) and the declaring
    algorithm. isRequired, getConditionDescription and validate forward to the key. */
class ParameterInfo : public ParameterBase
{
public:
    ParameterInfo (const ParameterBase& declaredKey, AlgorithmBase* declaringAlgorithm);
    ParameterInfo (const ParameterInfo& other);
    ParameterInfo& operator= (const ParameterInfo& other);
    ~ParameterInfo() override;

    bool isRequired() const override;
    std::string getConditionDescription() const override;
    ValidationResult validate (const any& value) const override;

    const ParameterBase* getKey() const noexcept { return key; }
    AlgorithmBase* getOwner() const noexcept { return owner; }

private:
    AlgorithmBase* owner;
    const ParameterBase* key;
};

/** Untyped lookup of a key name. With an instance: the entry instance name + "::" + name, else
    algorithm name + "::" + name, else the plain name; without an instance (null) only the plain
    name. The end iterator when nothing is found. Any thread; reads only. */
ParameterMap::const_iterator findParameter (const ParameterMap& parameters, const std::string& name,
                                            const AlgorithmBase* instance);

/** The check of one declared parameter, as prepare runs it: a found entry goes through the
    declaration's validate; a missing optional key passes without validating its default; a missing
    required key fails with "Missing required parameter: " + name. */
ValidationResult checkDeclaredParameter (const ParameterMap& parameters, const ParameterBase& declaration,
                                         const AlgorithmBase* instance);

namespace detail
{
/** The typed lookup behind findParameter<T>: the same three steps, an entry counting only when its
    held type equals valueType. */
ParameterMap::const_iterator findParameterOfType (const ParameterMap& parameters, const std::string& name,
                                                  const AlgorithmBase* instance, const std::type_info& valueType);

[[noreturn]] void throwMissingRequiredParameter (const AlgorithmBase* instance, const std::string& name);
[[noreturn]] void throwInvalidParameterValue (const AlgorithmBase* instance, const std::string& name,
                                              const std::string& messages);
} // namespace detail

} // namespace tenvar
