#include "framework/algorithm/AlgorithmBase.h"

#include <sstream>

namespace tenvar
{

namespace
{
std::string addressText (const void* address)
{
    std::ostringstream stream;
    stream << address;
    return stream.str();
}
} // namespace

AlgorithmBase::AlgorithmBase (const std::string& algorithmName, const std::string& algorithmInstanceName)
    : name (algorithmName), instanceName (algorithmInstanceName.empty() ? addressText (this) : algorithmInstanceName)
{
}

AlgorithmBase::~AlgorithmBase() = default;

std::string AlgorithmBase::getMessageContext() const
{
    std::string context = "[" + name + "]";
    if (!instanceName.empty())
        context += " " + instanceName;
    return context;
}

} // namespace tenvar
