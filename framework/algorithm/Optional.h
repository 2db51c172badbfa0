#pragma once

#include <exception>

namespace tenvar
{

/** Thrown by optional::value on an empty optional. The text is std::exception's own. */
class bad_optional_access : public std::exception
{
public:
    ~bad_optional_access() override;
};

/** A value that may be absent. The value member always exists: an empty optional holds T()
    (zero for the arithmetic types), and a copy of an empty optional holds T() as well.

    Empty on default construction; engaged when constructed from a T. Any thread; one at a time. */
template <typename T> class optional
{
public:
    optional() : heldValue(), engaged (false) {}
    optional (const T& value) : heldValue (value), engaged (true) {}

    optional (const optional& other) : heldValue (other.engaged ? other.heldValue : T()), engaged (other.engaged) {}
    optional& operator= (const optional& other)
    {
        heldValue = other.engaged ? other.heldValue : T();
        engaged = other.engaged;
        return *this;
    }

    bool has_value() const noexcept { return engaged; }

    /** The held value; throws bad_optional_access when empty. */
    const T& value() const
    {
        if (!engaged)
            throw bad_optional_access();
        return heldValue;
    }

    T& value()
    {
        if (!engaged)
            throw bad_optional_access();
        return heldValue;
    }

    /** Two empty optionals are equal, an empty and an engaged one unequal, two engaged ones
        compare their values. */
    friend bool operator== (const optional& a, const optional& b)
    {
        if (a.engaged != b.engaged)
            return false;
        return !a.engaged || a.heldValue == b.heldValue;
    }
    friend bool operator!= (const optional& a, const optional& b) { return !(a == b); }

private:
    T heldValue;
    bool engaged;
};

} // namespace tenvar
