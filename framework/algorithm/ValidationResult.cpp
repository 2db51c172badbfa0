#include "framework/algorithm/ValidationResult.h"

namespace tenvar
{

ValidationResult::ValidationResult (bool isOk) noexcept : ok (isOk) {}

ValidationResult::ValidationResult (bool isOk, const char* message) : ok (isOk)
{
    if (message != nullptr && *message != '\0')
        messageList().emplace_back (message);
}

ValidationResult::ValidationResult (bool isOk, const std::string& message) : ok (isOk)
{
    if (! message.empty())
        messageList().push_back (message);
}

ValidationResult::ValidationResult (const ValidationResult& other) : ok (other.ok)
{
    if (other.messages != nullptr)
        messages = std::make_unique<std::vector<std::string>> (*other.messages);
}

ValidationResult& ValidationResult::operator= (const ValidationResult& other)
{
    if (this != &other)
    {
        auto copy = other.messages != nullptr ? std::make_unique<std::vector<std::string>> (*other.messages)
                                              : std::unique_ptr<std::vector<std::string>>();
        messages = std::move (copy);
        ok = other.ok;
    }
    return *this;
}

std::vector<std::string>& ValidationResult::messageList()
{
    if (messages == nullptr)
        messages = std::make_unique<std::vector<std::string>>();
    return *messages;
}

void ValidationResult::addMessage (const std::string& message)
{
    messageList().push_back (message);
}

void ValidationResult::fail (const char* message)
{
    messageList().emplace_back (message != nullptr ? message : "");
    ok = false;
}

void ValidationResult::fail (const std::string& message)
{
    messageList().push_back (message);
    ok = false;
}

ValidationResult& ValidationResult::operator&= (const ValidationResult& other)
{
    if (other.messages != nullptr && this != &other)
    {
        auto& list = messageList();
        list.insert (list.end(), other.messages->begin(), other.messages->end());
    }
    else if (other.messages != nullptr)
    {
        // Combining a result with itself doubles its messages; copy first so that the insertion
        // does not read from the list it grows.
        const std::vector<std::string> copy = *other.messages;
        messages->insert (messages->end(), copy.begin(), copy.end());
    }
    ok = ok && other.ok;
    return *this;
}

ValidationResult& ValidationResult::appendWithContext (const char* context, const ValidationResult& other)
{
    // Checks on every processed block pass results without messages: change only the flag, so
    // that no text is built (and nothing allocated) on that path.
    if (other.messages == nullptr)
    {
        ok = ok && other.ok;
        return *this;
    }
    return appendWithContext (std::string (context != nullptr ? context : ""), other);
}

ValidationResult& ValidationResult::appendWithContext (const std::string& context, const ValidationResult& other)
{
    const bool otherOk = other.ok;
    if (other.messages != nullptr)
    {
        const std::vector<std::string> source = *other.messages; // other may be this result
        auto& list = messageList();
        for (const auto& message : source)
            list.push_back (context + ": " + message);
    }
    ok = ok && otherOk;
    return *this;
}

std::string ValidationResult::joinMessages() const
{
    std::string joined;
    if (messages == nullptr)
        return joined;
    for (std::size_t i = 0; i < messages->size(); ++i)
    {
        if (i > 0)
            joined += "; ";
        joined += (*messages)[i];
    }
    return joined;
}

std::vector<std::string> ValidationResult::getMessages() const
{
    return messages != nullptr ? *messages : std::vector<std::string>();
}

int ValidationResult::getNumMessages() const noexcept
{
    return messages != nullptr ? static_cast<int> (messages->size()) : 0;
}

} // namespace tenvar
