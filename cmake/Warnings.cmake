# Warnings for our own targets (not for third-party code).
function(qv_target_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
        -Wconversion -Wno-sign-conversion -Wdouble-promotion -Wfloat-conversion)
endfunction()
