# QV_SANITIZE=address,undefined or QV_SANITIZE=thread instruments every target created after this
# point (our own code; the JUCE library is created before it).
if(QV_SANITIZE)
    add_compile_options(-fsanitize=${QV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=${QV_SANITIZE})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # GCC's maybe-uninitialized analysis reports values it cannot follow through the instrumented
        # code (libstdc++'s <regex> in two test files under AddressSanitizer). The ordinary build
        # compiles the same sources with the warning on, and as an error in CI.
        add_compile_options(-Wno-maybe-uninitialized)
    elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND QV_SANITIZE MATCHES "address")
        # Clang links its sanitizer runtime into executables only, so the plug-in modules (linked
        # with --no-undefined) take the shared runtime, and so do the programs that load them;
        # they find it where the compiler keeps it.
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so
            OUTPUT_VARIABLE qv_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
        get_filename_component(qv_asan_runtime_dir "${qv_asan_runtime}" DIRECTORY)
        add_link_options(-shared-libasan "LINKER:-rpath,${qv_asan_runtime_dir}")
        # GCC names the sanitizer in a macro of its own, which the code asks for. An option, not a
        # definition: the check against the JUCE library's definitions compares the latter.
        add_compile_options(-D__SANITIZE_ADDRESS__=1)
    endif()
endif()
