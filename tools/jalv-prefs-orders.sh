#!/usr/bin/env bash
# Manual trial (not run by CI): the LV2 plug-in's preferences in jalv.gtk3 (the UI embedded through
# suil's X11-in-GTK3 wrapper), on JACK's dummy driver, under Xvfb (1920x1080) and openbox. Each
# round starts jalv.gtk3, double-clicks the meters as soon as its window shows, waits for the
# preferences, reads their place and size once they hold still, and counts the rounds where they
# opened centred on the screen (within 1 pixel), whole on it and at their full size (-s, the inside
# of the window, 602x628 at 1x). Then it closes them in the order given:
#   A  close jalv's window with the preferences open
#   B  close the preferences with their close button, then at once (0.1 s) jalv's window
# and counts the rounds where jalv ended with an X error, or the preferences outlived its window.
#
# Needs: jalv, jackd2, xdotool, x11-utils, Xvfb, openbox.
#
# Usage: tools/jalv-prefs-orders.sh -p <build folder, or a folder holding Quorvalen.lv2>
#            [-o A|B (A)] [-n rounds (40)] [-s WxH (602x628)] [-w workdir] [-d display] [-j JACK server name]
# Exit status: 0 when every round opened them centred and whole and closed cleanly, 1 otherwise,
# 2 for a usage error.

set -u

bundles=""
order=A
rounds=40
prefs_size=602x628
work=/tmp/jalv-prefs-orders
display=:53
jack_server=jalv-prefs-orders

while getopts "p:o:n:s:w:d:j:" opt; do
    case $opt in
        p) bundles=$(readlink -f "$OPTARG") ;;
        o) order=$OPTARG ;;
        n) rounds=$OPTARG ;;
        s) prefs_size=$OPTARG ;;
        w) work=$OPTARG ;;
        d) display=$OPTARG ;;
        j) jack_server=$OPTARG ;;
        *) sed -n '2,19p' "$0"; exit 2 ;;
    esac
done
case $order in A | B) ;; *) echo "-o A|B" >&2; exit 2 ;; esac
lv2_bundle=$bundles/plugins/LV2/Quorvalen.lv2
[ -d "$lv2_bundle" ] || lv2_bundle=$bundles/Quorvalen.lv2
[ -d "$lv2_bundle" ] || { echo "-p must name a build folder or a folder holding Quorvalen.lv2" >&2; exit 2; }

mkdir -p "$work/home/.lv2" "$work/logs"
work=$(readlink -f "$work")
logs=$work/logs
export DISPLAY=$display HOME=$work/home XDG_CONFIG_HOME=$work/home/.config JACK_DEFAULT_SERVER=$jack_server
export LV2_PATH=$HOME/.lv2:/usr/lib/x86_64-linux-gnu/lv2:/usr/lib/lv2
ln -sfn "$lv2_bundle" "$HOME/.lv2/Quorvalen.lv2"
log() { echo "[$(date -u +%H:%M:%S)] $*" | tee -a "$logs/harness-$order.log"; }

started=()
jalv_pid=""
cleanup() {
    [ -n "$jalv_pid" ] && kill "$jalv_pid" 2> /dev/null
    local pid
    for pid in "${started[@]}"; do kill "$pid" 2> /dev/null; done
}
trap cleanup EXIT

if ! xdpyinfo > /dev/null 2>&1; then
    Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp > "$logs/xvfb.log" 2>&1 &
    started+=($!)
    for _ in $(seq 50); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.2; done
    openbox > "$logs/openbox.log" 2>&1 &
    started+=($!)
    sleep 1
fi
if ! jack_lsp > /dev/null 2>&1; then
    jackd -n "$jack_server" -d dummy -r 48000 -p 1024 > "$logs/jackd.log" 2>&1 &
    started+=($!)
    for _ in $(seq 50); do jack_lsp > /dev/null 2>&1 && break; sleep 0.2; done
fi
screen_size=$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*x[0-9]*\) pixels.*/\1/p')
screen_w=${screen_size%x*} screen_h=${screen_size#*x}

alive() { [ -n "$jalv_pid" ] && kill -0 "$jalv_pid" 2> /dev/null; }
jalv_window() { xdotool search --onlyvisible --pid "$jalv_pid" --name "Quorvalen" 2> /dev/null | head -1; }
prefs_window() { xdotool search --onlyvisible --name "^Quorvalen Preferences$" 2> /dev/null | head -1; }
geometry() { # <window>: sets X, Y, WIDTH, HEIGHT of the window's inside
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

placed=0 misplaced=0 x_errors=0 prefs_left=0 no_prefs=0
log "order $order, $rounds rounds, plug-in from $lv2_bundle"
for n in $(seq "$rounds"); do
    jalv.gtk3 https://www.tenvar.com/quorvalen > "$logs/jalv-$n.log" 2>&1 &
    jalv_pid=$!
    w=""
    for _ in $(seq 1500); do
        w=$(jalv_window)
        [ -n "$w" ] && break
        alive || break
        sleep 0.02
    done
    [ -n "$w" ] || { log "round $n: jalv's window did not show"; kill "$jalv_pid" 2> /dev/null; continue; }
    # At once: the meters fill jalv's window below its menu bar.
    p=""
    for _ in $(seq 10); do
        geometry "$w"
        xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2 + 12)) click --repeat 2 --delay 80 1
        for _ in $(seq 50); do
            p=$(prefs_window)
            [ -n "$p" ] && break
            sleep 0.02
        done
        [ -n "$p" ] && break
    done
    if [ -z "$p" ]; then
        no_prefs=$((no_prefs + 1))
        log "round $n: the preferences did not open"
    else
        settled_geometry "$p"
        dx=$((2 * X + WIDTH - screen_w)) dy=$((2 * Y + HEIGHT - screen_h))
        if [ "${WIDTH}x$HEIGHT" = "$prefs_size" ] && [ ${dx#-} -le 2 ] && [ ${dy#-} -le 2 ] && [ "$X" -ge 0 ] &&
            [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le "$screen_w" ] && [ $((Y + HEIGHT)) -le "$screen_h" ]; then
            placed=$((placed + 1))
        else
            misplaced=$((misplaced + 1))
            log "round $n: preferences at $X,$Y ${WIDTH}x$HEIGHT (not centred, whole and full size)"
        fi
        if [ "$order" = B ]; then
            xdotool mousemove $((X + WIDTH - 15)) $((Y + 12)) click 1 sleep 0.1
        fi
    fi
    wmctrl -ic "$w" 2> /dev/null || xdotool windowclose "$w" 2> /dev/null
    for _ in $(seq 100); do alive || break; sleep 0.1; done
    if alive; then
        log "round $n: jalv did not end on its window's close; killed"
        kill "$jalv_pid" 2> /dev/null
    fi
    wait "$jalv_pid" 2> /dev/null
    if grep -q "X Window System error\|BadWindow\|BadDrawable" "$logs/jalv-$n.log"; then
        x_errors=$((x_errors + 1))
        log "round $n: X error: $(grep -m1 -A3 'X Window System error\|BadWindow' "$logs/jalv-$n.log" | tr '\n' ' ' | cut -c1-200)"
    fi
    [ -n "$(prefs_window)" ] && { prefs_left=$((prefs_left + 1)); log "round $n: the preferences outlived jalv"; }
    jalv_pid=""
done
log "result order $order: of $rounds rounds the preferences opened centred, whole and at full size in $placed," \
    "elsewhere in $misplaced, not at all in $no_prefs; X errors in $x_errors; preferences left open in $prefs_left"
[ $misplaced = 0 ] && [ $no_prefs = 0 ] && [ $x_errors = 0 ] && [ $prefs_left = 0 ]
