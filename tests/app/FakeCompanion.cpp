// Stands in for the companion in the crash tests: writes its arguments (without the program's
// name), each followed by a zero byte, into the file named by QV_FAKE_COMPANION_RECORD.
#include <cstdio>
#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    const char* record = std::getenv ("QV_FAKE_COMPANION_RECORD");
    if (record == nullptr)
        return 2;
    const std::string partName = std::string (record) + ".part";
    FILE* file = std::fopen (partName.c_str(), "wb");
    if (file == nullptr)
        return 1;
    for (int i = 1; i < argc; ++i)
        std::fwrite (argv[i], 1, std::string (argv[i]).size() + 1, file);
    if (std::fclose (file) != 0)
        return 1;
    return std::rename (partName.c_str(), record) == 0 ? 0 : 1;
}
