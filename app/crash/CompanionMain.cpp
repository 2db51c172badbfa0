// The companion started after a crash:
//     CrashReporter --dir=<crash folder> [--annotation=key=value ...]
// It writes the annotations beside the newest dump in "<crash folder>/Pending" that has none yet,
// as "<id>.txt" with one "key=value" line per annotation (a backslash, carriage return and line
// feed in a value written as \\, \r and \n), followed by the crash read from the dump: the signal
// and the crashed thread's stack, a frame a line as an address in its module's file
// (CrashStack::describe). It says on standard error where the report lies, and exits.
#include "app/crash/CrashStack.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;

bool startsWith (const std::string& text, const std::string& prefix)
{
    return text.rfind (prefix, 0) == 0;
}

std::string escapeLineBreaks (const std::string& value)
{
    std::string escaped;
    for (const char c : value)
    {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else
            escaped += c;
    }
    return escaped;
}

/** The newest "*.dmp" in the folder without a "*.txt" beside it; empty when there is none. */
fs::path findDumpWithoutAnnotations (const fs::path& pending)
{
    std::error_code error;
    fs::path newest;
    fs::file_time_type newestTime{};
    for (const auto& entry : fs::directory_iterator (pending, error))
    {
        const auto& path = entry.path();
        if (path.extension() != ".dmp" || ! entry.is_regular_file (error))
            continue;
        if (fs::exists (fs::path (path).replace_extension (".txt"), error))
            continue;
        const auto time = entry.last_write_time (error);
        if (newest.empty() || time > newestTime)
        {
            newest = path;
            newestTime = time;
        }
    }
    return newest;
}
} // namespace

int main (int argc, char** argv)
{
    std::string crashFolder;
    std::vector<std::pair<std::string, std::string>> annotations;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (startsWith (argument, "--dir="))
        {
            crashFolder = argument.substr (6);
        }
        else if (startsWith (argument, "--annotation="))
        {
            const auto pair = argument.substr (13);
            const auto divider = pair.find ('=');
            if (divider != std::string::npos)
                annotations.emplace_back (pair.substr (0, divider), pair.substr (divider + 1));
        }
    }
    if (crashFolder.empty())
    {
        std::fprintf (stderr, "usage: CrashReporter --dir=<crash folder> [--annotation=key=value ...]\n");
        return 2;
    }

    const auto dump = findDumpWithoutAnnotations (fs::path (crashFolder) / "Pending");
    if (dump.empty())
    {
        std::fprintf (stderr, "CrashReporter: no new crash dump in %s\n", crashFolder.c_str());
        return 1;
    }

    // Written under a temporary name and renamed, so that a reader never sees half a file.
    const auto textFile = fs::path (dump).replace_extension (".txt");
    const auto partFile = fs::path (dump).replace_extension (".txt.part");
    {
        std::ofstream out (partFile, std::ios::binary | std::ios::trunc);
        for (const auto& [key, value] : annotations)
            out << key << '=' << escapeLineBreaks (value) << '\n';
        const auto crash = tenvar::MinidumpReader::fromFile (dump.string());
        if (crash.getProblem().empty())
            out << tenvar::CrashStack::describe (crash, tenvar::CrashStack::unwind (crash));
        if (! out.flush())
            return 1;
    }
    std::error_code error;
    fs::rename (partFile, textFile, error);
    if (error)
        return 1;

    // The reports stay where they are (the program keeps the newest ones): say where.
    std::fprintf (stderr, "CrashReporter: crash report saved as %s with its annotations and stack in %s\n",
                  dump.c_str(), textFile.c_str());
    return 0;
}
