#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>

/*  The exceptions of the algorithm framework. Their whole content is the text handed to
    std::runtime_error, composed as

        "[" + run-time type name of the failing object + "] " + fixed text + ": " + details

    The bracket part is left out when there is no object (a null pointer or nullptr), the ": " when
    either the fixed text or the details are empty. The type name is the platform's
    std::type_info::name (a mangled name with GCC and Clang) with "struct ", "class ", "tenvar::"
    and blanks removed.

    Thrown only while preparing, checking or configuring an algorithm: never from a processing path
    that has passed its checks. Any thread. */

namespace tenvar
{
namespace AlgorithmExceptions
{

/** Cleans the type name and composes the text as described above. */
std::string formatMessage (const std::string& typeName, const std::string& message, const std::string& details);

/** The run-time type name of the instance (of its dynamic type when T is polymorphic), or the
    empty string for a null pointer, composed with formatMessage. */
template <typename T>
std::string makeMessage (const T* instance, const std::string& message, const std::string& details)
{
    std::string typeName;
    if (instance != nullptr)
    {
        if constexpr (std::is_polymorphic_v<T>)
            typeName = typeid (*instance).name();
        else
            typeName = typeid (T).name();
    }
    return formatMessage (typeName, message, details);
}

inline std::string makeMessage (std::nullptr_t, const std::string& message, const std::string& details)
{
    return formatMessage (std::string(), message, details);
}

/** Base of every framework exception; never thrown directly by the library. Catch by reference:
    a copy keeps the text. */
class Error : public std::runtime_error
{
public:
    explicit Error (const std::string& text) : std::runtime_error (text) {}
    ~Error() override;
};

// One class per failure kind; each takes the failing object (or nullptr) and the details part.
#define TENVAR_DECLARE_ALGORITHM_EXCEPTION(ClassName, fixedText)                                                       \
    class ClassName : public Error                                                                                     \
    {                                                                                                                  \
    public:                                                                                                            \
        static constexpr const char* text = fixedText;                                                                 \
        template <typename T>                                                                                          \
        ClassName (const T* instance, const std::string& details) : Error (makeMessage (instance, text, details))      \
        {                                                                                                              \
        }                                                                                                              \
        ClassName (std::nullptr_t, const std::string& details) : Error (makeMessage (nullptr, text, details)) {}       \
        ~ClassName() override;                                                                                         \
    };

TENVAR_DECLARE_ALGORITHM_EXCEPTION (InvalidState, "Instance is in an invalid state")
TENVAR_DECLARE_ALGORITHM_EXCEPTION (CannotProcess, "Instance cannot process")
TENVAR_DECLARE_ALGORITHM_EXCEPTION (InvalidArgument, "Invalid argument(s) given")
TENVAR_DECLARE_ALGORITHM_EXCEPTION (CannotComputeAuxOutput, "Instance cannot compute aux output")
TENVAR_DECLARE_ALGORITHM_EXCEPTION (CannotPrepare, "Cannot prepare instance")

#undef TENVAR_DECLARE_ALGORITHM_EXCEPTION

/** A required parameter is absent; the details part is the parameter's name. */
class MissingRequiredParameter : public Error
{
public:
    static constexpr const char* text = "Missing required parameter";
    template <typename T>
    MissingRequiredParameter (const T* instance, const std::string& parameterName)
        : Error (makeMessage (instance, text, parameterName))
    {
    }
    MissingRequiredParameter (std::nullptr_t, const std::string& parameterName)
        : Error (makeMessage (nullptr, text, parameterName))
    {
    }
    ~MissingRequiredParameter() override;
};

/** A value failed its key's validator; the details part is "key: " + name + "; " + the messages. */
class InvalidParameterValue : public Error
{
public:
    static constexpr const char* text = "Invalid parameter value";
    template <typename T>
    InvalidParameterValue (const T* instance, const std::string& parameterName, const std::string& messages)
        : Error (makeMessage (instance, text, "key: " + parameterName + "; " + messages))
    {
    }
    InvalidParameterValue (std::nullptr_t, const std::string& parameterName, const std::string& messages)
        : Error (makeMessage (nullptr, text, "key: " + parameterName + "; " + messages))
    {
    }
    ~InvalidParameterValue() override;
};

} // namespace AlgorithmExceptions
} // namespace tenvar
