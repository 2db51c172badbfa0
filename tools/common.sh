# Shared by the set-up scripts: installs the Debian packages listed in tools/packages.txt when any
# is missing, then configures and builds into build/.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${QV_BUILD_DIR:-$repo_root/build}"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    local list="${1:-$repo_root/tools/packages.txt}"
    local wanted missing=()
    mapfile -t wanted < <(grep -v -e '^#' -e '^[[:space:]]*$' "$list")
    for pkg in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# Continuous integration sets QV_WARNINGS_AS_ERRORS=ON (.ci/run): a warning in our code fails it.
# It also sets QV_LINE_TABLES_ONLY=ON: debug information shrinks to line tables (-g1), which keep
# file and line in stack traces and sanitizer reports and take a fifth off the compile time, and
# QV_UNITY_BUILD=ON: our libraries and tests compile as unity builds (CMakeLists.txt says why).
configure() {
    local debug_info=()
    if [ "${QV_LINE_TABLES_ONLY:-OFF}" = ON ]; then
        debug_info=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
    fi
    cmake -S "$repo_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQV_WARNINGS_AS_ERRORS="${QV_WARNINGS_AS_ERRORS:-OFF}" -DQV_UNITY_BUILD="${QV_UNITY_BUILD:-OFF}" \
        "${debug_info[@]}" "$@"
}

# build [targets...]: everything by default.
build() {
    local targets=()
    [ "$#" -gt 0 ] && targets=(--target "$@")
    cmake --build "$build_dir" -j"${QV_JOBS:-$(nproc)}" "${targets[@]}"
}

# configure_and_build [cmake arguments...]. CI names a file in QV_BUILT_MARK, which is made once the
# build is done: the sanitizer builds start on it, beside the tests that follow (.ci/run).
configure_and_build() {
    configure "$@"
    build
    if [ -n "${QV_BUILT_MARK:-}" ]; then touch "$QV_BUILT_MARK"; fi
}

# run_ctest [ctest arguments...]: every test of build_dir, in parallel. No display is needed and
# the one DISPLAY names is not used: the test programs that open windows start X servers (Xvfb) of
# their own (tests/support/JuceTestMain.cpp says why). A test without a time limit of its own (the
# suites set theirs, QV_TEST_TIMEOUT) gets half an hour.
run_ctest() {
    ctest --test-dir "$build_dir" --output-on-failure --timeout 1800 -j"$(nproc)" "$@"
}
