#pragma once

/** Prepares a bare X server (Xvfb without a window manager) for windows of the framework.

    The framework looks some window-manager atoms up only if they exist ("WM_PROTOCOLS",
    "_NET_WM_WINDOW_TYPE" and others) and then sets window properties with them unchecked; on a
    server where no window manager has ever created them, the first window on the desktop fails
    with an X error that ends the process. This object creates those atoms on the server the
    DISPLAY variable names, as any window manager would have, and keeps its connection open while
    it lives: Xvfb resets itself, forgetting every atom, when its last client leaves, which would
    otherwise happen before the framework connects. It also installs an X error handler that
    ignores protocol errors, as the framework does only in a standalone application. Without a
    display, or without libX11, it does nothing.

    Create it before the framework opens its display connection and let it outlive the
    framework's shutdown. */
class BareXServer
{
public:
    BareXServer();
    ~BareXServer();

    BareXServer (const BareXServer&) = delete;
    BareXServer& operator= (const BareXServer&) = delete;

private:
    void* library = nullptr;
    void* display = nullptr;
};
