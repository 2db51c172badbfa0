#include "AppTestSupport.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

ScopedEnvironmentVariable::ScopedEnvironmentVariable (const char* variableName, const juce::String& value)
    : name (variableName), hadValue (std::getenv (variableName) != nullptr)
{
    if (hadValue)
        oldValue = std::getenv (variableName);
    ::setenv (variableName, value.toRawUTF8(), 1);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (hadValue)
        ::setenv (name.toRawUTF8(), oldValue.toRawUTF8(), 1);
    else
        ::unsetenv (name.toRawUTF8());
}

TemporaryFolder::TemporaryFolder()
{
    // mkdtemp: a name no parallel test program can share.
    std::string pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("qv-app-XXXXXX")
                              .getFullPathName()
                              .toStdString();
    if (::mkdtemp (pattern.data()) != nullptr)
        folder = juce::File (pattern);
}

TemporaryFolder::~TemporaryFolder()
{
    if (folder != juce::File())
        folder.deleteRecursively();
}
