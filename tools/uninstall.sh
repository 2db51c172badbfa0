#!/usr/bin/env bash
# Removes what the last `cmake --install build` put in place:
#     tools/uninstall.sh                  the full install (build/install_manifest.txt)
#     tools/uninstall.sh user-plugins     the per-user plug-ins (build/install_manifest_user-plugins.txt)
# Run it as the install ran: with sudo after `sudo cmake --install build`.
# Every file the install's manifest lists goes, by its absolute path, and only a regular file or a
# symbolic link; then every folder that an install from this build tree created
# (build/install_folders*.txt) and that is now empty, deepest first. Nothing is removed through a
# symbolic link to a folder: a listed path below such a link (~/.lv2/Quorvalen.lv2 linking to a
# development bundle) names the link's target, which the install did not make, and stays. It says
# what it left: those paths, and the folders the install created that still hold something. A
# folder that was there before the install stays. After a staged install (DESTDIR) it removes
# nothing: the manifest's paths are then the target system's, not the stage's.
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

# The first folder above the path that is a symbolic link, printed; none: prints nothing.
linked_folder() {
    local folder="${1%/*}"
    while [ -n "$folder" ]; do
        if [ -L "$folder" ]; then
            printf '%s\n' "$folder"
            return
        fi
        folder="${folder%/*}"
    done
}

removed=0
left=0
while IFS= read -r path || [ -n "$path" ]; do
    [[ "$path" == /* ]] || continue
    if [ -f "$path" ] || [ -L "$path" ]; then
        link="$(linked_folder "$path")"
        if [ -n "$link" ]; then
            echo "Left: $path (below $link, a symbolic link to a folder the install did not make)"
            left=$((left + 1))
            continue
        fi
        rm -f -- "$path"
        echo "Removed: $path"
        removed=$((removed + 1))
    fi
done < "$manifest"

if [ -f "$folders" ]; then
    while IFS= read -r folder || [ -n "$folder" ]; do
        [[ "$folder" == /* ]] || continue
        if [ -d "$folder" ] && [ ! -L "$folder" ] && [ -z "$(linked_folder "$folder")" ]; then
            if rmdir -- "$folder" 2>/dev/null; then
                echo "Removed: $folder/"
            else
                echo "Left: $folder/ (it holds what the install did not put)"
            fi
        fi
    done < "$folders"
fi
echo "Removed $removed installed files listed in $manifest."
if [ "$left" -gt 0 ]; then
    echo "Left $left listed files that lie below a symbolic link to a folder: remove them by hand if they are the install's."
fi
echo "Each user's settings, lock file and crash reports stay in ~/.config/tenvar/Quorvalen3 (\$XDG_CONFIG_HOME/tenvar/Quorvalen3 when that is set); README.md (Install) gives the line that removes them."
