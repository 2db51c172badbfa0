#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tenvar
{

/** The answer of every check in the algorithm framework: a pass/fail flag and a list of lower-case
    message fragments. A check does not throw for an ordinary negative answer; it returns a failed
    result and the caller decides.

    The message list is created by the first message, so a result that never receives one costs no
    allocation (checks run on every processed block build passing results on the stack).
    A result may fail without messages, and a passing result may carry messages.

    Any thread; one thread at a time per object. */
class ValidationResult
{
public:
    /** A result with the flag and no messages. Never allocates. */
    explicit ValidationResult (bool isOk = true) noexcept;

    /** A result with the flag and the message as its first entry; an empty text is not stored. */
    ValidationResult (bool isOk, const char* message);
    ValidationResult (bool isOk, const std::string& message);

    /** Deep copy: the copy gets a list of its own when the source has one. */
    ValidationResult (const ValidationResult& other);
    ValidationResult& operator= (const ValidationResult& other);
    ValidationResult (ValidationResult&& other) noexcept = default;
    ValidationResult& operator= (ValidationResult&& other) noexcept = default;
    ~ValidationResult() = default;

    bool isOk() const noexcept { return ok; }

    /** Appends the text unchanged (an empty one too); the flag is not touched. */
    void addMessage (const std::string& message);

    /** Appends the text unchanged (an empty one too) and clears the flag. */
    void fail (const char* message);
    void fail (const std::string& message);

    /** Logical and of the flags; every message of other is appended behind this result's ones. */
    ValidationResult& operator&= (const ValidationResult& other);

    /** Logical and of the flags; each message m of other is appended as context + ": " + m.
        When other has no messages only the flag changes. */
    ValidationResult& appendWithContext (const char* context, const ValidationResult& other);
    ValidationResult& appendWithContext (const std::string& context, const ValidationResult& other);

    /** The messages in order, separated by "; "; the empty string when there are none. */
    std::string joinMessages() const;

    /** The messages in order (an empty list when there are none). */
    std::vector<std::string> getMessages() const;
    int getNumMessages() const noexcept;

private:
    std::vector<std::string>& messageList();

    bool ok = true;
    std::unique_ptr<std::vector<std::string>> messages;
};

} // namespace tenvar
