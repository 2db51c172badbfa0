#pragma once

#include <exception>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace tenvar
{

/** Thrown by any_cast when the value is empty or of another type. It is not one of the framework's
    AlgorithmExceptions and passes through their handling unchanged. The text is std::exception's. */
class bad_any_cast : public std::exception
{
public:
    ~bad_any_cast() override;
};

namespace detail
{
template <typename T, typename = void> struct IsEqualityComparable : std::false_type
{
};
template <typename T>
struct IsEqualityComparable<T, std::void_t<decltype (std::declval<const T&>() == std::declval<const T&>())>>
    : std::true_type
{
};
} // namespace detail

/** A holder of one value of any copyable type that remembers the value's type: the type in which
    parameters, run-time parameters and auxiliary outputs cross algorithm boundaries.

    Every held value lives in its own heap object (no small-value storage), so creating or copying
    a non-empty any allocates: keep any values off per-block paths. Copies never share a holder.
    Any thread; one thread at a time per object. */
class any
{
public:
    /** The polymorphic holder of a value. */
    class Value
    {
    public:
        explicit Value (const std::type_info& heldType) noexcept : type (&heldType) {}
        virtual ~Value();

        /** A new holder of the same class with a copy of the value; owned by the caller. */
        virtual Value* clone() const = 0;

        /** True when other is a holder of the same class whose value equals this one (T's equality:
            IEEE comparison for floating point, so a NaN is unequal to itself). Null gives false. */
        virtual bool equals (const Value* other) const = 0;

        const std::type_info* type;

    protected:
        Value (const Value&) = default;
        Value& operator= (const Value&) = default;
    };

    template <typename T> class TypedValue : public Value
    {
    public:
        explicit TypedValue (const T& heldValue) : Value (typeid (T)), value (heldValue) {}

        Value* clone() const override { return new TypedValue (*this); }

        bool equals (const Value* other) const override
        {
            const auto* typedOther = dynamic_cast<const TypedValue*> (other);
            if (typedOther == nullptr)
                return false;
            if constexpr (detail::IsEqualityComparable<T>::value)
                return value == typedOther->value;
            else
                return false;
        }

        T value;

    private:
        TypedValue (const TypedValue&) = default;
    };

    any() noexcept = default;

    /** Holds a copy of the value. */
    template <typename T, typename Decayed = std::decay_t<T>,
              typename = std::enable_if_t<! std::is_same_v<Decayed, any> && ! std::is_convertible_v<Decayed, Value*>>>
    any (T&& value) : holder (new TypedValue<Decayed> (std::forward<T> (value)))
    {
    }

    any (const any& other) : holder (other.holder != nullptr ? other.holder->clone() : nullptr) {}
    any (any&& other) noexcept : holder (std::exchange (other.holder, nullptr)) {}
    ~any() { reset(); }

    /** Deletes the held value, then holds a clone of other's (or nothing). */
    any& operator= (const any& other)
    {
        if (this != &other)
        {
            Value* copy = other.holder != nullptr ? other.holder->clone() : nullptr;
            reset();
            holder = copy;
        }
        return *this;
    }

    any& operator= (any&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            holder = std::exchange (other.holder, nullptr);
        }
        return *this;
    }

    /** Deletes the held value, then holds a copy of the new one. */
    template <typename T, typename Decayed = std::decay_t<T>,
              typename = std::enable_if_t<! std::is_same_v<Decayed, any> && ! std::is_convertible_v<Decayed, Value*>>>
    any& operator= (T&& value)
    {
        Value* fresh = new TypedValue<Decayed> (std::forward<T> (value));
        reset();
        holder = fresh;
        return *this;
    }

    /** Takes ownership of a holder; null leaves the any empty. */
    any& operator= (Value* newHolder) noexcept
    {
        if (newHolder != holder)
        {
            reset();
            holder = newHolder;
        }
        return *this;
    }

    void reset() noexcept
    {
        delete holder;
        holder = nullptr;
    }

    bool has_value() const noexcept { return holder != nullptr; }

    /** The held value's type; typeid (void) when empty. */
    const std::type_info& type() const noexcept { return holder != nullptr ? *holder->type : typeid (void); }

    /** The holder, or null when empty. */
    const Value* getValue() const noexcept { return holder; }

private:
    Value* holder = nullptr;
};

/** A copy of the held T. The holder must be a TypedValue<T> (decided by dynamic cast); an empty
    value or one of another type throws bad_any_cast. No conversion is made (an int is not a float). */
template <typename T> T any_cast (const any& value)
{
    const auto* typed = dynamic_cast<const any::TypedValue<T>*> (value.getValue());
    if (typed == nullptr)
        throw bad_any_cast();
    return typed->value;
}

/** The held T, or the fallback when the value is empty or holds another type. Never converts. */
template <typename T> T any_cast_or (const any& value, const T& fallback)
{
    if (! value.has_value() || value.type() != typeid (T))
        return fallback;
    const auto* typed = dynamic_cast<const any::TypedValue<T>*> (value.getValue());
    if (typed == nullptr)
        throw bad_any_cast();
    return typed->value;
}

} // namespace tenvar
