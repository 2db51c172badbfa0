#!/usr/bin/env bash
# What live metering costs the whole application, beside a peer: the program and x42-meter's BBC
# stereo meter (Debian's x42-plugins, its standalone JACK host with its own window) meter the same
# stereo tone on a JACK dummy server, each in its own window on a virtual X display. Both processes'
# CPU time is read from /proc/<pid>/stat over the same interval; the ratio of the two is the figure
# that survives a loaded machine. Before the tone is connected the program runs idle (its inputs
# silent) for the same time: the idle row. An empty JUCE window (empty_window, built beside
# jack_tone) runs alongside on the same display: what the framework alone costs a program with one
# window that never changes, the floor under the program's idle row.
#
#     bench/live_bench.sh <path to Quorvalen> [seconds, default 30]
#
# Needs jackd (jackd2), Xvfb, x42-meter (x42-plugins) and the tone client jack_tone built beside
# this program's benchmarks (build-bench/bench/jack_tone, or JACK_TONE=<path>). The JACK server
# gets a name of its own (JACK_DEFAULT_SERVER when set, otherwise one made up for this run), and the
# program a new user's settings folder that is deleted afterwards.
set -euo pipefail

app="${1:?usage: live_bench.sh <path to Quorvalen> [seconds]}"
seconds="${2:-30}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tone="${JACK_TONE:-$(dirname "$app")/../bench/jack_tone}"
[ -x "$tone" ] || tone="$here/../build-bench/bench/jack_tone"
empty="$(dirname "$tone")/empty_window"
for tool in jackd Xvfb x42-meter jack_connect jack_lsp; do
    command -v "$tool" >/dev/null || { echo "live_bench: $tool is missing" >&2; exit 1; }
done
[ -x "$app" ] || { echo "live_bench: $app is not a program" >&2; exit 1; }
[ -x "$tone" ] || { echo "live_bench: the tone client jack_tone was not found (set JACK_TONE)" >&2; exit 1; }
[ -x "$empty" ] || { echo "live_bench: empty_window was not found beside $tone" >&2; exit 1; }

export JACK_DEFAULT_SERVER="${JACK_DEFAULT_SERVER:-qv-live-$$}"
work="$(mktemp -d)"
pids=()
cleanup() {
    # Only the processes this script started, newest first.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A virtual display of its own: Xvfb writes the number it picked.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "live_bench: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 -C 2 -P 2 >"$work/jackd.log" 2>&1 &
pids+=($!)

# Waits (at most ten seconds) until a port matching the pattern exists; prints the matching ports.
wait_for_ports() {
    local ports=""
    for _ in $(seq 100); do
        ports="$(jack_lsp 2>/dev/null | grep -E "$1" || true)"
        [ -n "$ports" ] && { echo "$ports"; return 0; }
        sleep 0.1
    done
    echo "live_bench: no port matching $1 appeared" >&2
    return 1
}
wait_for_ports '^system:capture_1$' >/dev/null

"$tone" 1000 -18 qvtone >"$work/tone.log" 2>&1 &
pids+=($!)
wait_for_ports '^qvtone:out_2$' >/dev/null

# The program with a new user's settings (its default meter: BBC needles) on the JACK device; JUCE
# names its JACK client JUCEJack and connects its inputs to the silent dummy capture ports.
mkdir -p "$work/config"
XDG_CONFIG_HOME="$work/config" "$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
app_inputs="$(wait_for_ports '^(JUCEJack|Quorvalen)[^:]*:in' | head -n2)" || {
    echo "live_bench: the program opened no JACK inputs; its log:" >&2
    cat "$work/app.log" >&2
    exit 1
}

x42-meter -j qvx42 4 >"$work/x42.log" 2>&1 &
x42_pid=$!
pids+=($x42_pid)
x42_inputs="$(wait_for_ports '^qvx42[^:]*:in[LR]$')"

"$empty" >"$work/empty.log" 2>&1 &
empty_pid=$!
pids+=($empty_pid)

# CPU time (user + system, in clock ticks) of a process so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Times the threads of a process went to sleep of their own accord so far: its wake-ups, which
# cost an idle program more than its drawing does.
wake_ups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'; }
ticks_per_second="$(getconf CLK_TCK)"
share() { awk -v t="$1" -v s="$seconds" -v hz="$ticks_per_second" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }

# Settle, then the idle row: the program running with its inputs silent.
sleep 3
a0="$(cpu_ticks "$app_pid")"
x0="$(cpu_ticks "$x42_pid")"
e0="$(cpu_ticks "$empty_pid")"
aw0="$(wake_ups "$app_pid")"
xw0="$(wake_ups "$x42_pid")"
ew0="$(wake_ups "$empty_pid")"
sleep "$seconds"
a1="$(cpu_ticks "$app_pid")"
x1="$(cpu_ticks "$x42_pid")"
e1="$(cpu_ticks "$empty_pid")"
idle_app=$((a1 - a0))
idle_x42=$((x1 - x0))
idle_empty=$((e1 - e0))
idle_app_wakes=$(($(wake_ups "$app_pid") - aw0))
idle_x42_wakes=$(($(wake_ups "$x42_pid") - xw0))
idle_empty_wakes=$(($(wake_ups "$empty_pid") - ew0))

# The live row: both meter the tone.
i=1
for port in $app_inputs; do jack_connect "qvtone:out_$i" "$port"; i=$((i + 1)); done
i=1
for port in $x42_inputs; do jack_connect "qvtone:out_$i" "$port"; i=$((i + 1)); done
sleep 3
a0="$(cpu_ticks "$app_pid")"
x0="$(cpu_ticks "$x42_pid")"
aw0="$(wake_ups "$app_pid")"
xw0="$(wake_ups "$x42_pid")"
sleep "$seconds"
a1="$(cpu_ticks "$app_pid")"
x1="$(cpu_ticks "$x42_pid")"
live_app=$((a1 - a0))
live_x42=$((x1 - x0))
live_app_wakes=$(($(wake_ups "$app_pid") - aw0))
live_x42_wakes=$(($(wake_ups "$x42_pid") - xw0))

echo "JACK dummy server '$JACK_DEFAULT_SERVER' at 48 kHz, 1024 frames; 1 kHz tone at -18 dBFS; ${seconds} s per row"
printf "%-44s %10s %10s %8s\n" "row" "program" "x42" "ratio"
printf "%-44s %9s%% %9s%% %8s\n" "idle (inputs silent), share of a core" "$(share $idle_app)" "$(share $idle_x42)" \
    "$(awk -v a=$idle_app -v b=$idle_x42 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
printf "%-44s %9s%% %9s%% %8s\n" "live (stereo tone), share of a core" "$(share $live_app)" "$(share $live_x42)" \
    "$(awk -v a=$live_app -v b=$live_x42 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
per_second() { awk -v n="$1" -v s="$seconds" 'BEGIN { printf "%.0f", n / s }'; }
printf "%-44s %9s%%\n" "idle floor: an empty JUCE window, same time" "$(share $idle_empty)"
printf "%-44s %10s %10s\n" "idle, wake-ups per second" "$(per_second $idle_app_wakes)" "$(per_second $idle_x42_wakes)"
printf "%-44s %10s\n" "idle floor, wake-ups per second" "$(per_second $idle_empty_wakes)"
printf "%-44s %10s %10s\n" "live, wake-ups per second" "$(per_second $live_app_wakes)" "$(per_second $live_x42_wakes)"
