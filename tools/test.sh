#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole test suite.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
configure_and_build -DQV_BUILD_TESTS=ON

# GUI tests need an X display; xvfb-run provides one where none exists. -noreset: the server must
# not reset (dropping every atom and connection) whenever the last of the parallel tests leaves.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"
else
    ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"
fi
