#pragma once

#include <exception>
#include <string>

namespace testsupport
{

/** Runs call and returns the message of the exception it throws, or "no exception". */
template <typename Call> std::string errorText (Call&& call)
{
    try
    {
        call();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "no exception";
}

} // namespace testsupport
