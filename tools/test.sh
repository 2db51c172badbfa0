#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole test suite (the view tests
# start X servers of their own; the display DISPLAY names is not used).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
configure_and_build -DQV_BUILD_TESTS=ON
run_ctest
