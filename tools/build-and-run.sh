#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it. Ends with a failure, saying why, when
# the program was not built or when there is no display to open its window on.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
configure_and_build -DQV_BUILD_TESTS=OFF

app="$build_dir/app/Quorvalen"
if [ ! -x "$app" ]; then
    echo "$app was not built." >&2
    exit 1
fi

# The program's window is an X11 window: it needs DISPLAY (a Wayland desktop sets it for its
# XWayland server), which a text console or an ssh session without X forwarding lacks.
if [ -z "${DISPLAY:-}" ]; then
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then
        echo "No X display: Quorvalen opens an X11 window, and this Wayland session has no XWayland (DISPLAY is not set)." >&2
    else
        echo "No display: Quorvalen opens a window, and DISPLAY is not set (a text console or an ssh session without X forwarding)." >&2
    fi
    echo "The program is built: start $app from a desktop session, or under a virtual X server with: xvfb-run -a $app" >&2
    exit 1
fi

exec "$app"
