#!/usr/bin/env bash
# Reads a crash report's stack to function, file and line:
#     tools/read-crash-report.sh [report .txt] [build folder]
# Without a report, the newest in the program's crash folder
# ($XDG_CONFIG_HOME/tenvar/Quorvalen3/Crash Reports/Pending, ~/.config by default).
# The report (the text the companion writes beside the dump) lists the crashed thread's frames,
# "frame<n>=<address> <build ID> <module path>", each address as the module's file gives it. Each
# is looked up with addr2line (binutils) in the debug file whose build ID is the module's: one of
# <build folder>/debug/*.debug (the binaries installed from that build tree), a file of Debian's
# debug packages (/usr/lib/debug/.build-id/), or the module itself when it carries its debug
# information (a program run from the build tree). The build folder is build/ by default.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "$#" -gt 2 ]; then
    echo "usage: $0 [report .txt] [build folder]" >&2
    exit 2
fi
build_dir="${2:-${QV_BUILD_DIR:-$repo_root/build}}"
if [ "$#" -ge 1 ]; then
    report="$1"
else
    config_home="${XDG_CONFIG_HOME:-}"
    [[ "$config_home" == /* ]] || config_home="$HOME/.config"
    pending="$config_home/tenvar/Quorvalen3/Crash Reports/Pending"
    report="$(ls -t -- "$pending"/*.txt 2>/dev/null | head -n 1 || true)"
    if [ -z "$report" ]; then
        echo "No crash report in $pending." >&2
        exit 1
    fi
    echo "Report: $report"
fi
if [ ! -f "$report" ]; then
    echo "$report: no such report" >&2
    exit 1
fi

build_id_of() {
    LC_ALL=C readelf --notes -- "$1" 2>/dev/null | sed -n 's/^ *Build ID: *//p' | head -n 1
}

has_line_tables() {
    LC_ALL=C readelf --section-headers --wide -- "$1" 2>/dev/null | grep -q ' \.debug_line '
}

declare -A debug_files=()
for file in "$build_dir"/debug/*.debug; do
    [ -f "$file" ] || continue
    id="$(build_id_of "$file")"
    [ -n "$id" ] && debug_files["$id"]="$file"
done

grep -E '^(prod|prodVersion|prodRevision|crashTime|crashSignal|crashAddress|crashThread)=' -- "$report" || true
frames=0
while IFS= read -r line; do
    [[ "$line" =~ ^frame([0-9]+)=(0x[0-9a-f]+)\ ([0-9a-f]+|-)\ (.*)$ ]] || continue
    number="${BASH_REMATCH[1]}" address="${BASH_REMATCH[2]}" id="${BASH_REMATCH[3]}" module="${BASH_REMATCH[4]}"
    frames=$((frames + 1))
    debug=""
    if [ "$id" != "-" ]; then
        if [ -n "${debug_files[$id]:-}" ]; then
            debug="${debug_files[$id]}"
        elif [ -f "/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ]; then
            debug="/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
        elif [ -f "$module" ] && [ "$(build_id_of "$module")" = "$id" ] && has_line_tables "$module"; then
            debug="$module"
        fi
    fi

    if [ "$module" = "-" ]; then
        printf '#%-3s %s in no module\n' "$number" "$address"
    elif [ -z "$debug" ]; then
        printf '#%-3s %s in %s (no debug file with its build ID %s)\n' "$number" "$address" "$module" "$id"
    else
        # -p: "function at file:line", then " (inlined by) ..." for each function it was inlined into.
        first=1
        while IFS= read -r location; do
            if [ "$first" = 1 ]; then
                printf '#%-3s %s (%s %s)\n' "$number" "$location" "${module##*/}" "$address"
                first=0
            else
                printf '     %s\n' "${location# }"
            fi
        done < <(addr2line -f -C -i -p -e "$debug" "$address")
    fi
done < "$report"

if [ "$frames" -eq 0 ]; then
    echo "$report lists no frames (a report written before the companion read stacks, or one whose dump could not be read)." >&2
    exit 1
fi
