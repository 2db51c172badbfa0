#include "DesktopScale.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace
{
/** The settings property with one integer setting, in the client's byte order. */
std::vector<unsigned char> settingsWithOneInteger (const char* name, std::int32_t value)
{
    std::vector<unsigned char> bytes;
    const auto add = [&bytes] (const void* data, size_t size)
    {
        const auto* first = static_cast<const unsigned char*> (data);
        bytes.insert (bytes.end(), first, first + size);
    };
    const auto padTo4 = [&bytes] { bytes.resize ((bytes.size() + 3) & ~size_t (3), 0); };

    const std::uint16_t probe = 1;
    const unsigned char byteOrder = *reinterpret_cast<const unsigned char*> (&probe) == 1 ? LSBFirst : MSBFirst;
    const std::uint32_t serial = 0, count = 1;
    add (&byteOrder, 1);
    padTo4();
    add (&serial, 4);
    add (&count, 4);

    const unsigned char integerType = 0;
    const auto nameLength = static_cast<std::uint16_t> (juce::String (name).getNumBytesAsUTF8());
    add (&integerType, 1);
    bytes.push_back (0);
    add (&nameLength, 2);
    add (name, nameLength);
    padTo4();
    const std::uint32_t lastChange = 0;
    add (&lastChange, 4);
    add (&value, 4);
    return bytes;
}
} // namespace

DesktopScale::DesktopScale (const juce::String& displayName, int scale)
{
    auto* connection = XOpenDisplay (displayName.toRawUTF8());
    display = connection;
    if (connection == nullptr)
        return;

    const auto root = DefaultRootWindow (connection);
    const auto owner = XCreateSimpleWindow (connection, root, -10, -10, 1, 1, 0, 0, 0);
    const auto settingsAtom = XInternAtom (connection, "_XSETTINGS_SETTINGS", False);
    const auto bytes = settingsWithOneInteger ("Gdk/WindowScalingFactor", scale);
    XChangeProperty (connection, owner, settingsAtom, settingsAtom, 8, PropModeReplace, bytes.data(),
                     static_cast<int> (bytes.size()));

    const auto selection = XInternAtom (connection, "_XSETTINGS_S0", False);
    XSetSelectionOwner (connection, selection, owner, CurrentTime);
    XSync (connection, False);
    announced = XGetSelectionOwner (connection, selection) == owner;
}

DesktopScale::~DesktopScale()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}
