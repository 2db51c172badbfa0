#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** Text forms of the values in the stored settings element, and the checked readers of its
    attributes.

    The settings element comes back from properties files and from hosts' saved projects, so every
    number is treated as outside input: numbers are parsed without overflow (StoredText's readers
    saturate), every number is clamped to the range its field allows, and a real that is not a
    number keeps the field's current value. The element's texts must be strict UTF-8
    (StoredText::isStrictUtf8). Any thread; no state. */
namespace SettingsText
{

/** The attribute as an integer clamped to [minValue, maxValue]; `fallback` (unchanged) when the
    element has no attribute of exactly this name. */
int readInt (const juce::XmlElement& element, const char* name, int fallback, int minValue, int maxValue);

/** The attribute as a real (StoredText::parseReal: text without a number reads as 0.0), clamped to [minValue,
   maxValue]; `fallback` (unchanged) when the attribute is missing or its text reads as NaN. Infinities clamp to the
   nearer limit. */
double readReal (const juce::XmlElement& element, const char* name, double fallback, double minValue, double maxValue);

/** The attribute as a boolean (true when its first non-blank character is 1, t, T, y or Y);
    `fallback` when missing. */
bool readBool (const juce::XmlElement& element, const char* name, bool fallback);

/** The attribute as a colour: every hexadecimal digit of the text counts, every other character is
    skipped, the lowest 32 bits are kept. `fallback` when missing. */
std::uint32_t readColour (const juce::XmlElement& element, const char* name, std::uint32_t fallback);

/** A colour as lower-case hexadecimal digits without prefix or leading zeros (0 gives "0"). */
juce::String colourToText (std::uint32_t argb);

/** Sets the attribute to the shortest text that reads back as exactly `value`
    (StoredText::formatReal). */
void writeReal (juce::XmlElement& element, const char* name, double value);

/** Sets the attribute to the shortest text that reads back as exactly `value` once narrowed to float. */
void writeReal (juce::XmlElement& element, const char* name, float value);

/** True when the element's tag equals `tag` ignoring case (stored files are matched so). */
bool hasTagIgnoringCase (const juce::XmlElement& element, const char* tag) noexcept;

} // namespace SettingsText
