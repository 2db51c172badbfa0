#!/usr/bin/env bash
# Builds and runs the test suites under a sanitizer:
#   tools/sanitize.sh address,undefined    every suite of our code, the JUCE side included (not
#                                          the install, changed-JUCE configure and manual checks,
#                                          which test scripts, CMake and groff)
#   tools/sanitize.sh thread               the thread tests: the signal-processing suite and each
#                                          JUCE-side library's thread tests (target thread_tests)
# A second argument, build or test, does only that half (CI builds while other stages test).
# Our code is instrumented; JUCE is linked as it is. Both stages link the JUCE library of the
# ordinary build (build/, built first if it is missing) instead of compiling JUCE again, and the
# AddressSanitizer stage that build's plug-in GUI module (a changed copy of JUCE's) as well.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

sanitizers="${1:?which sanitizers}"
part="${2:-all}"
case "$part" in
    all | build | test) ;;
    *)
        echo "tools/sanitize.sh: the second argument is build or test, not '$part'" >&2
        exit 2
        ;;
esac
target=all
[ "$sanitizers" = thread ] && target=thread_tests

ordinary_build_dir="$build_dir"
build_dir="$repo_root/build-${sanitizers//,/-}"

build_instrumented() {
    # The ordinary build's uninstrumented JUCE: its library, and for the AddressSanitizer build the
    # plug-ins' changed GUI module.
    local uninstrumented=(juce_modules) imports=(-DQV_JUCE_MODULES_ARCHIVE="$ordinary_build_dir/libjuce_modules.a")
    if [ "$sanitizers" != thread ]; then
        uninstrumented+=(qv_plugin_gui_basics)
        imports+=(-DQV_JUCE_COPIES_FROM="$ordinary_build_dir")
    fi
    if [ -f "$ordinary_build_dir/CMakeCache.txt" ]; then
        (build_dir="$ordinary_build_dir" && build "${uninstrumented[@]}")
    else
        (build_dir="$ordinary_build_dir" && configure -DQV_BUILD_TESTS=ON && build "${uninstrumented[@]}")
    fi
    # The AddressSanitizer + UndefinedBehaviorSanitizer build compiles with Clang, in about two
    # thirds of GCC's time (GCC's UndefinedBehaviorSanitizer checks double its compile time); the
    # ordinary build keeps GCC and its warnings, and so does the ThreadSanitizer build: Clang links
    # its ThreadSanitizer runtime statically, with an operator new of its own where the allocation
    # guard has one. -O1 with line tables: the usual level for sanitizer builds (readable reports, a
    # shorter build).
    # Clang also reads the JUCE and GoogleTest headers precompiled (cmake/PrecompiledHeaders.cmake).
    local compilers=()
    if [ "$sanitizers" != thread ]; then
        install_packages "$repo_root/tools/sanitizer-packages.txt"
        compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQV_PRECOMPILED_HEADERS=ON)
    fi
    # Each test program runs in as many shards as there are cores, two at least and four at most:
    # every shard starts the program and its X server again (about a second of processor time
    # under AddressSanitizer), and on two cores two shards a program keep both busy.
    local cores shards
    cores="$(nproc)"
    shards=$((cores < 2 ? 2 : cores > 4 ? 4 : cores))
    configure "${compilers[@]}" -DQV_BUILD_TESTS=ON -DQV_SANITIZE="$sanitizers" "${imports[@]}" -DQV_TEST_SHARDS="$shards" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
    # The build runs the plug-in's module (the LV2 helper writes the bundle's Turtle) while other
    # stages' tests run X servers of their own. With no display named the framework takes ":0.0",
    # which may be one of those servers, and the helper ends when that server goes: it is given a
    # display no server can have.
    DISPLAY=:no-server build "$target"
}

if [ "$part" != test ]; then
    build_instrumented
elif [ -f "$build_dir/CMakeCache.txt" ]; then
    DISPLAY=:no-server build "$target" # nothing to do after the build half, which it finishes if it was cut short
else
    echo "tools/sanitize.sh: nothing is built in $build_dir: run tools/sanitize.sh $sanitizers build first" >&2
    exit 2
fi
[ "$part" = build ] && exit 0

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1"
# Clang 14's leak check crashes reading the dynamic thread-local storage that plug-in modules loaded
# and unloaded many times in one test process leave behind; without intercepting __tls_get_addr it
# scans the stacks and the static thread-local storage.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
run_ctest
