#pragma once

/** Prepares a bare X server (Xvfb without a window manager) for windows of the framework.

    The framework looks some window-manager atoms up only if they exist ("WM_PROTOCOLS",
    "_NET_WM_WINDOW_TYPE" and others) and then sets window properties with them unchecked; on a
    server where no window manager has ever created them, the first window on the desktop fails
    with an X error that ends the process. This creates those atoms on the server the DISPLAY
    variable names, as any window manager would have. Without a display, or without libX11, it
    does nothing. Call it before the framework opens its display connection. */
void prepareBareXServer();
