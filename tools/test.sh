#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the whole test suite (under xvfb-run
# where no X display exists; the view tests need one).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
configure_and_build -DQV_BUILD_TESTS=ON
run_ctest
