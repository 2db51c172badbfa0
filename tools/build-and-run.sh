#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
configure_and_build -DQV_BUILD_TESTS=OFF

app="$build_dir/app/Quorvalen"
if [ -x "$app" ]; then
    exec "$app"
fi
echo "$app was not built."
