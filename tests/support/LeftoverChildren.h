#pragma once

/** Ends the test program's child processes that are still running when it goes.

    The framework starts helper programs (gsettings, dconf) by forking the whole process and
    building the helper's arguments on the heap before it calls exec. When another thread holds a
    lock of the allocator at the moment of the fork, the child waits for that lock forever. With
    the C library's allocator that cannot happen, since it resets its locks in a forked child; the
    AddressSanitizer allocator does not, and such a child then spins on a core long after the test
    program has ended, slowing every test that runs after it. Created at the start of a test
    program's main and destroyed at its end (or, with GoogleTest's own main, a static object
    destroyed as the program exits), when every child the tests started has been waited for: what
    is left is such a copy, or a helper the framework gave up waiting for. */
class LeftoverChildren
{
public:
    LeftoverChildren() = default;
    ~LeftoverChildren();

    LeftoverChildren (const LeftoverChildren&) = delete;
    LeftoverChildren& operator= (const LeftoverChildren&) = delete;

    /** Kills and reaps every child process of this process; returns how many there were. */
    static int endAll();
};
