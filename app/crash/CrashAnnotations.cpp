#include "app/crash/CrashAnnotations.h"

#include "app/crash/CrashText.h"

#include <algorithm>

namespace tenvar
{
namespace
{
const char* const processUptimeKey = "processUptime";
const char* const crashTimeKey = "crashTime";

std::string annotationText (const std::string& key, const std::string& value)
{
    return "--annotation=" + key + "=" + value;
}

void prepareCrashTimeEntry (PreparedCrashArguments::CrashTimeEntry& entry, const std::string& key)
{
    const auto prefix = annotationText (key, {});
    entry.prefixLength = prefix.size();
    entry.text.assign (prefix.size() + PreparedCrashArguments::valueCapacity, 0);
    std::copy (prefix.begin(), prefix.end(), entry.text.begin());
}
} // namespace

CrashAnnotations::CrashAnnotations()
{
    publish (prepare());
}

CrashAnnotations::~CrashAnnotations()
{
    // The crash path is gone by now: its handler does not outlive the annotations it reads.
    delete published.exchange (nullptr);
}

bool CrashAnnotations::keysMatch (const std::string& a, const std::string& b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        auto lower = [] (char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; };
        if (lower (a[i]) != lower (b[i]))
            return false;
    }
    return true;
}

void CrashAnnotations::set (const std::string& key, const std::string& value)
{
    auto existing = std::find_if (entries.begin(), entries.end(),
                                  [&key] (const auto& entry) { return keysMatch (entry.first, key); });
    if (existing != entries.end())
        existing->second = value;
    else
        entries.emplace_back (key, value);
    publish (prepare());
}

std::string CrashAnnotations::get (const std::string& key) const
{
    for (const auto& entry : entries)
        if (keysMatch (entry.first, key))
            return entry.second;
    return {};
}

void CrashAnnotations::refresh()
{
    publish (prepare());
}

std::unique_ptr<PreparedCrashArguments> CrashAnnotations::prepare() const
{
    auto prepared = std::make_unique<PreparedCrashArguments>();
    prepared->utcOffsetSeconds = CrashText::getCurrentUtcOffsetSeconds();
    prepareCrashTimeEntry (prepared->processUptime, processUptimeKey);
    prepareCrashTimeEntry (prepared->crashTime, crashTimeKey);

    // The texts first, the pointers after: the texts' storage no longer moves.
    prepared->annotationTexts.reserve (entries.size());
    for (const auto& [key, value] : entries)
    {
        if (keysMatch (key, processUptimeKey))
            prepareCrashTimeEntry (prepared->processUptime, key);
        else if (keysMatch (key, crashTimeKey))
            prepareCrashTimeEntry (prepared->crashTime, key);
        prepared->annotationTexts.push_back (annotationText (key, value));
    }

    auto& arguments = prepared->arguments;
    arguments.reserve (entries.size() + 5);
    arguments.push_back (nullptr); // the companion's path, set on the crash path
    arguments.push_back (nullptr); // "--dir=" with the crash folder, set on the crash path
    bool hasUptime = false, hasCrashTime = false;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& key = entries[i].first;
        if (keysMatch (key, processUptimeKey))
        {
            arguments.push_back (prepared->processUptime.text.data());
            hasUptime = true;
        }
        else if (keysMatch (key, crashTimeKey))
        {
            arguments.push_back (prepared->crashTime.text.data());
            hasCrashTime = true;
        }
        else
        {
            arguments.push_back (prepared->annotationTexts[i].data());
        }
    }
    if (! hasUptime)
        arguments.push_back (prepared->processUptime.text.data());
    if (! hasCrashTime)
        arguments.push_back (prepared->crashTime.text.data());
    arguments.push_back (nullptr);
    return prepared;
}

void CrashAnnotations::publish (std::unique_ptr<PreparedCrashArguments> prepared)
{
    // Sequentially consistent on both sides: either this thread sees the crash begun and keeps the
    // old list, or the crash path's load comes after the exchange and reads the new one.
    std::unique_ptr<PreparedCrashArguments> previous (published.exchange (prepared.release()));
    if (crashBegun.load())
        retired.push_back (std::move (previous)); // the crash path may hold it
}

PreparedCrashArguments* CrashAnnotations::beginCrash() noexcept
{
    crashBegun.store (true);
    return published.load();
}
} // namespace tenvar
