#!/usr/bin/env bash
# The install records of a build tree (install_manifest*.txt and install_folders*.txt: the user's
# install, which tools/uninstall.sh removes) come through a test run as they were. ctest runs
#     install-records.sh save <build tree> <folder>       before every other test, and
#     install-records.sh compare <build tree> <folder>    after all of them,
# as the set-up and the clean-up of a fixture that every test requires: the first keeps a copy of
# each record in the folder, the second fails, naming them, when a record was written, removed or
# made by the run. Paths are taken as written.
set -euo pipefail

if [ "$#" -ne 3 ] || { [ "$1" != save ] && [ "$1" != compare ]; }; then
    echo "usage: $0 save|compare <build tree> <folder>" >&2
    exit 2
fi
mode="$1"
build="$2"
kept="$3"

# The records' names in a folder, one a line, sorted.
records() {
    find "$1" -mindepth 1 -maxdepth 1 \( -name 'install_manifest*.txt' -o -name 'install_folders*.txt' \) \
        -printf '%f\n' | LC_ALL=C sort
}

if [ "$mode" = save ]; then
    rm -rf -- "$kept"
    mkdir -p -- "$kept"
    while IFS= read -r name; do
        cp -p -- "$build/$name" "$kept/$name"
    done < <(records "$build")
    echo "Kept $(records "$kept" | wc -l) install records of $build."
    exit 0
fi

if [ ! -d "$kept" ]; then
    echo "No records were kept before the run ($kept is missing)." >&2
    exit 1
fi
changed=0
while IFS= read -r name; do
    if [ ! -e "$build/$name" ]; then
        echo "Removed by the run: $build/$name" >&2
        changed=1
    elif ! cmp -s -- "$kept/$name" "$build/$name"; then
        echo "Written by the run: $build/$name (it was:)" >&2
        cat -- "$kept/$name" >&2
        echo "(it is now:)" >&2
        cat -- "$build/$name" >&2
        changed=1
    fi
done < <(records "$kept")
while IFS= read -r name; do
    if [ ! -e "$kept/$name" ]; then
        echo "Made by the run: $build/$name" >&2
        cat -- "$build/$name" >&2
        changed=1
    fi
done < <(records "$build")
if [ "$changed" -ne 0 ]; then
    echo "The run changed the install records of $build: an uninstall would not remove the install they stood for." >&2
    exit 1
fi
echo "The install records of $build are as they were before the run."
