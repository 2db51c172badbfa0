#pragma once

/** The X error handler of a GTK host (Ardour's, Qtractor's): an X protocol error ends the process
    with status 1, as GTK's handler does, after printing what failed. Errors on the display
    connection of the test's own framework (the host's side, which asks the server about other
    programs' windows as any JUCE program does) go to the handler installed before, which ignores
    them (BareXServer): only the plug-in's requests end the process. Installed while it lives;
    message thread of the test. */
class FatalXErrors
{
public:
    FatalXErrors();
    ~FatalXErrors();

    FatalXErrors (const FatalXErrors&) = delete;
    FatalXErrors& operator= (const FatalXErrors&) = delete;
};
