# QV_SANITIZE=address,undefined or QV_SANITIZE=thread instruments every target created after this
# point (our own code; the JUCE library is created before it).
if(QV_SANITIZE)
    add_compile_options(-fsanitize=${QV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=${QV_SANITIZE})
    # GCC's maybe-uninitialized analysis reports values it cannot follow through the instrumented
    # code (libstdc++'s <regex> in two test files under AddressSanitizer). The ordinary build
    # compiles the same sources with the warning on, and as an error in CI.
    add_compile_options(-Wno-maybe-uninitialized)
endif()
