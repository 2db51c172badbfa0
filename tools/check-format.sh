#!/usr/bin/env bash
# Fails when a tracked C++ source differs from the one format of the tree (.clang-format).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t sources < <(git ls-files -- '*.h' '*.hpp' '*.cpp' '*.c' '*.mm')
clang-format --dry-run --Werror "${sources[@]}"
echo "check-format: ${#sources[@]} files in the house format"
