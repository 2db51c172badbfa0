#!/usr/bin/env bash
# Builds and runs the test suites under a sanitizer:
#   tools/sanitize.sh address,undefined    every suite, the JUCE side included (JUCE itself is
#                                          linked uninstrumented; our code is instrumented)
#   tools/sanitize.sh thread               the signal-processing suite (the engine's thread tests
#                                          run under ThreadSanitizer in the ordinary build)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

sanitizers="${1:?which sanitizers}"
build_dir="$repo_root/build-${sanitizers//,/-}"
with_juce=ON
[ "$sanitizers" = thread ] && with_juce=OFF
# -O1 with line tables: the usual level for sanitizer builds (readable reports, a shorter build).
configure_and_build -DQV_WITH_JUCE="$with_juce" -DQV_BUILD_TESTS=ON -DQV_SANITIZE="$sanitizers" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
# The X server must not reset whenever the last of the parallel view tests leaves.
ctest_args=(--test-dir "$build_dir" --output-on-failure -j"$(nproc)")
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest "${ctest_args[@]}"
else
    ctest "${ctest_args[@]}"
fi
