#!/usr/bin/env bash
# Manual trial (not run by CI): the plug-in's editor and its preferences window closed by a user in
# the real Ardour 7 GUI, on JACK's dummy driver, with x42's test signal (1 kHz sine at -18 dBFS)
# playing through the meter while the transport rolls. The orders:
#   A  open the editor (double click on the plug-in in the mixer strip), open the preferences
#      (double click on the meters), close the editor with its window's close button
#   T  the same, with clicks on three of the preferences' tabs before the editor is closed
#   B  open both, close the preferences with their close button, then at once (0.1 s) the editor
#   D  open both, show openbox's second desktop for a second and come back (the preferences must
#      still be there, where they were), then close the editor as in A
# Each round opens the editor and the preferences again. When Ardour ends (a GTK host ends on an X
# error of any of its plug-ins), the harness counts it, names the step and starts Ardour again. It
# also counts the rounds whose preferences were still open one second after the editor closed, and
# in D the rounds whose preferences were gone, or had moved, after the desktop switch.
#
# With -a the preferences are opened at once: the double click on the meters comes as soon as the
# editor's window shows, where Ardour put it (without -a the editor is first moved aside and given
# half a second). The harness then reads the preferences' place and size once they have held still
# and counts the rounds where they opened centred on the screen (within 1 pixel), whole on it and
# at their full size (-s, the inside of the window, 602x628 at 1x), naming the others.
#
# Needs: ardour (7.x, Debian), x42-plugins, jackd2, xdotool, x11-utils, Xvfb, openbox (with two
# desktops or more: its default configuration has four).
# The clicks assume Ardour 7.3's mixer layout at 1348x713 (the track's strip first, the meter its
# second plug-in) and a screen of 1920x1080.
#
# Usage: tools/ardour-close-orders.sh -f lv2|vst3 -p <build folder, or a folder with both bundles>
#            [-o A|B|T|D (A)] [-n rounds (50)] [-a [-s WxH (602x628)]] [-w workdir] [-d display]
#            [-j JACK server name]
# Exit status: 0 when Ardour never ended, 1 when it ended, 2 for a usage error.
#
# Everything (HOME with Ardour's configuration, ~/.lv2, ~/.vst3, the session, logs) goes under the
# work directory; the display is started with openbox, and the JACK server, unless they already run.

set -u

format=""
bundles=""
order=A
rounds=50
work=/tmp/ardour-close-orders
display=:52
jack_server=ardour-close-orders
at_once=0
prefs_size=602x628

while getopts "f:p:o:n:as:w:d:j:" opt; do
    case $opt in
        f) format=$OPTARG ;;
        p) bundles=$(readlink -f "$OPTARG") ;;
        o) order=$OPTARG ;;
        n) rounds=$OPTARG ;;
        a) at_once=1 ;;
        s) prefs_size=$OPTARG ;;
        w) work=$OPTARG ;;
        d) display=$OPTARG ;;
        j) jack_server=$OPTARG ;;
        *) sed -n '2,27p' "$0"; exit 2 ;;
    esac
done
case $format in lv2 | vst3) ;; *) echo "-f lv2|vst3 is needed" >&2; exit 2 ;; esac
case $order in A | B | T | D) ;; *) echo "-o A|B|T|D" >&2; exit 2 ;; esac
# shellcheck source=tools/ardour-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/ardour-common.sh"
ardour_trial_setup
export JACK_DEFAULT_SERVER=$jack_server
log() { echo "[$(date -u +%H:%M:%S)] $*" | tee -a "$logs/harness-$format-$order.log"; }

ardour_pid=""
cleanup() {
    [ -n "$ardour_pid" ] && kill "$ardour_pid" 2> /dev/null
    local pid
    for pid in "${started_x[@]}"; do kill "$pid" 2> /dev/null; done
}
trap cleanup EXIT

start_jack() {
    if ! jack_lsp > /dev/null 2>&1; then
        jackd -n "$jack_server" -d dummy -r 48000 -p 1024 > "$logs/jackd.log" 2>&1 &
        started_x+=($!)
        for _ in $(seq 50); do jack_lsp > /dev/null 2>&1 && break; sleep 0.2; done
    fi
}

alive() { [ -n "$ardour_pid" ] && kill -0 "$ardour_pid" 2> /dev/null; }
editor_window() { xdotool search --onlyvisible --name "Quorvalen \(by tenvar\)" 2> /dev/null | head -1; }
prefs_window() { xdotool search --onlyvisible --name "^Quorvalen Preferences$" 2> /dev/null | head -1; }
wait_for() { # <function> <seconds>: prints the window
    local w
    for _ in $(seq $(($2 * 10))); do
        w=$($1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        alive || return 1
        sleep 0.1
    done
    return 1
}
wait_gone() { # <function> <seconds>
    for _ in $(seq $(($2 * 10))); do
        [ -z "$($1)" ] && return 0
        alive || return 1
        sleep 0.1
    done
    return 1
}
geometry() { # <window>: sets X, Y, WIDTH, HEIGHT of the window's inside (xdotool's position includes no frame)
    local info
    info=$(xwininfo -id "$1" 2> /dev/null)
    X=$(sed -n 's/.*Absolute upper-left X: *//p' <<< "$info")
    Y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<< "$info")
    WIDTH=$(sed -n 's/^ *Width: *//p' <<< "$info")
    HEIGHT=$(sed -n 's/^ *Height: *//p' <<< "$info")
}
settled_geometry() { # <window>: geometry once it is the same twice in a row 0.3 s apart (at most 5 s)
    local last=""
    for _ in $(seq 16); do
        geometry "$1"
        [ "$X $Y $WIDTH $HEIGHT" = "$last" ] && return 0
        last="$X $Y $WIDTH $HEIGHT"
        sleep 0.3
    done
}

launch() {
    local main=""
    ardour "$work/sessions/$format/$format.ardour" > "$logs/ardour-$format-$(date -u +%H%M%S).log" 2>&1 &
    ardour_pid=$!
    for _ in $(seq 120); do
        main=$(xdotool search --onlyvisible --pid "$ardour_pid" --name "^\*?$format - Ardour\$" 2> /dev/null | head -1)
        [ -n "$main" ] && break
        alive || break
        sleep 1
    done
    [ -n "$main" ] || { log "Ardour's main window did not appear"; return 1; }
    xdotool windowmove --sync "$main" 0 0 windowsize --sync "$main" 1348 713
    xdotool windowactivate --sync "$main"
    sleep 1
    xdotool key alt+m # the mixer
    sleep 2
    xdotool key space # the transport rolls
    sleep 1
}

open_editor() { # prints the editor's window
    local e
    e=$(editor_window)
    if [ -z "$e" ]; then
        for _ in 1 2 3; do
            xdotool mousemove 330 266 click --repeat 2 --delay 80 1
            e=$(wait_for editor_window 10) && break
        done
    fi
    [ -n "$e" ] || return 1
    if [ $at_once = 0 ]; then
        # Beside the preferences, which open in the middle of the screen.
        xdotool windowmove --sync "$e" 1300 100 2> /dev/null
        sleep 0.5
    fi
    echo "$e"
}

open_prefs() { # <editor>: prints the preferences' window
    local p
    for _ in 1 2 3; do
        p=$(prefs_window)
        [ -n "$p" ] && { echo "$p"; return 0; }
        geometry "$1"
        xdotool mousemove $((X + 150)) $((Y + 110)) click --repeat 2 --delay 80 1
        p=$(wait_for prefs_window 5) && { echo "$p"; return 0; }
    done
    return 1
}

ended=0 survived=0 prefs_left=0 counted=0 prefs_lost=0 placed=0 misplaced=0
# Counts the preferences' place: centred on the screen (within 1 px), whole on it, at full size.
judge_placement() { # <round> <preferences' window>
    local screen_size screen_w screen_h
    screen_size=$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*x[0-9]*\) pixels.*/\1/p')
    screen_w=${screen_size%x*} screen_h=${screen_size#*x}
    settled_geometry "$2"
    local dx=$((2 * X + WIDTH - screen_w)) dy=$((2 * Y + HEIGHT - screen_h))
    if [ "${WIDTH}x$HEIGHT" = "$prefs_size" ] && [ ${dx#-} -le 2 ] && [ ${dy#-} -le 2 ] && [ "$X" -ge 0 ] &&
        [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le "$screen_w" ] && [ $((Y + HEIGHT)) -le "$screen_h" ]; then
        placed=$((placed + 1))
    else
        misplaced=$((misplaced + 1))
        log "round $1: preferences at $X,$Y ${WIDTH}x$HEIGHT (not centred, whole and full size)"
    fi
}
ardour_ended() { # <round> <step>
    ended=$((ended + 1))
    counted=1
    sleep 1
    log "round $1: ARDOUR ENDED while $2 ($ended so far): $(grep -h -m1 -A3 'X Window System error' \
        "$(ls -t "$logs"/ardour-"$format"-*.log | head -1)" | tr '\n' ' ' | cut -c1-200)"
}

ardour_start_display
start_jack
ardour_prepare_home jack
# One stereo track: x42's test signal, then the meter.
ardour_make_session "$work/sessions/$format" "$format" "$format" '
insert(meter())
insert(new_plugin("http://gareus.org/oss/lv2/testsignal", ARDOUR.PluginType.LV2))'
log "format $format, order $order, $rounds rounds, plug-ins from $bundles"
for n in $(seq "$rounds"); do
    if ! alive; then
        [ -n "$ardour_pid" ] && [ $counted = 0 ] && ardour_ended "$n" "waiting between rounds"
        launch || exit 1
    fi
    counted=0
    e=$(open_editor) || { alive && log "round $n: no editor" || ardour_ended "$n" "opening the editor"; continue; }
    p=$(open_prefs "$e") || { alive && log "round $n: no preferences" || ardour_ended "$n" "opening the preferences"; continue; }
    if [ $at_once = 1 ]; then
        judge_placement "$n" "$p"
    else
        sleep 0.3
    fi
    geometry "$e"
    editor_close=("$((X + WIDTH - 9))" "$((Y - 10))") # on the window manager's title bar
    geometry "$p"
    prefs_close=("$((X + WIDTH - 15))" "$((Y + 12))") # on the preferences' own title bar
    case $order in
        A) xdotool mousemove "${editor_close[@]}" click 1 ;;
        T)
            for tab in 1 3 0; do
                xdotool mousemove $((X + 44 + tab * 86)) $((Y + 62)) click 1
                sleep 0.3
            done
            xdotool mousemove "${editor_close[@]}" click 1
            ;;
        B) xdotool mousemove "${prefs_close[@]}" click 1 sleep 0.1 mousemove "${editor_close[@]}" click 1 ;;
        D)
            place=$(xdotool getwindowgeometry "$p" 2> /dev/null | grep -v Window)
            xdotool set_desktop 1
            sleep 1
            alive || { ardour_ended "$n" "showing the second desktop"; continue; }
            xdotool set_desktop 0
            sleep 1
            alive || { ardour_ended "$n" "coming back to the first desktop"; continue; }
            back=$(prefs_window)
            if [ -z "$back" ] || [ "$(xdotool getwindowgeometry "$back" 2> /dev/null | grep -v Window)" != "$place" ]; then
                prefs_lost=$((prefs_lost + 1))
                log "round $n: the preferences ${back:+moved}${back:-were gone} after the desktop switch"
            fi
            xdotool mousemove "${editor_close[@]}" click 1
            ;;
    esac
    wait_gone editor_window 5
    sleep 1
    alive || { ardour_ended "$n" "closing"; continue; }
    survived=$((survived + 1))
    [ -n "$(prefs_window)" ] && prefs_left=$((prefs_left + 1))
done
log "result $format order $order: $rounds rounds, Ardour ended $ended times; of the $survived rounds it survived," \
    "the preferences were still open 1 s after the editor had closed in $prefs_left" \
    "$([ "$order" = D ] && echo "; they were gone or had moved after the desktop switch in $prefs_lost")"
[ $at_once = 1 ] && log "result $format at once: the preferences opened centred, whole and at full size in $placed" \
    "of $((placed + misplaced)) openings"
exit $((ended > 0))
