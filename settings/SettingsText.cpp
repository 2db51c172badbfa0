#include "settings/SettingsText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SettingsText
{

int parseLeadingInt (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();

    // The white space atoi skips: blank, tab, line feed, vertical tab, form feed, carriage return.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;

    bool isNegative = false;
    if (*p == '-' || *p == '+')
        isNegative = (p.getAndAdvance() == '-');

    constexpr std::int64_t limit = static_cast<std::int64_t> (std::numeric_limits<int>::max()) + 1;
    std::int64_t magnitude = 0;
    while (*p >= '0' && *p <= '9')
    {
        magnitude = std::min (limit, magnitude * 10 + static_cast<std::int64_t> (p.getAndAdvance() - '0'));
    }

    const std::int64_t value = isNegative ? -magnitude : std::min (magnitude, limit - 1);
    return static_cast<int> (value);
}

int readInt (const juce::XmlElement& element, const char* name, int fallback, int minValue, int maxValue)
{
    if (! element.hasAttribute (name))
        return fallback;

    return std::clamp (parseLeadingInt (element.getStringAttribute (name)), minValue, maxValue);
}

double readReal (const juce::XmlElement& element, const char* name, double fallback, double minValue, double maxValue)
{
    if (! element.hasAttribute (name))
        return fallback;

    const double value = element.getStringAttribute (name).getDoubleValue();
    if (std::isnan (value))
        return fallback;

    return std::clamp (value, minValue, maxValue);
}

bool readBool (const juce::XmlElement& element, const char* name, bool fallback)
{
    return element.getBoolAttribute (name, fallback);
}

std::uint32_t readColour (const juce::XmlElement& element, const char* name, std::uint32_t fallback)
{
    if (! element.hasAttribute (name))
        return fallback;

    return static_cast<std::uint32_t> (element.getStringAttribute (name).getHexValue32());
}

juce::String colourToText (std::uint32_t argb)
{
    return juce::String::toHexString (static_cast<juce::int64> (argb));
}

bool hasTagIgnoringCase (const juce::XmlElement& element, const char* tag) noexcept
{
    return element.getTagName().equalsIgnoreCase (tag);
}

} // namespace SettingsText
