#!/usr/bin/env bash
# Manual trial (not run by CI): Ardour 7's OSC control surface saving the session on its own
# thread while the GUI thread saves too (Ctrl+S), with the plug-in's editor open, in the real
# Ardour GUI. Each burst sends three OSC /save_state messages racing fifteen quick Ctrl+S to the
# main window, then checks that Ardour still saves from both the GUI (Ctrl+S) and the OSC thread.
# When a save no longer happens within the bound, the harness takes every thread's backtrace
# with gdb, kills Ardour, counts a hang and starts Ardour again for the next burst; when Ardour
# died instead, it counts a crash and shows the end of Ardour's output. With -g a gdb stays
# attached to Ardour and records the stacks where a std::bad_alloc is thrown and where Ardour
# stops on a fatal signal.
#
# Optionally (-m) it then changes the meter type in the plug-in's settings panel and checks
# whether Ardour marks the session modified (the window title gains a '*'), whether the next
# save stores a different plug-in state, and, after a second change, whether quitting asks to
# save instead of quitting at once.
#
# With -P it checks instead that looking at the settings panel is no edit: it saves with Ctrl+S,
# opens the panel from the meters' menu, looks at another page, closes the panel and checks that
# the title stays unmarked; then it changes the meter type and checks that the title is marked.
# -P needs neither OSC nor bursts (give -n 0).
#
# Needs: ardour (7.x, Debian), liblo-tools (oscsend), xdotool, Xvfb, openbox, gdb, scrot.
# The clicks assume Ardour 7.3's mixer layout at 1348x713 and the plug-in editor's menus.
#
# -f none and -f acomp are controls, to tell Ardour's own failures from the plug-in's: the same
# bursts on a session without the plug-in (no editor open), or with Ardour's own compressor
# (LV2, its generic editor open) in its place and on 40 more tracks.
#
# Usage: tools/ardour-save-race.sh -f lv2|vst3|none|acomp -p <build folder, or a folder with both bundles>
#            [-n bursts (30)] [-m] [-P] [-g] [-E (leave the editor closed)]
#            [-x (stop at the first hang or crash)] [-w workdir] [-d display]
# Exit status: 0 without a hang or crash, 1 with one or more, 2 for a usage error.
#
# Everything (HOME with Ardour's configuration, ~/.lv2, ~/.vst3, sessions, logs, backtraces)
# goes under the work directory; the display is started with openbox unless it already runs.

set -u

format=""
bundles=""
bursts=30
check_modified=0
check_prefs=0
stop_at_hang=0
watch_with_gdb=0
open_editor=1
work=/tmp/ardour-save-race
display=:51

while getopts "f:p:n:mPgExw:d:" opt; do
    case $opt in
        f) format=$OPTARG ;;
        p) bundles=$(readlink -f "$OPTARG") ;;
        n) bursts=$OPTARG ;;
        m) check_modified=1 ;;
        P) check_prefs=1 ;;
        g) watch_with_gdb=1 ;;
        E) open_editor=0 ;;
        x) stop_at_hang=1 ;;
        w) work=$OPTARG ;;
        d) display=$OPTARG ;;
        *) sed -n '2,31p' "$0"; exit 2 ;;
    esac
done
case $format in lv2 | vst3 | none | acomp) ;; *) echo "-f lv2|vst3|none|acomp is needed" >&2; exit 2 ;; esac
if [ $((check_modified + check_prefs)) -gt 0 ] && { [ $open_editor = 0 ] || [ "$format" = none ] || [ "$format" = acomp ]; }; then
    echo "-m and -P need the plug-in's editor open" >&2
    exit 2
fi
editor_title='Quorvalen \(by tenvar\)'
[ "$format" = acomp ] && editor_title='Compressor'
# shellcheck source=tools/ardour-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/ardour-common.sh"
ardour_trial_setup
log() { echo "[$(date -u +%H:%M:%S)] $*" | tee -a "$logs/harness-$format.log"; }

# Bounds (seconds). Generous: the machine may be busy with other work.
window_timeout=120
save_timeout=45
settle_timeout=60

cleanup() {
    if [ -n "${ardour_pid:-}" ] && kill -0 "$ardour_pid" 2>/dev/null; then
        kill -9 "$ardour_pid" 2>/dev/null
    fi
    local pid
    for pid in "${started_x[@]}"; do kill "$pid" 2>/dev/null; done
}
trap cleanup EXIT

# A session with one stereo track holding the plug-in, OSC on (UDP 3819, its default).
make_session() {
    local dir=$1 name=$2
    ardour_make_session "$dir" "$name" "$format" '
if fmt == "acomp" then
  insert(new_plugin("urn:ardour:a-comp#stereo", ARDOUR.PluginType.LV2))
  -- More tracks with the same plug-in, so that a session save takes about as long as one with
  -- the meter'"'"'s state files.
  for t in s:new_audio_track(2, 2, nil, 40, "More", ARDOUR.PresentationInfo.max_order,
                             ARDOUR.TrackMode.Normal, true):iter() do
    t:add_processor_by_index(new_plugin("urn:ardour:a-comp#stereo", ARDOUR.PluginType.LV2), 0, nil, true)
  end
elseif fmt ~= "none" then
  insert(meter())
end'
    # OSC on.
    sed -i -e '/<Protocol name="Open Sound Control (OSC)"/s/active="0"/active="1"/' "$dir/$name.ardour"
    grep -q '<Protocol name="Open Sound Control (OSC)"[^>]* active="1"' "$dir/$name.ardour" ||
        { log "could not turn OSC on"; exit 1; }
}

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

mtime() { stat -c %.9Y "$session_file" 2>/dev/null; }

wait_saved_after() { # <mtime> <timeout>: true once the session file is newer
    for _ in $(seq $(($2 * 5))); do
        [ "$(mtime)" != "$1" ] && return 0
        kill -0 "$ardour_pid" 2> /dev/null || return 1
        sleep 0.2
    done
    return 1
}

wait_settled() { # until the session file has not changed for 2 s (bounded)
    local last now quiet=0
    last=$(mtime)
    for _ in $(seq $((settle_timeout * 5))); do
        sleep 0.2
        now=$(mtime)
        if [ "$now" = "$last" ]; then
            quiet=$((quiet + 1))
            [ $quiet -ge 10 ] && return 0
        else
            quiet=0
            last=$now
        fi
    done
    return 1
}

launch() {
    session_dir=$work/sessions/$format
    session_file=$session_dir/$format.ardour
    make_session "$session_dir" "$format"
    ardour_log=$logs/ardour-$format-$(date -u +%H%M%S).log
    ardour "$session_file" > "$ardour_log" 2>&1 &
    ardour_pid=$!
    main_win=$(wait_window "^\*?$format - Ardour\$" $window_timeout) || {
        log "Ardour's main window did not appear"
        return 1
    }
    xdotool windowmove --sync "$main_win" 0 0 windowsize --sync "$main_win" 1348 713
    xdotool windowactivate --sync "$main_win"
    sleep 1
    xdotool key alt+m # the mixer
    sleep 2
    if [ "$format" = none ] || [ $open_editor = 0 ]; then
        plugin_win=none
        log "Ardour $ardour_pid up: main window $main_win, no editor open"
        [ $watch_with_gdb = 1 ] && start_watch
        uses_osc && wait_osc
        return
    fi
    for _ in 1 2 3 4 5; do
        # The track's strip is the first one; its plug-in is the first processor.
        xdotool mousemove 331 227 click --repeat 2 --delay 80 1
        plugin_win=$(wait_window "$editor_title" 20) && break
    done
    [ -n "${plugin_win:-}" ] || { log "the plug-in's editor did not open"; return 1; }
    xdotool windowmove --sync "$plugin_win" 700 300
    log "Ardour $ardour_pid up: main window $main_win, editor $plugin_win ($(xdotool getwindowname "$plugin_win"))"
    [ $watch_with_gdb = 1 ] && start_watch
    if uses_osc; then wait_osc; fi
}

uses_osc() { [ "$bursts" -gt 0 ] || [ $check_modified = 1 ]; }

wait_osc() {
    # OSC's socket is open once the session is loaded; wait for it.
    for _ in $(seq 30); do
        ss -ulpn 2>/dev/null | grep -q ":3819 .*pid=$ardour_pid," && return 0
        sleep 1
    done
    log "OSC is not listening on UDP 3819"
    return 1
}

start_watch() { # a gdb attached until Ardour throws std::bad_alloc or stops on a fatal signal
    watch_log=$logs/watch-$format-$ardour_pid.txt
    gdb -p "$ardour_pid" -batch -ex 'set pagination off' \
        -ex 'handle SIGPIPE nostop noprint pass' -ex 'handle SIG32 nostop noprint pass' \
        -ex 'handle SIG33 nostop noprint pass' -ex 'catch throw bad_alloc' -ex continue \
        -ex 'echo \n=== stopped: every thread\n' -ex 'thread apply all bt 50' -ex continue \
        -ex 'echo \n=== stopped again: this thread\n' -ex 'bt 50' > "$watch_log" 2>&1 &
    watch_pid=$!
    for _ in $(seq 240); do
        grep -q "^Catchpoint 1" "$watch_log" 2> /dev/null && return 0
        sleep 0.5
    done
    log "gdb did not attach within 120 s"
}

summarise_backtrace() { # <file>: the threads that save or wait for JUCE's message thread, key frames
    awk '
        function flush() { if (keep) printf "%s\n%s", hdr, body }
        /^Thread / { flush(); hdr=$0; body=""; keep=0; next }
        /^#/ {
            if ($0 ~ /save_state|MessageManagerLock|holdMessageThread|StateInformation|getState|setState|LV2Plugin|lilv_state|VST3PI|BasicUI|OSC::|Bindings::activate|futex|__lll_lock_wait|pthread_mutex_lock|syscall/) {
                keep = keep || ($0 ~ /save_state|MessageManagerLock|holdMessageThread/)
                line = $0; sub(/ \(.*\) at /, " at ", line); sub(/ \(.*\) \(\)/, "", line)
                body = body "    " substr(line, 1, 160) "\n"
            }
        }
        END { flush() }' "$1"
}

cpu_percent() { # the process's CPU use over 5 s, in percent of one core
    local t0 t1 hz
    hz=$(getconf CLK_TCK)
    t0=$(awk '{print $14 + $15}' "/proc/$ardour_pid/stat" 2>/dev/null) || return
    sleep 5
    t1=$(awk '{print $14 + $15}' "/proc/$ardour_pid/stat" 2>/dev/null) || return
    echo $(((t1 - t0) * 100 / hz / 5))
}

take_backtrace() { # <tag>
    local file=$logs/bt-$format-$1.txt
    if [ -n "${watch_pid:-}" ] && kill -0 "$watch_pid" 2> /dev/null; then
        kill "$watch_pid" # gdb detaches when it is ended, which frees Ardour for the next one
        wait "$watch_pid" 2> /dev/null
    fi
    timeout 180 gdb -p "$ardour_pid" -batch -ex 'set pagination off' -ex 'thread apply all bt 40' > "$file" 2>&1
    summarise_backtrace "$file" > "$logs/bt-$format-$1.summary.txt"
    log "backtrace: $file (summary: $logs/bt-$format-$1.summary.txt)"
    log "CPU over 5 s while stuck: $(cpu_percent) % (the Dummy backend's audio threads keep running)"
}

burst() { # <n>: true when Ardour still saves from both threads afterwards
    local before
    xdotool windowactivate --sync "$main_win" 2> /dev/null
    local senders=()
    for _ in 1 2 3; do
        oscsend localhost 3819 /save_state &
        senders+=($!)
    done
    xdotool key --delay 15 ctrl+s ctrl+s ctrl+s ctrl+s ctrl+s ctrl+s ctrl+s ctrl+s ctrl+s ctrl+s \
        ctrl+s ctrl+s ctrl+s ctrl+s ctrl+s
    wait "${senders[@]}"
    wait_settled
    # Probes: one save from the GUI thread, then one from the OSC thread.
    before=$(mtime)
    xdotool windowactivate --sync "$main_win" 2> /dev/null
    xdotool key ctrl+s
    if ! wait_saved_after "$before" $save_timeout; then
        log "burst $1: Ctrl+S no longer saves within ${save_timeout}s"
        return 1
    fi
    wait_settled
    before=$(mtime)
    oscsend localhost 3819 /save_state
    if ! wait_saved_after "$before" $save_timeout; then
        log "burst $1: OSC /save_state no longer saves within ${save_timeout}s"
        return 1
    fi
    return 0
}

plugin_state_digest() { # what the last save stored for the plug-in
    if [ "$format" = lv2 ]; then
        local dir
        dir=$(grep -o 'state-dir="[^"]*"' "$session_file" | head -1 | cut -d'"' -f2)
        cat "$session_dir"/plugins/*/"$dir"/state.ttl 2> /dev/null | md5sum | cut -c1-12
    else
        awk '/type="vst3"/,/<\/Processor>/' "$session_file" | md5sum | cut -c1-12
    fi
}

save_by_osc() {
    local before
    wait_settled
    before=$(mtime)
    oscsend localhost 3819 /save_state
    wait_saved_after "$before" $save_timeout && wait_settled
}

choose_meter_type() { # <y of the item in the open list, relative to the settings window>
    xdotool mousemove --window "$pref" 374 126 click 1 # the meter type box
    sleep 1.5
    xdotool mousemove --window "$pref" 343 "$1" click 1
    sleep 1
}

wait_title_marked() { # prints the title; true once it starts with '*' (bounded)
    local title
    for _ in $(seq 20); do
        title=$(xdotool getwindowname "$main_win" 2> /dev/null)
        [ "${title#\*}" != "$title" ] && { echo "$title"; return 0; }
        sleep 0.5
    done
    echo "$title"
    return 1
}

check_modified_flag() {
    local title1 title2 digest0 digest1 quit_dialog=0 marked=no saved=no
    # Opening the session and the editor alone must not mark the session modified.
    log "modified flag: with the editor open, before any change or save, the title is '$(xdotool getwindowname "$main_win" 2> /dev/null)'"
    save_by_osc
    digest0=$(plugin_state_digest)
    log "modified flag: after a save, before the change, the title is '$(xdotool getwindowname "$main_win" 2> /dev/null)'"
    # Right click on the meters, "Show Settings Panel...", then another meter type.
    xdotool windowactivate --sync "$plugin_win" 2> /dev/null
    xdotool mousemove --window "$plugin_win" 100 60 click 3
    sleep 1.5
    xdotool mousemove_relative 60 10 click 1
    pref=$(wait_window '^Quorvalen Preferences$' 30) || { log "settings panel did not open"; return 1; }
    sleep 1
    choose_meter_type 229 # IEC 268-18 : Digital Audio (dBFS)
    scrot -o "$logs/modified-$format.png" 2> /dev/null
    title1=$(wait_title_marked) && marked=yes
    log "modified flag: after a meter type change the title is '$title1'"
    # What a save stores after the change.
    save_by_osc
    digest1=$(plugin_state_digest)
    [ "$digest0" != "$digest1" ] && saved=yes
    log "saved plug-in state before/after the change: $digest0 / $digest1"
    # A second change, then quit: does Ardour ask to save, or quit at once?
    choose_meter_type 170 # IEC 268-10 Type I: DIN 45406
    title2=$(wait_title_marked)
    scrot -o "$logs/modified2-$format.png" 2> /dev/null
    log "modified flag: after a second change (and a save between) the title is '$title2'"
    xdotool windowactivate --sync "$main_win" 2> /dev/null
    xdotool key ctrl+q
    for _ in $(seq 40); do
        kill -0 "$ardour_pid" 2> /dev/null || break
        if xdotool search --onlyvisible --name . 2> /dev/null | while read -r w; do
            xdotool getwindowname "$w" 2> /dev/null
        done | grep -qi "unsaved\|save"; then
            quit_dialog=1
            break
        fi
        sleep 0.5
    done
    scrot -o "$logs/quit-$format.png" 2> /dev/null
    if [ $quit_dialog = 1 ]; then
        log "modified flag: quitting asks to save"
    elif ! kill -0 "$ardour_pid" 2> /dev/null; then
        log "modified flag: Ardour quit without asking"
    else
        log "modified flag: Ardour neither quit nor showed a save dialog within 20 s (see $logs/quit-$format.png)"
    fi
    modified_result="title-marked=$marked saved-state-changed=$saved asks-on-quit=$([ $quit_dialog = 1 ] && echo yes || echo no)"
}

save_by_keys() { # Ctrl+S in the main window; true once the session file is newer
    local before
    wait_settled
    before=$(mtime)
    xdotool windowactivate --sync "$main_win" 2> /dev/null
    xdotool key ctrl+s
    wait_saved_after "$before" $save_timeout && wait_settled
}

title_is_marked() { # after the processor has had time to publish what changed (it does so within 0.5 s)
    sleep 2
    local title
    title=$(xdotool getwindowname "$main_win" 2> /dev/null)
    echo "$title"
    [ "${title#\*}" != "$title" ]
}

open_settings_panel() { # right click on the meters, "Show Settings Panel..."
    xdotool windowactivate --sync "$plugin_win" 2> /dev/null
    xdotool mousemove --window "$plugin_win" 100 60 click 3
    sleep 1.5
    xdotool mousemove_relative 60 10 click 1
    pref=$(wait_window '^Quorvalen Preferences$' 30)
}

check_prefs_flag() {
    local title looked=unknown edited=unknown
    save_by_keys || { log "preferences: Ctrl+S did not save"; return 1; }
    log "preferences: after a save the title is '$(xdotool getwindowname "$main_win" 2> /dev/null)'"
    open_settings_panel || { log "preferences: the settings panel did not open"; return 1; }
    sleep 1
    import -window "$pref" "$logs/prefs-open-$format.png" 2> /dev/null
    # The tabs share the panel's width (600 pixels, seven tabs) along its top: Display, then Peak Log.
    xdotool mousemove --window "$pref" 129 55 click 1
    sleep 1
    xdotool mousemove --window "$pref" 301 55 click 1
    sleep 1
    import -window "$pref" "$logs/prefs-peaklog-$format.png" 2> /dev/null
    wmctrl -i -c "$pref"
    for _ in $(seq 20); do xdotool search --onlyvisible --name '^Quorvalen Preferences$' > /dev/null 2>&1 || break; sleep 0.5; done
    if title=$(title_is_marked); then looked=marked; else looked=unmarked; fi
    log "preferences: opened, two pages looked at, closed: the title is '$title' ($looked)"
    # A real edit: another meter type, on the Type page (the panel opens on the page shown last).
    open_settings_panel || { log "preferences: the settings panel did not open again"; return 1; }
    sleep 1
    xdotool mousemove --window "$pref" 43 55 click 1
    sleep 1
    choose_meter_type 229 # IEC 268-18 : Digital Audio (dBFS)
    if title=$(title_is_marked); then edited=marked; else edited=unmarked; fi
    log "preferences: after a meter type change the title is '$title' ($edited)"
    import -window root "$logs/prefs-edited-$format.png" 2> /dev/null
    wmctrl -i -c "$pref"
    prefs_result="looked-at=$looked edited=$edited"
}

ardour_start_display
ardour_prepare_home dummy
log "format $format, plug-ins from $bundles, $bursts bursts"
hangs=0
crashes=0
passed=0
launched=0
for n in $(seq "$bursts"); do
    if [ $launched = 0 ]; then
        launch || { take_backtrace "launch-$n"; kill -9 "$ardour_pid" 2>/dev/null; exit 1; }
        launched=1
    fi
    if burst "$n"; then
        passed=$((passed + 1))
        log "burst $n: ok"
    elif ! kill -0 "$ardour_pid" 2> /dev/null; then
        wait "$ardour_pid" 2> /dev/null
        crashes=$((crashes + 1))
        launched=0
        log "burst $n: CRASH ($crashes so far): $(tail -4 "$ardour_log" | tr -s '\n' ' ')"
        [ -n "${watch_log:-}" ] && log "gdb's stacks: $watch_log"
        [ $stop_at_hang = 1 ] && break
    else
        hangs=$((hangs + 1))
        take_backtrace "burst-$n"
        kill -9 "$ardour_pid" 2>/dev/null
        wait "$ardour_pid" 2>/dev/null
        launched=0
        log "burst $n: HANG ($hangs so far)"
        [ $stop_at_hang = 1 ] && break
    fi
done
log "result $format: $((passed + hangs + crashes)) bursts, $hangs hangs, $crashes crashes"
modified_result=unchecked
if [ $check_modified = 1 ]; then
    [ $launched = 0 ] && launch
    check_modified_flag
    log "result $format: modified flag $modified_result"
fi
if [ $check_prefs = 1 ]; then
    [ $launched = 0 ] && launch
    prefs_result=unchecked
    check_prefs_flag
    log "result $format: settings panel $prefs_result"
fi
kill -9 "$ardour_pid" 2>/dev/null
exit $((hangs + crashes > 0))
