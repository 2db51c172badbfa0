#include "framework/algorithm/AlgorithmExceptions.h"

#include <sstream>

namespace tenvar
{
namespace AlgorithmExceptions
{

namespace
{
/** Erases the first occurrence of the pattern until none is left, so that an occurrence formed by
    an earlier erasure ("tenvtenvar::ar::") goes as well. */
void removeEveryOccurrence (std::string& text, const std::string& pattern)
{
    for (auto position = text.find (pattern); position != std::string::npos; position = text.find (pattern))
        text.erase (position, pattern.size());
}
} // namespace

std::string formatMessage (const std::string& typeName, const std::string& message, const std::string& details)
{
    std::string cleanName = typeName;
    for (const char* pattern : {"struct ", "class ", "tenvar::", " "})
        removeEveryOccurrence (cleanName, pattern);

    std::ostringstream stream;
    if (! cleanName.empty())
        stream << "[" << cleanName << "] ";
    if (! message.empty())
        stream << message;
    if (! message.empty() && ! details.empty())
        stream << ": ";
    if (! details.empty())
        stream << details;
    return stream.str();
}

Error::~Error() = default;
InvalidState::~InvalidState() = default;
CannotProcess::~CannotProcess() = default;
InvalidArgument::~InvalidArgument() = default;
CannotComputeAuxOutput::~CannotComputeAuxOutput() = default;
CannotPrepare::~CannotPrepare() = default;
MissingRequiredParameter::~MissingRequiredParameter() = default;
InvalidParameterValue::~InvalidParameterValue() = default;

} // namespace AlgorithmExceptions
} // namespace tenvar
