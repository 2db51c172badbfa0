#!/usr/bin/env bash
# Removes what the last `cmake --install build` put in place:
#     tools/uninstall.sh                  the full install (build/install_manifest.txt)
#     tools/uninstall.sh user-plugins     the per-user plug-ins (build/install_manifest_user-plugins.txt)
# Run it as the install ran: with sudo after `sudo cmake --install build`.
# Every file the install's manifest lists goes; then every folder that an install from this build
# tree created (build/install_folders*.txt) and that is now empty, deepest first. A folder that
# was there before the install, or that holds anything else, stays. Only regular files and
# symbolic links are removed, and only by absolute path. After a staged install (DESTDIR) it
# removes nothing: the manifest's paths are then the target system's, not the stage's.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QV_BUILD_DIR:-$repo_root/build}"

case "$#" in
    0) suffix="" ;;
    1) suffix="_$1" ;;
    *) echo "usage: $0 [component]" >&2; exit 2 ;;
esac
manifest="$build_dir/install_manifest$suffix.txt"
folders="$build_dir/install_folders$suffix.txt"

if [ ! -f "$manifest" ]; then
    echo "Nothing to remove: $manifest does not exist (no install from this build tree)." >&2
    exit 1
fi
# A staged install (DESTDIR) put its files below the stage; its manifest names the paths they take
# on the target system, which on this one are not the install's files.
if [ -f "$folders" ] && IFS= read -r first < "$folders" && [[ "$first" == "# staged below "* ]]; then
    echo "The last install was staged ${first#\# staged }: remove that folder instead; nothing removed here." >&2
    exit 1
fi

removed=0
while IFS= read -r path || [ -n "$path" ]; do
    [[ "$path" == /* ]] || continue
    if [ -f "$path" ] || [ -L "$path" ]; then
        rm -f -- "$path"
        echo "Removed: $path"
        removed=$((removed + 1))
    fi
done < "$manifest"

if [ -f "$folders" ]; then
    while IFS= read -r folder || [ -n "$folder" ]; do
        [[ "$folder" == /* ]] || continue
        if [ -d "$folder" ] && [ ! -L "$folder" ] && rmdir -- "$folder" 2>/dev/null; then
            echo "Removed: $folder/"
        fi
    done < "$folders"
fi
echo "Removed $removed installed files listed in $manifest."
