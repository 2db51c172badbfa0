# Warnings for our own targets (not for third-party code). QV_WARNINGS_AS_ERRORS (on in continuous
# integration, see .ci/run) makes every one of them an error.
option(QV_WARNINGS_AS_ERRORS "Treat warnings in our own code as errors" OFF)
# The warnings are GCC's: the ordinary build compiles with it. Another compiler (Clang in the
# AddressSanitizer stage, which it compiles in about two thirds of GCC's time) is not asked for
# them, as its set differs.
# It also marks the target as our own code (cmake/PrecompiledHeaders.cmake).
function(qv_target_warnings target)
    set_property(GLOBAL APPEND PROPERTY QV_OWN_TARGETS ${target})
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
        -Wconversion -Wno-sign-conversion -Wdouble-promotion -Wfloat-conversion
        $<$<BOOL:${QV_WARNINGS_AS_ERRORS}>:-Werror>)
    # A unity build includes the sources into generated files, where GCC takes a class with a base
    # or member from an unnamed namespace (a test on a file-local fixture) for one defined in a
    # header. Per file the same code compiles without the warning.
    if(QV_UNITY_BUILD)
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()
