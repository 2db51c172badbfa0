#include "display/X11WindowPresence.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace
{
/** ICCCM 4.1.3.1: the states a window manager writes into WM_STATE. */
constexpr std::uint32_t withdrawnState = 0, normalState = 1, iconicState = 3;

/** Windows nest a few levels deep (a plug-in's editor in a host's widgets in a window manager's
    frame); a chain longer than this is not walked further. */
constexpr int deepestNesting = 64;

/** Frees a reply of XCB's (allocated with malloc) when it goes. */
template <typename Reply> struct ReplyDeleter
{
    void operator() (Reply* reply) const { std::free (reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, ReplyDeleter<Reply>>;

/** The reply to a request, or null when the server answered with an error (a window gone): the
    error is freed here, as a reply is. */
template <typename Reply, typename Cookie>
ReplyPtr<Reply> replyTo (xcb_connection_t* connection, Cookie cookie,
                         Reply* (*read) (xcb_connection_t*, Cookie, xcb_generic_error_t**))
{
    xcb_generic_error_t* error = nullptr;
    ReplyPtr<Reply> reply (read (connection, cookie, &error));
    std::free (error);
    return reply;
}

/** The 32-bit values of a property's reply (none when it has another format). */
std::pair<const std::uint32_t*, int> valuesOf (const xcb_get_property_reply_t& reply)
{
    if (reply.format != 32)
        return {nullptr, 0};
    return {static_cast<const std::uint32_t*> (xcb_get_property_value (&reply)),
            xcb_get_property_value_length (&reply) / 4};
}

bool holds (const xcb_get_property_reply_t* reply, std::uint32_t value)
{
    if (reply == nullptr)
        return false;
    const auto [values, count] = valuesOf (*reply);
    for (int i = 0; i < count; ++i)
        if (values[i] == value)
            return true;
    return false;
}
} // namespace

struct X11WindowPresence::Connection
{
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t wmState = XCB_NONE, netWmState = XCB_NONE, netWmStateHidden = XCB_NONE, netSupported = XCB_NONE,
               windowManagerSelection = XCB_NONE;

    ~Connection()
    {
        if (xcb != nullptr)
            xcb_disconnect (xcb);
    }

    bool isBroken() const { return xcb == nullptr || xcb_connection_has_error (xcb) != 0; }

    /** Whether a window manager runs: it owns the selection WM_S<screen> (ICCCM 2.8). */
    bool hasWindowManager() const
    {
        const auto owner =
            replyTo (xcb, xcb_get_selection_owner (xcb, windowManagerSelection), xcb_get_selection_owner_reply);
        return owner != nullptr && owner->owner != XCB_NONE;
    }

    /** Whether the window manager says it marks minimised windows _NET_WM_STATE_HIDDEN, and so
        tells them apart from those it keeps on another desktop. */
    bool publishesHiddenState() const
    {
        // _NET_SUPPORTED lists some hundred atoms; 1024 values leave room for any window manager.
        const auto supported = replyTo (xcb, xcb_get_property (xcb, 0, root, netSupported, XCB_ATOM_ATOM, 0, 1024),
                                        xcb_get_property_reply);
        return holds (supported.get(), netWmStateHidden);
    }

    /** The top-level window that the window manager manages (it carries WM_STATE), judged by what
        the window manager wrote. */
    WindowPresence judgeManagedWindow (xcb_window_t window, bool isMapped, std::uint32_t state) const
    {
        const auto netState =
            replyTo (xcb, xcb_get_property (xcb, 0, window, netWmState, XCB_ATOM_ATOM, 0, 64), xcb_get_property_reply);
        if (holds (netState.get(), netWmStateHidden))
            return WindowPresence::minimised;

        if (state == iconicState)
            return publishesHiddenState() ? WindowPresence::onAnotherDesktop : WindowPresence::minimised;

        if (state == withdrawnState)
            return WindowPresence::hidden;

        // Normal, yet not viewable. Mapped: the window manager has unmapped a frame around it. Or
        // unmapped while the window manager still says Normal: it unmaps windows for a desktop
        // switch before it marks them iconic, and a program that withdraws its window unmaps it
        // before the window manager takes WM_STATE away; until the window manager has written
        // its answer the window is taken for staying. Without a window manager nobody will write
        // one: the window is hidden.
        if (state == normalState && (isMapped || hasWindowManager()))
            return WindowPresence::onAnotherDesktop;
        return WindowPresence::hidden;
    }
};

X11WindowPresence::X11WindowPresence (std::string name) : displayName (std::move (name)) {}

X11WindowPresence::~X11WindowPresence() = default;

X11WindowPresence::Connection* X11WindowPresence::connect()
{
    if (connection != nullptr && ! connection->isBroken())
        return connection.get();

    connection.reset();
    auto opened = std::make_unique<Connection>();
    int screenNumber = 0;
    opened->xcb = xcb_connect (displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    if (opened->isBroken())
        return nullptr;

    auto screens = xcb_setup_roots_iterator (xcb_get_setup (opened->xcb));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next (&screens);
    if (screens.rem <= 0)
        return nullptr;
    opened->root = screens.data->root;

    // The names are made on the server when missing, as every window manager and toolkit makes
    // them: a window manager started later then writes the same atoms.
    const auto selectionName = "WM_S" + std::to_string (screenNumber);
    const std::pair<const char*, xcb_atom_t*> names[] = {
        {"WM_STATE", &opened->wmState},
        {"_NET_WM_STATE", &opened->netWmState},
        {"_NET_WM_STATE_HIDDEN", &opened->netWmStateHidden},
        {"_NET_SUPPORTED", &opened->netSupported},
        {selectionName.c_str(), &opened->windowManagerSelection},
    };
    xcb_intern_atom_cookie_t cookies[std::size (names)];
    for (std::size_t i = 0; i < std::size (names); ++i)
        cookies[i] =
            xcb_intern_atom (opened->xcb, 0, static_cast<std::uint16_t> (std::strlen (names[i].first)), names[i].first);
    for (std::size_t i = 0; i < std::size (names); ++i)
    {
        const auto atom = replyTo (opened->xcb, cookies[i], xcb_intern_atom_reply);
        if (atom == nullptr)
            return nullptr;
        *names[i].second = atom->atom;
    }

    connection = std::move (opened);
    return connection.get();
}

WindowPresence X11WindowPresence::of (std::uint32_t window)
{
    auto* server = connect();
    if (server == nullptr)
        return WindowPresence::hidden;
    auto* xcb = server->xcb;

    xcb_window_t current = window;
    for (int depth = 0; depth < deepestNesting; ++depth)
    {
        // The three questions about one window go out together: one round trip.
        const auto attributesCookie = xcb_get_window_attributes (xcb, current);
        const auto stateCookie = xcb_get_property (xcb, 0, current, server->wmState, server->wmState, 0, 2);
        const auto treeCookie = xcb_query_tree (xcb, current);
        const auto attributes = replyTo (xcb, attributesCookie, xcb_get_window_attributes_reply);
        const auto state = replyTo (xcb, stateCookie, xcb_get_property_reply);
        const auto tree = replyTo (xcb, treeCookie, xcb_query_tree_reply);
        if (attributes == nullptr || tree == nullptr)
            return WindowPresence::hidden;

        if (attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            return WindowPresence::shown;

        if (state != nullptr)
        {
            const auto [values, count] = valuesOf (*state);
            if (count >= 1)
                return server->judgeManagedWindow (current, attributes->map_state != XCB_MAP_STATE_UNMAPPED, values[0]);
        }

        if (attributes->map_state == XCB_MAP_STATE_UNMAPPED)
            return WindowPresence::hidden;

        // Mapped, in a window that is not viewable: that one decides.
        if (tree->parent == XCB_NONE || tree->parent == tree->root)
            return WindowPresence::hidden;
        current = tree->parent;
    }
    return WindowPresence::hidden;
}
