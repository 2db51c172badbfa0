#!/bin/sh
# Runs a GoogleTest program for ctest, and fails the run when the program ended before its last
# case, whatever its exit status said:
#   run-test-program.sh <folder for the run's marker file> <program> [arguments...]
# GoogleTest makes the file that TEST_PREMATURE_EXIT_FILE names when its run starts and removes it
# when the run ends normally (the child of a death test leaves it alone). A case that ends the
# process (a call of exit() in the code under test) leaves it behind, and with exit status 0 ctest
# would count the run as passed, the cases that never ran with it. The file is made here before the
# program starts, so that a program that ends before GoogleTest's run has started is caught too.
# It lies in the build tree, where the file of a run that ctest killed (a time-out) stays behind.
# A program killed by a signal ends this script with the same signal: ctest reports the signal.
mkdir -p "$1" && marker=$(mktemp "$1/run.XXXXXX") || exit 1
shift
TEST_PREMATURE_EXIT_FILE=$marker
export TEST_PREMATURE_EXIT_FILE

"$@"
status=$?

if [ "$status" -eq 0 ] && [ -e "$marker" ]; then
    echo "$1 ended with exit status 0 before its last case had run: the run failed" >&2
    status=1
fi
rm -f "$marker"

if [ "$status" -gt 128 ] && [ "$status" -lt 193 ]; then
    signal=$((status - 128))
    trap - "$signal"
    kill -"$signal" $$
fi
exit "$status"
