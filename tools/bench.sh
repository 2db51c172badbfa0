#!/usr/bin/env bash
# Builds the benchmark programs (optimised, with the JUCE side for the processor's) and runs them one
# after the other on one core.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
install_packages "$repo_root/bench/packages.txt"
build_dir="$repo_root/build-bench"
cmake -S "$repo_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_WITH_JUCE=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON
cmake --build "$build_dir" -j"${QV_JOBS:-$(nproc)}"
for program in "$build_dir"/bench/*_bench; do
    [ -x "$program" ] || continue
    echo "== $(basename "$program")"
    # The view benches draw with fonts and read the displays, and the JUCE-side benches open the
    # framework's display connection: without an X server of the caller's they get one of their own
    # (the framework would otherwise fall back to display :0, which may not be ours).
    if [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a taskset -c 0 "$program"
    else
        taskset -c 0 "$program"
    fi
done

# The whole program metering live beside x42-meter, and idle (starts its own JACK server and display).
echo "== live_bench.sh"
"$repo_root/bench/live_bench.sh" "$build_dir/app/Quorvalen"
