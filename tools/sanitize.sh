#!/usr/bin/env bash
# Builds and runs the signal-processing library's tests under a sanitizer:
#   tools/sanitize.sh address,undefined    or    tools/sanitize.sh thread
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

sanitizers="${1:?which sanitizers}"
build_dir="$repo_root/build-${sanitizers//,/-}"
configure_and_build -DQV_WITH_JUCE=OFF -DQV_BUILD_TESTS=ON -DQV_SANITIZE="$sanitizers"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1"
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"
