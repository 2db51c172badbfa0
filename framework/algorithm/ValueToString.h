#pragma once

#include "framework/algorithm/Optional.h"
#include "framework/algorithm/Range.h"
#include "framework/algorithm/ReferenceWrapper.h"

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace tenvar
{
namespace detail
{

template <typename T, typename = void> struct IsStreamable : std::false_type
{
};
template <typename T>
struct IsStreamable<T, std::void_t<decltype (std::declval<std::ostream&>() << std::declval<const T&>())>>
    : std::true_type
{
};

template <typename T> struct ValuePrinter
{
    static void print (std::ostream& stream, const T& value)
    {
        if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>)
            stream << (value != nullptr); // a factory function prints as a truth value
        else if constexpr (IsStreamable<T>::value)
            stream << value;
        else
            stream << "<unknown>";
    }
};

template <typename T> struct ValuePrinter<ReferenceWrapper<T>>
{
    static void print (std::ostream& stream, const ReferenceWrapper<T>& value)
    {
        stream << static_cast<const void*> (&value.get());
    }
};

template <typename T> struct ValuePrinter<Range<T>>
{
    static void print (std::ostream& stream, const Range<T>& value)
    {
        stream << "[" << value.getMinimum() << ", " << value.getMaximum() << "]";
    }
};

template <typename T> struct ValuePrinter<optional<T>>
{
    static void print (std::ostream& stream, const optional<T>& value)
    {
        if (! value.has_value())
            stream << "<not set>";
        else
            ValuePrinter<T>::print (stream, value.value());
    }
};

} // namespace detail

/** The text of a value in check messages and condition texts: a default std::stringstream
    (precision 6: 0.5, 48000, 1e-05, -inf), bool as 1/0, a function pointer as 1/0, a
    ReferenceWrapper as the referred object's address, a Range as "[min, max]", an empty optional as
    "<not set>", types without stream output (vectors) as "<unknown>". Any thread. */
template <typename T> std::string valueToString (const T& value)
{
    std::stringstream stream;
    detail::ValuePrinter<T>::print (stream, value);
    return stream.str();
}

} // namespace tenvar
