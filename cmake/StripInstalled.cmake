# Run by `cmake --install` (QV_STRIP and QV_OBJCOPY are set before; cmake/StrippedInstall.cmake
# says why the installed binaries are stripped).
#
# qv_strip_installed(<installed binary> <debug file>): strips the installed copy down to what
# loading and unwinding need (dynamic symbols, .eh_frame, the build ID) and names the build tree's
# debug file in its .gnu_debuglink section (its name and checksum). The build tree's binary is left
# as it is.
function(qv_strip_installed binary debug_file)
    if(NOT EXISTS "${debug_file}")
        message(FATAL_ERROR "${debug_file} is missing: build the tree before installing it")
    endif()
    execute_process(
        COMMAND "${QV_STRIP}" --strip-unneeded --remove-section=.comment --remove-section=.gnu_debuglink "${binary}"
        RESULT_VARIABLE failed ERROR_VARIABLE error)
    if(failed)
        message(FATAL_ERROR "Stripping ${binary} failed: ${error}")
    endif()
    execute_process(COMMAND "${QV_OBJCOPY}" "--add-gnu-debuglink=${debug_file}" "${binary}"
        RESULT_VARIABLE failed ERROR_VARIABLE error)
    if(failed)
        message(FATAL_ERROR "Naming ${debug_file} in ${binary} failed: ${error}")
    endif()
endfunction()
