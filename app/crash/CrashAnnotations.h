#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tenvar
{
/** The companion's argument list as the crash path needs it, prepared on the message thread each
    time the annotations change, so that the crash path allocates nothing and takes no lock.

    arguments is a null-terminated argv: [0] and [1] are left empty for the crash path to fill in
    (the companion's path and "--dir=" with the crash folder), then one "--annotation=key=value"
    per annotation in the list's order, then the entries for "processUptime" and "crashTime"
    unless the list already holds those keys (then their entries stand in the list's place). The
    values of those two are written at crash time into preallocated space behind their prefix. */
struct PreparedCrashArguments
{
    /** Room behind the prefix of "processUptime" and "crashTime" for their values. */
    static constexpr size_t valueCapacity = 64;

    struct CrashTimeEntry
    {
        std::vector<char> text; // "--annotation=<key>=" followed by room for the value
        size_t prefixLength = 0;

        /** Crash path. Space for the value, and how much of it there is (with the zero). */
        char* getValue() noexcept { return text.data() + prefixLength; }
        size_t getValueCapacity() const noexcept { return text.size() - prefixLength; }
    };

    std::vector<std::string> annotationTexts;
    CrashTimeEntry processUptime, crashTime;
    std::vector<char*> arguments;

    /** The local zone's offset from UTC when the list was prepared, for "crashTime". */
    int32_t utcOffsetSeconds = 0;
};

/** The crash annotations: an ordered list of key/value texts, keys compared without regard to
    (ASCII) case. Setting an existing key replaces its value in place; a new key is appended.

    Threads: set(), get(), getAll() and refresh() run on one thread (the message thread).
    beginCrash() runs once on the crash path, at any moment, concurrently with them: it reads the
    argument list prepared last, which is not freed before the annotations are once a crash has
    begun. The crash handler that reads the annotations must be destroyed before them. */
class CrashAnnotations
{
public:
    CrashAnnotations();
    ~CrashAnnotations();

    CrashAnnotations (const CrashAnnotations&) = delete;
    CrashAnnotations& operator= (const CrashAnnotations&) = delete;

    /** Message thread. Sets a value and prepares a new argument list for the crash path. */
    void set (const std::string& key, const std::string& value);

    /** Message thread. The value of a key, or an empty text when the key is not set. */
    std::string get (const std::string& key) const;

    /** Message thread. Every key and value, in the list's order. */
    const std::vector<std::pair<std::string, std::string>>& getAll() const noexcept { return entries; }

    /** Message thread. Prepares the argument list again (the zone's offset from UTC is taken now). */
    void refresh();

    /** Crash path, async-signal-safe (two lock-free atomic operations). Marks the crash as begun and
        returns the argument list prepared last; from now on no prepared list is freed. The crash
        path may write into the returned list (the first two arguments, the two time values). */
    PreparedCrashArguments* beginCrash() noexcept;

    static bool keysMatch (const std::string& a, const std::string& b) noexcept;

private:
    std::unique_ptr<PreparedCrashArguments> prepare() const;
    void publish (std::unique_ptr<PreparedCrashArguments> prepared);

    std::vector<std::pair<std::string, std::string>> entries;
    std::atomic<PreparedCrashArguments*> published{nullptr};
    std::vector<std::unique_ptr<PreparedCrashArguments>> retired; // replaced after a crash began
    std::atomic<bool> crashBegun{false};

    static_assert (std::atomic<PreparedCrashArguments*>::is_always_lock_free);
    static_assert (std::atomic<bool>::is_always_lock_free);
};
} // namespace tenvar
