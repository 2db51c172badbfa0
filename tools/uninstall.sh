#!/usr/bin/env bash
# Removes what the last `cmake --install build` put in place:
#     tools/uninstall.sh                  the full install (build/install_manifest.txt)
#     tools/uninstall.sh user-plugins     the per-user plug-ins (build/install_manifest_user-plugins.txt)
# Run it as the install ran: with sudo after `sudo cmake --install build`.
#
# Every file the install's manifest lists goes, by its absolute path, and only a regular file (the
# install puts no symbolic links: one at a listed path is someone else's); then every folder the install created (build/install_folders*.txt, "made" lines)
# that is now empty and is still the folder the install made, deepest first. A folder that was
# there before the install stays, and so does one that someone made again at a recorded path.
# Symbolic links are judged by where they lie: above a folder the install put files into (its
# "place" lines: ~/.lv2, <prefix>/bin; a home reached as /home -> /var/home) they are followed, as
# the install followed them; inside the install's own folders (~/.lv2/Quorvalen.lv2 linking to a
# development bundle) they lead to files the install did not put, and nothing is removed through
# them. It says what it removed and what it left. Then the install's records go (the manifest and
# the folder record): what they listed is gone or no longer the install's, and a later install
# must not count a folder made since as its own. When a file cannot be removed, the records stay,
# for a second run (with sudo).
#
# Records that name nothing there any more (no listed file or folder of the install is left: they
# were removed by other means) are no install to remove: it says so, removes nothing and fails, and
# the records stay as they are. Every path is taken as it is written (no pattern, no word split).
#
# After a staged install (DESTDIR) it removes nothing: the manifest then names the target system's
# paths, not the stage's. The manifest itself says so ("#DESTDIR=<stage>"), as does the folder
# record.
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
    echo "Nothing to remove: $manifest does not exist (no install from this build tree since the last uninstall)." >&2
    exit 1
fi

# A staged install (DESTDIR) put its files below the stage; its manifest names the paths they take
# on the target system, which on this one are not the install's files.
stage=""
while IFS= read -r line || [ -n "$line" ]; do
    if [[ "$line" == "#DESTDIR="* ]]; then
        stage="${line#\#DESTDIR=}"
        break
    fi
done < "$manifest"
if [ -z "$stage" ] && [ -f "$folders" ] && IFS= read -r first < "$folders" && [[ "$first" == "# staged below "* ]]; then
    stage="${first#\# staged below }"
fi
if [ -n "$stage" ]; then
    echo "The last install was staged below $stage: remove that folder instead; nothing removed here." >&2
    exit 1
fi

# The folder record: the places the install put files into, and the folders it made with their
# identities.
places=()
made=()
made_identity=()
if [ -f "$folders" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        case "$line" in
            "place /"*) places+=("${line#place }") ;;
            "made "*" /"*)
                rest="${line#made }"
                made_identity+=("${rest%% /*}")
                made+=("/${rest#* /}")
                ;;
        esac
    done < "$folders"
fi

is_made() {
    local folder
    for folder in "${made[@]+"${made[@]}"}"; do
        [ "$folder" = "$1" ] && return 0
    done
    return 1
}

# The place the path lies in: the deepest recorded place that holds it; none: prints nothing.
place_of() {
    local place found=""
    for place in "${places[@]+"${places[@]}"}"; do
        if [[ "$1" == "$place/"* ]] && [ "${#place}" -gt "${#found}" ]; then
            found="$place"
        fi
    done
    printf '%s' "$found"
}

# The first symbolic link among the install's own folders on the way to the path (the path itself
# included when it is a folder), printed; none: prints nothing. The install's own folders are those
# below the place the path lies in, and the folders the install made. Without a place (a record
# from an older install, or none), every folder above the path counts as the install's own.
own_link() {
    local path="$1" place folder
    place="$(place_of "$path")"
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        folder="$path"
    else
        folder="${path%/*}"
    fi
    while [ -n "$folder" ]; do
        if [ -z "$place" ] || [[ "$folder" == "$place/"* ]] || is_made "$folder"; then
            if [ -L "$folder" ]; then
                printf '%s\n' "$folder"
                return
            fi
        fi
        folder="${folder%/*}"
    done
}

# Real paths are compared: a path whose own folders hold no link lies where the install put it,
# whatever links lie above.
removed=0
left=0
failed=0
listed=0
while IFS= read -r path || [ -n "$path" ]; do
    [[ "$path" == /* ]] || continue
    listed=$((listed + 1))
    if [ -f "$path" ] || [ -L "$path" ]; then
        link="$(own_link "$path")"
        if [ -n "$link" ]; then
            echo "Left: $path (below $link, a symbolic link to a folder the install did not make)"
            left=$((left + 1))
            continue
        fi
        if [ -L "$path" ]; then
            echo "Left: $path (a symbolic link: the install puts none, so it is not the install's)"
            left=$((left + 1))
            continue
        fi
        if rm -f -- "$path"; then
            echo "Removed: $path"
            removed=$((removed + 1))
        else
            failed=$((failed + 1))
        fi
    fi
done < "$manifest"

folders_removed=0
folders_left=0
for i in "${!made[@]}"; do
    folder="${made[$i]}"
    if [ ! -d "$folder" ] || [ -L "$folder" ] || [ -n "$(own_link "$folder")" ]; then
        continue
    fi
    if [ "$(stat --format=%d:%i:%.9W -- "$folder" 2>/dev/null)" != "${made_identity[$i]}" ]; then
        echo "Left: $folder/ (made again since the install: not the install's)"
    elif rmdir -- "$folder" 2>/dev/null; then
        echo "Removed: $folder/"
        folders_removed=$((folders_removed + 1))
    elif [ -n "$(ls -A -- "$folder" 2>/dev/null)" ]; then
        echo "Left: $folder/ (it holds what the install did not put)"
        folders_left=$((folders_left + 1))
    else
        failed=$((failed + 1))
        echo "Could not remove $folder/" >&2
    fi
done

if [ "$removed" -eq 0 ] && [ "$left" -eq 0 ] && [ "$failed" -eq 0 ] && [ "$folders_removed" -eq 0 ] \
    && [ "$folders_left" -eq 0 ]; then
    if [ "$listed" -eq 0 ]; then
        echo "Nothing to remove: $manifest lists no file. The records stay." >&2
    else
        echo "Nothing to remove: none of the $listed files listed in $manifest is there any more, nor a folder the install made (removed since by other means, or the records name another system's files). The records stay." >&2
    fi
    exit 1
fi
echo "Removed $removed installed files listed in $manifest."
if [ "$left" -gt 0 ]; then
    echo "Left $left listed paths that are or lie below a symbolic link: remove them by hand if they are the install's."
fi
if [ "$failed" -gt 0 ]; then
    echo "$failed could not be removed (run this as the install ran: with sudo after sudo cmake --install); the records stay for another run." >&2
    exit 1
fi
rm -f -- "$manifest" "$folders"
echo "Each user's settings, lock file and crash reports stay in ~/.config/tenvar/Quorvalen3 (\$XDG_CONFIG_HOME/tenvar/Quorvalen3 when that is set); README.md (Install) gives the line that removes them."
