#!/usr/bin/env bash
# Builds and runs the test suites under a sanitizer:
#   tools/sanitize.sh address,undefined    every suite, the JUCE side included
#   tools/sanitize.sh thread               the thread tests: the signal-processing suite and each
#                                          JUCE-side library's thread tests (target thread_tests)
# Our code is instrumented; JUCE is linked as it is. Both stages link the JUCE library of the
# ordinary build (build/, built first if it is missing) instead of compiling JUCE again.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

sanitizers="${1:?which sanitizers}"

ordinary_build_dir="$build_dir"
if [ -f "$ordinary_build_dir/CMakeCache.txt" ]; then
    cmake --build "$ordinary_build_dir" -j"${QV_JOBS:-$(nproc)}" --target juce_modules
else
    configure -DQV_BUILD_TESTS=ON
    build juce_modules
fi

build_dir="$repo_root/build-${sanitizers//,/-}"
# -O1 with line tables: the usual level for sanitizer builds (readable reports, a shorter build).
configure -DQV_BUILD_TESTS=ON -DQV_SANITIZE="$sanitizers" \
    -DQV_JUCE_MODULES_ARCHIVE="$ordinary_build_dir/libjuce_modules.a" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
if [ "$sanitizers" = thread ]; then
    build thread_tests
else
    build
fi

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
run_ctest
