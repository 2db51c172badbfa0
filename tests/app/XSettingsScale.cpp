/*
 * Publishes one integer XSETTINGS value on an X server. The constructor creates an unmapped 1x1
 * window and stores the encoded settings on it as a property. It then claims the screen-0 settings
 * selection with that window, and records in stated whether the claim took. The window and the
 * claim last as long as the connection, which the destructor closes.
 */
#include "XSettingsScale.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}

/** The X settings property (the XSETTINGS specification) holding one integer setting, in the byte
    order of this machine. */
std::vector<unsigned char> settingsHolding (const char* name, std::int32_t value)
{
    std::vector<unsigned char> bytes;
    const auto append = [&bytes] (const void* data, size_t size)
    {
        const auto* first = static_cast<const unsigned char*> (data);
        bytes.insert (bytes.end(), first, first + size);
    };
    // Rounds the length up to a multiple of four, filling with zeros: a 1-byte buffer grows to 4,
    // and an 8-byte one stays 8.
    const auto pad = [&bytes] { bytes.resize ((bytes.size() + 3) & ~static_cast<size_t> (3), 0); };

    // Reads the first byte of a 16-bit 1 to learn this machine's byte order: the byte is 1 only on
    // a little-endian machine, giving LSBFirst.
    const std::uint16_t probe = 1;
    std::uint8_t firstByte = 0;
    std::memcpy (&firstByte, &probe, 1);
    const std::uint8_t byteOrder = firstByte == 1 ? LSBFirst : MSBFirst;
    const std::uint32_t serial = 1, count = 1;
    const std::uint8_t integerType = 0;
    const auto nameLength = static_cast<std::uint16_t> (std::strlen (name));

    append (&byteOrder, 1);
    pad();
    append (&serial, 4);
    append (&count, 4);
    append (&integerType, 1);
    // An unused byte between the setting's type and its 2-byte name length.
    bytes.push_back (0);
    append (&nameLength, 2);
    append (name, nameLength);
    pad();
    append (&serial, 4); // the serial of the setting's last change
    append (&value, 4);
    return bytes;
}
} // namespace

XSettingsScale::XSettingsScale (const juce::String& displayName, int scale)
    : display (XOpenDisplay (displayName.toRawUTF8()))
{
    if (display == nullptr)
        return;
    auto* d = asDisplay (display);
    const auto owner = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1, 1, 0, 0, 0);
    const auto selection = XInternAtom (d, "_XSETTINGS_S0", False);
    const auto property = XInternAtom (d, "_XSETTINGS_SETTINGS", False);
    const auto bytes = settingsHolding ("Gdk/WindowScalingFactor", scale);
    XChangeProperty (d, owner, property, property, 8, PropModeReplace, bytes.data(), static_cast<int> (bytes.size()));
    XSetSelectionOwner (d, selection, owner, CurrentTime);
    // Reads the owner back, the usual way to learn whether the claim took effect.
    stated = XGetSelectionOwner (d, selection) == owner;
}

XSettingsScale::~XSettingsScale()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}
