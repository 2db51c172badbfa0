#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

/** The count of changes made to stored settings in this process: every SettingsField and
    SettingsList adds one when its value changes. Whoever keeps a copy of some settings (the
    processor, for the block a host saves) compares them again only when the count has moved, so
    that nothing is made or compared while nothing changes, and no writer has to say that it wrote.

    The count is shared by every settings object of the process (a host's other instances, a
    restore read on a host's thread): a move tells that some settings may differ, not which.

    Any thread; a relaxed atomic (the settings themselves belong to the message thread). */
class SettingsChanges
{
public:
    static std::uint64_t count() noexcept { return counter.load (std::memory_order_relaxed); }
    static void note() noexcept { counter.fetch_add (1, std::memory_order_relaxed); }

private:
    static std::atomic<std::uint64_t> counter;
};

/** One stored setting: reads as the value it holds; an assignment that changes the value counts
    the change (SettingsChanges). A copy of a whole record assigns field by field and so counts too;
    copy construction (a new record) does not.

    Members of a class-type value are reached with get() (or ->); a change in place goes through
    edit(), which counts a change whatever is done with the value. */
template <typename T> class SettingsField
{
public:
    // Not explicit: a setting is initialised as its value would be.
    SettingsField() = default;
    SettingsField (const T& v) : value (v) {}
    SettingsField (T&& v) : value (std::move (v)) {}
    /** Any value that converts to T (text into a juce::String setting). */
    template <typename U,
              typename = std::enable_if_t<! std::is_same_v<std::decay_t<U>, SettingsField> &&
                                          ! std::is_same_v<std::decay_t<U>, T> && std::is_convertible_v<U&&, T>>>
    SettingsField (U&& v) : value (std::forward<U> (v))
    {
    }
    SettingsField (const SettingsField&) = default;
    ~SettingsField() = default;

    SettingsField& operator= (const SettingsField& other)
    {
        set (other.value);
        return *this;
    }

    SettingsField& operator= (const T& v)
    {
        set (v);
        return *this;
    }

    /** Any value that converts to T (a double into a float setting, text into a juce::String one). */
    template <typename U,
              typename = std::enable_if_t<! std::is_same_v<std::decay_t<U>, SettingsField> &&
                                          ! std::is_same_v<std::decay_t<U>, T> && std::is_convertible_v<U&&, T>>>
    SettingsField& operator= (U&& v)
    {
        set (T (std::forward<U> (v)));
        return *this;
    }

    operator const T&() const noexcept { return value; }
    const T& get() const noexcept { return value; }
    const T* operator->() const noexcept { return &value; }

    /** An enumeration setting also converts explicitly to a number (static_cast<int>). */
    template <typename Number, typename = std::enable_if_t<std::is_enum_v<T> && std::is_arithmetic_v<Number>>>
    explicit operator Number() const noexcept
    {
        return static_cast<Number> (value);
    }

    /** The value to change in place (a bit of a mask, an element of a list): counted as a change. */
    T& edit() noexcept
    {
        SettingsChanges::note();
        return value;
    }

    template <typename U> SettingsField& operator+= (const U& d) { return *this = static_cast<T> (value + d); }
    template <typename U> SettingsField& operator-= (const U& d) { return *this = static_cast<T> (value - d); }
    template <typename U> SettingsField& operator|= (const U& d) { return *this = static_cast<T> (value | d); }
    template <typename U> SettingsField& operator&= (const U& d) { return *this = static_cast<T> (value & d); }
    template <typename U> SettingsField& operator^= (const U& d) { return *this = static_cast<T> (value ^ d); }

    // The read-only side of a list or a mask, as the value has it.
    template <typename V = T> auto size() const -> decltype (std::declval<const V&>().size()) { return value.size(); }
    template <typename V = T> auto empty() const -> decltype (std::declval<const V&>().empty())
    {
        return value.empty();
    }
    template <typename V = T> auto begin() const -> decltype (std::declval<const V&>().begin())
    {
        return value.begin();
    }
    template <typename V = T> auto end() const -> decltype (std::declval<const V&>().end()) { return value.end(); }
    template <typename I, typename V = T>
    auto operator[] (const I& index) const -> decltype (std::declval<const V&>()[index])
    {
        return value[index];
    }

private:
    void set (const T& v)
    {
        if (value == v)
            return;
        value = v;
        SettingsChanges::note();
    }

    T value{};
};

// Settings compare with settings and values of their own type as their values do (other types
// through the conversion to the value).
template <typename T> bool operator== (const SettingsField<T>& a, const SettingsField<T>& b)
{
    return a.get() == b.get();
}
template <typename T> bool operator== (const SettingsField<T>& a, const T& b)
{
    return a.get() == b;
}
template <typename T> bool operator== (const T& a, const SettingsField<T>& b)
{
    return a == b.get();
}
template <typename T> bool operator!= (const SettingsField<T>& a, const SettingsField<T>& b)
{
    return ! (a.get() == b.get());
}
template <typename T> bool operator!= (const SettingsField<T>& a, const T& b)
{
    return ! (a.get() == b);
}
template <typename T> bool operator!= (const T& a, const SettingsField<T>& b)
{
    return ! (a == b.get());
}

/** A setting is written to a stream as its value is (test reports). */
template <typename Stream, typename T>
auto operator<< (Stream& stream, const SettingsField<T>& field) -> decltype (stream << field.get())
{
    return stream << field.get();
}

/** An owned list of setting records (the meter channels, the loudness colours): adding, removing
    and clearing count a change (SettingsChanges); the records' own fields count theirs. Reads like
    the juce::OwnedArray it holds. */
template <typename Record> class SettingsList
{
public:
    SettingsList() = default;

    int size() const noexcept { return items.size(); }
    bool isEmpty() const noexcept { return items.isEmpty(); }
    /** Null for an index out of range. */
    Record* operator[] (int index) const noexcept { return items[index]; }
    Record* getUnchecked (int index) const noexcept { return items.getUnchecked (index); }
    Record* const* begin() const noexcept { return items.begin(); }
    Record* const* end() const noexcept { return items.end(); }
    const juce::OwnedArray<Record>& getRecords() const noexcept { return items; }

    Record* add (Record* newRecord)
    {
        SettingsChanges::note();
        return items.add (newRecord);
    }

    void clear()
    {
        if (items.isEmpty())
            return;
        SettingsChanges::note();
        items.clear();
    }

    void removeLast (int howMany = 1)
    {
        if (howMany <= 0 || items.isEmpty())
            return;
        SettingsChanges::note();
        items.removeLast (howMany);
    }

private:
    juce::OwnedArray<Record> items;

    JUCE_DECLARE_NON_COPYABLE (SettingsList)
};
