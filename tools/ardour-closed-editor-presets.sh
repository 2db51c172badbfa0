#!/usr/bin/env bash
# Manual trial (not run by CI): Ardour's own presets of the VST3 loaded while the plug-in's editor
# is closed, in the real Ardour 7 GUI. The session's one track holds the VST3; two Ardour presets of
# it, "bypassed" and "active", are made beforehand by ardour7-lua (the bypass set, then saved). The
# trial loads them in turn from the Presets menu of the plug-in's entry in the mixer strip, as a user
# does without opening the plug-in's window, and after each load checks that Ardour still saves the
# session (Ctrl+S; a GUI thread that waits for itself never does) and that the entry's lamp shows
# the bypass the preset holds. gdb, attached to Ardour, records the thread of every notice the
# plug-in gives Ardour's component handler (VST3PI::restartComponent): Ardour's GUI thread is the
# process's main thread. With -e the plug-in's editor is opened and closed once before the loads
# (Ardour 7.3 offers the plug-in its run loop only once it has made the editor, and then keeps the
# editor's view while its window is closed).
#
# Needs: ardour (7.x, Debian), xdotool, xwininfo, Xvfb, openbox, gdb, imagemagick.
# The clicks assume Ardour 7.3's mixer layout at 1348x713 and its context menu's Presets submenu.
#
# Usage: tools/ardour-closed-editor-presets.sh -p <build folder, or a folder with both bundles>
#            [-n loads (10)] [-e] [-w workdir] [-d display]
# Exit status: 0 when every load showed its bypass and Ardour saved after it, 1 otherwise, 2 for a
# usage error.

set -u

bundles=""
loads=10
open_editor_first=0
work=/tmp/ardour-closed-editor-presets
display=:53

while getopts "p:n:ew:d:" opt; do
    case $opt in
        p) bundles=$(readlink -f "$OPTARG") ;;
        n) loads=$OPTARG ;;
        e) open_editor_first=1 ;;
        w) work=$OPTARG ;;
        d) display=$OPTARG ;;
        *) sed -n '2,20p' "$0"; exit 2 ;;
    esac
done
# shellcheck source=tools/ardour-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/ardour-common.sh"
ardour_trial_setup
log() { echo "[$(date -u +%H:%M:%S)] $*" | tee -a "$logs/closed-editor-presets.log"; }

window_timeout=120
save_timeout=45
pictures=$work/pictures
notices=$logs/notices.txt
mkdir -p "$pictures"

# gdb leaves Ardour when interrupted (it ends its commands and detaches); a gdb ended by another
# signal while attached may leave a core file behind.
stop_watching() {
    [ -n "${gdb_pid:-}" ] || return 0
    kill -INT "$gdb_pid" 2> /dev/null
    for _ in $(seq 50); do kill -0 "$gdb_pid" 2> /dev/null || break; sleep 0.2; done
    kill -9 "$gdb_pid" 2> /dev/null
    wait "$gdb_pid" 2> /dev/null
    gdb_pid=""
}

cleanup() {
    stop_watching
    if [ -n "${ardour_pid:-}" ] && kill -0 "$ardour_pid" 2> /dev/null; then
        kill -9 "$ardour_pid" 2> /dev/null
    fi
    local pid
    for pid in "${started_x[@]}"; do kill "$pid" 2> /dev/null; done
}
trap cleanup EXIT

wait_window() { # <name regex> <timeout>: prints the window id
    local w
    for _ in $(seq "$2"); do
        w=$(xdotool search --onlyvisible --name "$1" 2> /dev/null | head -1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        kill -0 "$ardour_pid" 2> /dev/null || return 1
        sleep 1
    done
    return 1
}

# The track's strip is the first one in the mixer; the plug-in is its first processor, and the lamp
# at the entry's left is lit while the plug-in is active.
entry=(331 227)
lamp=(290 228)
lamp_is_lit() { # true when the lamp's green is bright
    local green
    green=$(import -window root -crop "1x1+${lamp[0]}+${lamp[1]}" txt:- 2> /dev/null | tail -1 |
        sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),.*/\2/p')
    [ -n "$green" ] && [ "$green" -gt 150 ]
}

# The presets are the last items of the Presets submenu of the entry's context menu, in the order
# of their names ("active", "bypassed"); the items above them vary (a current preset adds one). The
# keyboard reaches them from the submenu's first item upwards, round its end.
preset_steps_up() { # <name>
    case $1 in
        active) echo 2 ;;
        bypassed) echo 1 ;;
    esac
}

load_preset() { # <name> <picture of the open menu>
    xdotool windowactivate --sync "$main_win" 2> /dev/null
    xdotool mousemove "${entry[0]}" "${entry[1]}" click 3
    sleep 1.5
    xdotool mousemove 373 235 # Presets
    sleep 0.8
    xdotool key Right
    sleep 0.5
    xdotool key --repeat "$(preset_steps_up "$1")" --delay 200 Up
    sleep 0.5
    import -window root "$2" 2> /dev/null
    xdotool key Return
}

mtime() { stat -c %.9Y "$session_file" 2> /dev/null; }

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

take_backtrace() { # <tag>
    local file=$logs/bt-$1.txt
    stop_watching
    timeout 180 gdb -p "$ardour_pid" -batch -ex 'set pagination off' -ex 'thread apply all bt 40' > "$file" 2>&1
    log "backtrace: $file"
}

# The trial clicks and types on its display: one that already runs may be another program's.
if xdpyinfo > /dev/null 2>&1; then
    echo "the display $DISPLAY is in use: name a free one with -d" >&2
    exit 2
fi
ardour_start_display
ardour_prepare_home dummy
rm -rf "$HOME/.vst3/presets"
session_dir=$work/sessions/vst3
ardour_make_session "$session_dir" vst3 vst3 '
local p = meter()
insert(p)
local pi = p:to_insert()
local plug = pi:plugin(0)
local bypass_port = 0
for i = 0, plug:parameter_count() - 1 do
  local _, t = plug:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
  if t[2].label == "Bypass" then bypass_port = i end
end
for _, preset in ipairs({{"bypassed", 1}, {"active", 0}}) do
  ARDOUR.LuaAPI.set_plugin_insert_param(pi, bypass_port, preset[2])
  ARDOUR.LuaAPI.usleep(1000000) -- the engine runs the plug-in, which takes the value
  plug:save_preset(preset[1])
end'
session_file=$session_dir/vst3.ardour
for preset in bypassed active; do
    [ -f "$HOME/.vst3/presets/tenvar/Quorvalen/$preset.vstpreset" ] || { log "no preset $preset was made"; exit 1; }
done

log "VST3 from $bundles, $loads loads, editor opened and closed first: $([ $open_editor_first = 1 ] && echo yes || echo no)"
ardour_log=$logs/ardour.log
ardour "$session_file" > "$ardour_log" 2>&1 &
ardour_pid=$!
main_win=$(wait_window '^\*?vst3 - Ardour$' $window_timeout) || { log "Ardour's main window did not appear"; exit 1; }
xdotool windowmove --sync "$main_win" 0 0 windowsize --sync "$main_win" 1348 713
xdotool windowactivate --sync "$main_win"
sleep 1
xdotool key alt+m # the mixer
sleep 3

# Ardour's process (its GUI thread is the main thread): the wrapper script's child.
gui_pid=$(pgrep -f -n "ardour-7.*$session_file" || echo "$ardour_pid")
rm -f "$notices"
cat > "$work/notices.py" << EOF
import gdb
class Notice(gdb.Breakpoint):
    def stop(self):
        thread = gdb.selected_thread()
        flags = int(gdb.parse_and_eval("\$esi")) & 0xffffffff
        with open("$notices", "a") as f:
            f.write("flags=%d thread=%d gui_thread=%s\n" % (flags, thread.ptid[1], thread.ptid[1] == thread.ptid[0]))
        return False
Notice("*_ZN9Steinberg6VST3PI16restartComponentEi")
EOF
(
    cd "$work" && ulimit -c 0
    exec gdb -p "$gui_pid" -batch -ex 'set pagination off' -ex 'handle all nostop noprint pass' \
        -ex "source $work/notices.py" -ex continue > "$logs/gdb.log" 2>&1
) &
gdb_pid=$!
for _ in $(seq 60); do grep -q '^Breakpoint 1 at' "$logs/gdb.log" && break; sleep 1; done
grep -q '^Breakpoint 1 at' "$logs/gdb.log" || { log "gdb did not attach (see $logs/gdb.log)"; exit 1; }

if [ $open_editor_first = 1 ]; then
    xdotool mousemove "${entry[0]}" "${entry[1]}" click --repeat 2 --delay 80 1
    editor=$(wait_window 'Quorvalen \(by tenvar\)' 30) || { log "the plug-in's editor did not open"; exit 1; }
    sleep 3
    xdotool windowactivate --sync "$editor" 2> /dev/null
    xdotool key alt+F4
    for _ in $(seq 20); do xdotool search --onlyvisible --name 'Quorvalen \(by tenvar\)' > /dev/null 2>&1 || break; sleep 0.5; done
    if xdotool search --onlyvisible --name 'Quorvalen \(by tenvar\)' > /dev/null 2>&1; then
        log "the plug-in's editor did not close"
        exit 1
    fi
    log "the plug-in's editor was opened and closed"
fi
lamp_is_lit || { log "the plug-in is bypassed before the first load"; exit 1; }

shown=0
freezes=0
for load in $(seq "$loads"); do
    if [ $((load % 2)) = 1 ]; then preset=bypassed; else preset=active; fi
    load_preset "$preset" "$pictures/menu-$load-$preset.png"
    if ! save_session; then
        if kill -0 "$ardour_pid" 2> /dev/null; then
            freezes=$((freezes + 1))
            log "load $load ($preset): FREEZE: Ctrl+S no longer saves ${save_timeout} s after the load"
            take_backtrace "load-$load"
        else
            log "load $load ($preset): Ardour ended"
        fi
        break
    fi
    import -window root "$pictures/load-$load-$preset.png" 2> /dev/null
    if { [ $preset = bypassed ] && ! lamp_is_lit; } || { [ $preset = active ] && lamp_is_lit; }; then
        shown=$((shown + 1))
        log "load $load ($preset): Ardour saved; the strip shows the plug-in $([ $preset = bypassed ] && echo bypassed || echo active)"
    else
        log "load $load ($preset): Ardour saved; the strip does NOT show the preset's bypass (see $pictures/load-$load-$preset.png)"
    fi
done

on_gui=$(grep -c 'flags=4 .*gui_thread=True' "$notices" 2> /dev/null)
off_gui=$(grep -c 'flags=4 .*gui_thread=False' "$notices" 2> /dev/null)
log "result: $loads loads, $freezes freezes, the bypass shown after $shown; the plug-in's notices that the values changed: ${on_gui:-0} on Ardour's GUI thread, ${off_gui:-0} on other threads ($notices)"
[ "$shown" = "$loads" ] && [ "$freezes" = 0 ]
