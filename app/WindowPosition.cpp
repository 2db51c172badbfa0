#include "app/WindowPosition.h"

#include <cstdint>
#include <limits>

namespace WindowPosition
{
namespace
{
bool isSeparator (juce::juce_wchar c) noexcept
{
    return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/** One field: white space, an optional sign, digits up to the first other character. */
int parseField (juce::String::CharPointerType field, juce::String::CharPointerType end) noexcept
{
    while (field != end && juce::CharacterFunctions::isWhitespace (*field))
        ++field;

    bool isNegative = false;
    if (field != end && (*field == '-' || *field == '+'))
        isNegative = (*field++ == '-');

    // Accumulated as a magnitude that stops past the int range, so any run of digits is safe.
    constexpr std::int64_t limit = std::int64_t (std::numeric_limits<int>::max()) + 1;
    std::int64_t magnitude = 0;
    for (; field != end && juce::CharacterFunctions::isDigit (*field); ++field)
        magnitude = juce::jmin (limit, magnitude * 10 + (*field - '0'));

    const auto value = isNegative ? -magnitude : magnitude;
    return static_cast<int> (
        juce::jlimit<std::int64_t> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value));
}
} // namespace

juce::Rectangle<int> parse (const juce::String& text)
{
    int fields[4]{};
    auto p = text.getCharPointer().findEndOfWhitespace();

    for (int index = 0; index < 4 && ! p.isEmpty(); ++index)
    {
        auto end = p;
        while (! end.isEmpty() && ! isSeparator (*end))
            ++end;

        fields[index] = parseField (p, end);

        if (end.isEmpty())
            break;
        p = end + 1; // the separator ends this field; the next one starts right after it
    }

    return {fields[0], fields[1], fields[2], fields[3]};
}

juce::String format (juce::Rectangle<int> bounds)
{
    return bounds.toString();
}

std::optional<juce::Point<int>> chooseStoredPosition (juce::Rectangle<int> stored,
                                                      const juce::Array<juce::Rectangle<int>>& usableAreas)
{
    if (stored.getWidth() < 1 || stored.getHeight() < 1)
        return std::nullopt;

    // Edges as 64-bit numbers: stored numbers come from a file and may lie anywhere in the int range.
    struct Edges
    {
        std::int64_t left, top, right, bottom;
        bool isEmpty() const noexcept { return right <= left || bottom <= top; }
    };

    std::optional<Edges> total;
    for (const auto& area : usableAreas)
    {
        if (area.isEmpty())
            continue;
        const Edges a{area.getX(), area.getY(), std::int64_t (area.getX()) + area.getWidth(),
                      std::int64_t (area.getY()) + area.getHeight()};
        total = total ? Edges{juce::jmin (total->left, a.left), juce::jmin (total->top, a.top),
                              juce::jmax (total->right, a.right), juce::jmax (total->bottom, a.bottom)}
                      : a;
    }

    const std::int64_t x = stored.getX(), y = stored.getY(), w = stored.getWidth(), h = stored.getHeight();
    const Edges middle{x + w / 4, y + h / 4, x + w / 4 + (w - 2 * (w / 4)), y + h / 4 + (h - 2 * (h / 4))};

    if (! total || middle.isEmpty())
        return std::nullopt;

    const Edges overlap{juce::jmax (middle.left, total->left), juce::jmax (middle.top, total->top),
                        juce::jmin (middle.right, total->right), juce::jmin (middle.bottom, total->bottom)};
    if (overlap.isEmpty())
        return std::nullopt;

    return stored.getPosition();
}
} // namespace WindowPosition
