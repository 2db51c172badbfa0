#!/usr/bin/env bash
# Manual trial (not run by CI): Ardour's own presets of the plug-in, in the real Ardour 7 GUI. Each
# round starts Ardour on a session whose one track holds the plug-in, opens the plug-in's window,
# sets the dBFS meter type in the settings panel, saves an Ardour preset with "+" in the window's
# preset bar, sets another type (DIN), picks the preset from the preset list, and checks that
# Ardour still saves the session (Ctrl+S) and that the saved plug-in state holds the dBFS type
# again. When Ardour no longer saves within the bound, the harness takes every thread's backtrace
# with gdb, counts a hang and kills Ardour. With -s, after the rounds Ardour is started again on the
# last session (which holds the loaded preset) and the state it saves is checked again: a session's
# restore.
#
# Needs: ardour (7.x, Debian), xdotool, xwininfo, Xvfb, openbox, gdb, python3, imagemagick.
# The clicks assume Ardour 7.3's mixer layout at 1348x713 and its plug-in window's preset bar.
#
# Usage: tools/ardour-presets.sh -f lv2|vst3 -p <build folder, or a folder with both bundles>
#            [-n rounds (5)] [-s] [-w workdir] [-d display]
# Exit status: 0 when every round loaded the preset, 1 otherwise, 2 for a usage error.

set -u

format=""
bundles=""
rounds=5
check_restore=0
work=/tmp/ardour-presets
display=:52

while getopts "f:p:n:sw:d:" opt; do
    case $opt in
        f) format=$OPTARG ;;
        p) bundles=$(readlink -f "$OPTARG") ;;
        n) rounds=$OPTARG ;;
        s) check_restore=1 ;;
        w) work=$OPTARG ;;
        d) display=$OPTARG ;;
        *) sed -n '2,19p' "$0"; exit 2 ;;
    esac
done
case $format in lv2 | vst3) ;; *) echo "-f lv2|vst3 is needed" >&2; exit 2 ;; esac
# shellcheck source=tools/ardour-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/ardour-common.sh"
ardour_trial_setup
log() { echo "[$(date -u +%H:%M:%S)] $*" | tee -a "$logs/presets-$format.log"; }

window_timeout=120
save_timeout=45

cleanup() {
    if [ -n "${ardour_pid:-}" ] && kill -0 "$ardour_pid" 2>/dev/null; then
        kill -9 "$ardour_pid" 2>/dev/null
    fi
    local pid
    for pid in "${started_x[@]}"; do kill "$pid" 2>/dev/null; done
}
trap cleanup EXIT

wait_window() { # <name regex> <timeout>: prints the window id
    local w
    for _ in $(seq "$2"); do
        w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        kill -0 "$ardour_pid" 2>/dev/null || return 1
        sleep 1
    done
    return 1
}

start_ardour() { # <session file>
    session_file=$1
    ardour_log=$logs/ardour-$format-$(date -u +%H%M%S).log
    ardour "$session_file" > "$ardour_log" 2>&1 &
    ardour_pid=$!
    main_win=$(wait_window "^\*?$format - Ardour\$" $window_timeout) || { log "Ardour's main window did not appear"; return 1; }
    xdotool windowmove --sync "$main_win" 0 0 windowsize --sync "$main_win" 1348 713
    xdotool windowactivate --sync "$main_win"
    sleep 1
    xdotool key alt+m # the mixer
    sleep 2
    plugin_win=""
    for _ in 1 2 3 4 5; do
        # The track's strip is the first one; its plug-in is the first processor.
        xdotool mousemove 331 227 click --repeat 2 --delay 80 1
        plugin_win=$(wait_window 'Quorvalen \(by tenvar\)' 20) && break
    done
    [ -n "$plugin_win" ] || { log "the plug-in's window did not open"; return 1; }
    xdotool windowmove --sync "$plugin_win" 700 300
    sleep 1
}

# The preset bar lies along the top of the plug-in's window, its buttons at fixed distances from the
# window's right edge: "+" (save a new preset) and, left of it, the preset list.
preset_bar_point() { # <pixels left of the right edge>: prints "x y"
    local x y w
    x=$(xwininfo -id "$plugin_win" | awk '/Absolute upper-left X/ {print $4}')
    y=$(xwininfo -id "$plugin_win" | awk '/Absolute upper-left Y/ {print $4}')
    w=$(xwininfo -id "$plugin_win" | awk '/Width/ {print $2}')
    echo "$((x + w - $1)) $((y + 16))"
}

choose_meter_type() { # <y of the item in the open list, relative to the settings window>
    local pref="" attempt
    # A menu that opens late on a busy machine misses the click: the user opens it again.
    for attempt in 1 2 3; do
        xdotool windowactivate --sync "$plugin_win" 2> /dev/null
        xdotool mousemove --window "$plugin_win" 100 60 click 3 # the meters' menu
        sleep 1.5
        xdotool mousemove_relative 60 10 click 1 # Show Settings Panel...
        pref=$(wait_window '^Quorvalen Preferences$' 10) && break
        xdotool key Escape
    done
    if [ -z "$pref" ]; then
        import -window root "$logs/no-settings-panel-$format-$round.png" 2> /dev/null
        log "the settings panel did not open (see $logs/no-settings-panel-$format-$round.png)"
        return 1
    fi
    sleep 1
    xdotool mousemove --window "$pref" 374 126 click 1 # the meter type box
    sleep 1.5
    xdotool mousemove --window "$pref" 343 "$1" click 1
    sleep 1
    import -window root "$logs/type-$format-$round-$1.png" 2> /dev/null
    wmctrl -i -c "$pref"
    for _ in $(seq 20); do xdotool search --onlyvisible --name '^Quorvalen Preferences$' > /dev/null 2>&1 || break; sleep 0.5; done
    sleep 1
}

save_preset() { # <name>
    local dialog="" attempt
    # A click that the window loses (it was being raised) is lost as a user's would be: the user
    # clicks again.
    for attempt in 1 2 3; do
        xdotool windowactivate --sync "$plugin_win" 2> /dev/null
        # shellcheck disable=SC2046 # x and y
        xdotool mousemove $(preset_bar_point 201) click 1
        dialog=$(wait_window '^New Preset$' 10) && break
    done
    if [ -z "$dialog" ]; then
        import -window root "$logs/no-preset-dialog-$format-$round.png" 2> /dev/null
        log "the new preset dialog did not open (see $logs/no-preset-dialog-$format-$round.png)"
        return 1
    fi
    xdotool windowactivate --sync "$dialog"
    xdotool type --delay 50 "$1"
    xdotool key Return
    sleep 2
}

pick_preset() { # the only preset in the list
    # shellcheck disable=SC2046
    xdotool mousemove $(preset_bar_point 231) click 1
    sleep 1.5
    import -window root "$logs/preset-list-$format-$round.png" 2> /dev/null
    # The list opens with the current preset under the pointer.
    xdotool click 1
    sleep 2
}

mtime() { stat -c %.9Y "$session_file" 2>/dev/null; }

save_session() { # true once Ctrl+S has written the session file
    local before
    before=$(mtime)
    xdotool windowactivate --sync "$main_win" 2> /dev/null
    xdotool key ctrl+s
    for _ in $(seq $((save_timeout * 5))); do
        [ "$(mtime)" != "$before" ] && { sleep 1; return 0; }
        kill -0 "$ardour_pid" 2> /dev/null || return 1
        sleep 0.2
    done
    return 1
}

# The meter type in a state block in JUCE's own base-64 text ("<size>.<digits>"), as the LV2 writes
# its state into a Turtle file.
lv2_state_meter_type() { # <Turtle file>
    python3 - "$1" << 'EOF'
import re, sys
text = open(sys.argv[1]).read()
alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
for size, digits in re.findall(r'"(\d+)\.([^"]+)"', text):
    size, out, bit = int(size), bytearray(int(size)), 0
    for c in digits:
        value = alphabet.index(c)
        for i in range(6):
            if bit < size * 8 and value & (1 << i):
                out[bit // 8] |= 1 << (bit % 8)
            bit += 1
    match = re.search(rb'scale="[^"]*"', bytes(out))
    if match:
        print(match.group(0).decode())
        break
EOF
}

# The meter type in the plug-in state the session file holds: the VST3's chunk is base 64 holding
# the component's state, the plug-in's block with its settings XML; the LV2's state file holds the
# block in JUCE's text.
saved_meter_type() {
    local dir
    if [ "$format" = vst3 ]; then
        awk '/type="vst3"/,/<\/Processor>/' "$session_file" | sed -n 's:.*<chunk>\([^<]*\)</chunk>.*:\1:p' |
            base64 -d 2> /dev/null | grep -a -o 'scale="[^"]*"' | head -1
    else
        dir=$(grep -o 'state-dir="[^"]*"' "$session_file" | head -1 | cut -d'"' -f2)
        lv2_state_meter_type "$(dirname "$session_file")"/plugins/*/"$dir"/state.ttl
    fi
}

# The meter type the preset file Ardour wrote holds.
preset_meter_type() { # <name>
    if [ "$format" = vst3 ]; then
        grep -a -o 'scale="[^"]*"' "$HOME/.vst3/presets/tenvar/Quorvalen/$1.vstpreset" 2> /dev/null | head -1
    else
        lv2_state_meter_type "$HOME/.lv2/Quorvalen_$1.lv2/$1.ttl" 2> /dev/null
    fi
}

take_backtrace() { # <tag>
    local file=$logs/bt-$format-$1.txt
    timeout 180 gdb -p "$ardour_pid" -batch -ex 'set pagination off' -ex 'thread apply all bt 40' > "$file" 2>&1
    log "backtrace: $file; the GUI thread: $(awk '/"ArdourGUI"/,/^$/' "$file" | grep -o 'in [A-Za-z0-9_:]*\(restartComponent\|setComponentState\|load_state\|load_preset\)[^(]*' | tr '\n' ' ')"
}

round_trip() { # one round: true when the preset came back and Ardour still saves
    local saved_type
    choose_meter_type 229 || return 1 # IEC 268-18 : Digital Audio (dBFS)
    save_preset "p$round" || return 1
    log "round $round: the preset holds $(preset_meter_type "p$round")"
    choose_meter_type 170 || return 1 # IEC 268-10 Type I: DIN 45406
    save_session || { log "round $round: Ctrl+S did not save before the preset was loaded"; return 1; }
    log "round $round: before the load the session holds $(saved_meter_type)"
    pick_preset
    if ! save_session; then
        if kill -0 "$ardour_pid" 2> /dev/null; then
            log "round $round: HANG: Ctrl+S no longer saves ${save_timeout} s after the preset was picked (CPU $(ps -o %cpu= -p "$ardour_pid") %)"
            take_backtrace "round-$round"
        else
            log "round $round: Ardour ended"
        fi
        return 2
    fi
    saved_type=$(saved_meter_type)
    log "round $round: after the load the session holds $saved_type"
    [ "$saved_type" = 'scale="IEC 268-18 : Digital Audio (dBFS)"' ]
}

ardour_start_display
ardour_prepare_home dummy
log "format $format, plug-ins from $bundles, $rounds rounds"
loaded=0
hangs=0
for round in $(seq "$rounds"); do
    rm -rf "$HOME/.vst3/presets" "$HOME"/.lv2/Quorvalen-*.lv2 "$HOME"/.lv2/*p[0-9]*.lv2
    session_dir=$work/sessions/$format
    ardour_make_session "$session_dir" "$format" "$format" 'insert(meter())'
    start_ardour "$session_dir/$format.ardour" || { kill -9 "$ardour_pid" 2> /dev/null; exit 1; }
    round_trip
    result=$?
    case $result in
        0) loaded=$((loaded + 1)); log "round $round: the preset came back" ;;
        2) hangs=$((hangs + 1)) ;;
        *) log "round $round: the preset did not come back" ;;
    esac
    if [ $check_restore = 1 ] && [ "$round" = "$rounds" ] && [ $result = 0 ]; then
        kill -9 "$ardour_pid"
        wait "$ardour_pid" 2> /dev/null
        start_ardour "$session_dir/$format.ardour" || exit 1
        save_session
        log "restore: Ardour started again on the session; the state it saves holds $(saved_meter_type)"
        import -window root "$logs/restored-$format.png" 2> /dev/null
    fi
    kill -9 "$ardour_pid" 2> /dev/null
    wait "$ardour_pid" 2> /dev/null
done
log "result $format: $rounds rounds, the preset came back in $loaded, $hangs hangs"
[ $loaded = "$rounds" ]
