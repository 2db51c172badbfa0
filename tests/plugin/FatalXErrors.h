#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

/** The X error handler of a GTK host (Ardour's, Qtractor's): an X protocol error ends the process
    with status 1, as GTK's handler does, after printing what failed. Errors on the display
    connection of the test's own framework (the host's side, which asks the server about other
    programs' windows as any JUCE program does) and on the connections the test opened itself
    (OwnXConnections) are ignored, as the test program's own handler does (BareXServer): only the
    plug-in's requests end the process. Installed while it lives; message thread of the test.

    When it goes, the handler in place must still be this one: one that another thread had found
    and put back in the meantime would be left in place after it, which fails the case. */
class FatalXErrors
{
public:
    FatalXErrors();
    ~FatalXErrors();

    FatalXErrors (const FatalXErrors&) = delete;
    FatalXErrors& operator= (const FatalXErrors&) = delete;
};

/** Watches the process's X error handler across each case of the test program: a case after which
    it is not the one it was before left a handler in place, such as a plug-in's own that it set
    around a request and did not put back. A host's Xlib calls that handler at its next X error,
    also once the plug-in's module is unloaded. The case's name and what it left are printed, the
    handler found before is put back for the cases after it, and the run fails (casesThatLeftOne).
    Appended to GoogleTest's listeners, which own it; message thread of the test. */
class XErrorHandlerWatch : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart (const ::testing::TestInfo& test) override;
    void OnTestEnd (const ::testing::TestInfo& test) override;

    /** The cases that left another handler in place, in order. */
    const std::vector<std::string>& casesThatLeftOne() const noexcept { return cases; }

private:
    using AnyFunction = void (*)();
    AnyFunction handlerBefore = nullptr;
    std::vector<std::string> cases;
};
