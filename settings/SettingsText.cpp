#include "settings/SettingsText.h"

#include "settings/StoredText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SettingsText
{

int readInt (const juce::XmlElement& element, const char* name, int fallback, int minValue, int maxValue)
{
    if (! element.hasAttribute (name))
        return fallback;

    return std::clamp (StoredText::parseLeadingInt (element.getStringAttribute (name).toRawUTF8()), minValue, maxValue);
}

double readReal (const juce::XmlElement& element, const char* name, double fallback, double minValue, double maxValue)
{
    if (! element.hasAttribute (name))
        return fallback;

    const double value = StoredText::parseReal (element.getStringAttribute (name).toRawUTF8());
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

    return StoredText::parseHex32 (element.getStringAttribute (name).toRawUTF8());
}

juce::String colourToText (std::uint32_t argb)
{
    return juce::String::toHexString (static_cast<juce::int64> (argb));
}

void writeReal (juce::XmlElement& element, const char* name, double value)
{
    element.setAttribute (name, StoredText::formatReal (value));
}

void writeReal (juce::XmlElement& element, const char* name, float value)
{
    element.setAttribute (name, StoredText::formatReal (value));
}

bool hasTagIgnoringCase (const juce::XmlElement& element, const char* tag) noexcept
{
    return element.getTagName().equalsIgnoreCase (tag);
}

} // namespace SettingsText
