#pragma once

#include <exception>
#include <optional>

namespace tenvar
{

/** Thrown by optional::value on an empty optional. The text is std::exception's own. */
class bad_optional_access : public std::exception
{
public:
    ~bad_optional_access() override;
};

/** A value that may be absent. Empty on default construction; engaged when constructed from a T.
    An empty optional exposes no value (value() throws), so T need not be default-constructible
    (a ReferenceWrapper can be held). Any thread; one at a time. */
template <typename T> class optional
{
public:
    optional() = default;
    optional (const T& value) : held (value) {}

    bool has_value() const noexcept { return held.has_value(); }

    /** The held value; throws bad_optional_access when empty. */
    const T& value() const
    {
        if (! held.has_value())
            throw bad_optional_access();
        return *held;
    }

    T& value()
    {
        if (! held.has_value())
            throw bad_optional_access();
        return *held;
    }

    /** Two empty optionals are equal, an empty and an engaged one unequal, two engaged ones
        compare their values. */
    friend bool operator== (const optional& a, const optional& b)
    {
        if (a.has_value() != b.has_value())
            return false;
        return ! a.has_value() || *a.held == *b.held;
    }
    friend bool operator!= (const optional& a, const optional& b) { return ! (a == b); }

private:
    std::optional<T> held;
};

} // namespace tenvar
