#!/usr/bin/env bash
# Fails when an #include runs against the layering of the program:
#   framework <- metering <- settings / engine <- display <- logging / preferences <- app / plugin
# framework and metering form the JUCE-free signal-processing library. A folder under tests/ keeps
# the rules of the folder it tests. Relative includes that climb out of a folder ("../") are refused
# everywhere, so the rules cannot be walked around.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# folder: the project folders it must not include ("juce" stands for any JUCE header).
declare -A forbidden=(
    [framework]="metering settings engine display logging preferences app plugin resources juce"
    [metering]="settings engine display logging preferences app plugin resources juce"
    [settings]="engine display logging preferences app plugin"
    [engine]="display logging preferences app plugin"
    [display]="logging preferences app plugin"
    [logging]="preferences app plugin"
    [preferences]="app plugin"
    [resources]="engine display logging preferences app plugin"
    [bench]="app plugin"
    [app]="plugin"
    [plugin]="app"
)

failures=0
report() {
    echo "$1:$2: $3" >&2
    failures=$((failures + 1))
}

check_file() {
    local file="$1" layer="$2"
    local rules="${forbidden[$layer]:-}"
    local lineNo=0 line target top
    while IFS= read -r line; do
        lineNo=$((lineNo + 1))
        [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\<\"]([^\>\"]+)[\>\"] ]] || continue
        target="${BASH_REMATCH[1]}"
        if [[ "$target" == ../* || "$target" == */../* ]]; then
            report "$file" "$lineNo" "relative include '$target' leaves its folder"
            continue
        fi
        top="${target%%/*}"
        [[ "$top" == "$target" ]] && top=""
        if [[ "$target" == juce_*/* || "$target" == JuceHeader.h || "$top" == juce* ]]; then
            top="juce"
        fi
        for banned in $rules; do
            if [[ "$top" == "$banned" ]]; then
                report "$file" "$lineNo" "$layer/ must not include '$target'"
            fi
        done
    done < "$file"
}

while IFS= read -r file; do
    case "$file" in
        tests/support/*) layer="" ;;
        tests/*/*) layer="${file#tests/}"; layer="${layer%%/*}" ;;
        */*) layer="${file%%/*}" ;;
        *) layer="" ;;
    esac
    [[ -n "$layer" ]] || continue
    check_file "$file" "$layer"
done < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.hpp' '*.cpp' '*.c' '*.mm')

if [ "$failures" -gt 0 ]; then
    echo "check-includes: $failures include(s) run against the layering" >&2
    exit 1
fi
echo "check-includes: every include follows the layering"
