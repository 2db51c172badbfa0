#pragma once

#include <string>

namespace tenvar
{

/** The base of every framework algorithm: its class-like name ("KFilter") and its instance name.
    Both qualify parameter-map entries (see findParameter) and stand in message contexts. */
class AlgorithmBase
{
public:
    /** An empty instance name is replaced by the object's address as a stream writes a pointer
        ("0x..."), so the instance name is never empty. */
    AlgorithmBase (const std::string& algorithmName, const std::string& algorithmInstanceName);
    virtual ~AlgorithmBase();

    AlgorithmBase (const AlgorithmBase&) = delete;
    AlgorithmBase& operator= (const AlgorithmBase&) = delete;

    std::string getName() const { return name; }
    std::string getInstanceName() const { return instanceName; }
    const std::string& getNameRef() const noexcept { return name; }
    const std::string& getInstanceNameRef() const noexcept { return instanceName; }

    /** "[" + name + "]", then a blank and the instance name when that is not empty. */
    std::string getMessageContext() const;

private:
    std::string name;
    std::string instanceName;
};

} // namespace tenvar
