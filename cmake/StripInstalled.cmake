# Run by `cmake --install` (QV_STRIP and QV_OBJCOPY are set before; cmake/StrippedInstall.cmake
# says why the installed binaries are stripped).
#
# qv_strip_installed(<installed binary> <debug file> <built binary>): strips the installed copy
# down to what loading and unwinding need (dynamic symbols, .eh_frame, the build ID) and names the
# build tree's debug file in its .gnu_debuglink section (its name and checksum). The build tree's
# binary is left as it is.
#
# Only a copy the install has just made is stripped: an installed path that is a symbolic link
# (which CMake leaves in place when its target is as new as the built binary), or that is the built
# binary itself reached through a link, names a file this install did not copy, and is left as it
# is, with a message that says so, and its path leaves the manifest (CMAKE_INSTALL_MANIFEST_FILES of
# the caller's scope). The stripped file is written beside the installed one and then renamed over
# it: strip and objcopy, working in place, write into the file a hard link shares.
function(qv_strip_installed binary debug_file built)
    if(NOT EXISTS "${debug_file}")
        message(FATAL_ERROR "${debug_file} is missing: build the tree before installing it")
    endif()
    get_filename_component(installedFile "${binary}" REALPATH)
    get_filename_component(builtFile "${built}" REALPATH)
    if(IS_SYMLINK "${binary}" OR installedFile STREQUAL builtFile)
        if(IS_SYMLINK "${binary}")
            file(READ_SYMLINK "${binary}" target)
            message(NOTICE "Left: ${binary} is a symbolic link to ${target}, not a copy this install made: "
                           "neither replaced nor stripped.")
        else()
            message(NOTICE "Left: ${binary} is the build tree's ${built} (reached through a symbolic link), not a "
                           "copy this install made: not stripped.")
        endif()
        string(LENGTH "$ENV{DESTDIR}" stageLength)
        string(SUBSTRING "${binary}" ${stageLength} -1 listed)
        # Cut out as text: no installed path holds a ';' (qv_check_destinations), but one may hold an
        # unpaired bracket, across which list(REMOVE_ITEM) would not split the list.
        set(files ";${CMAKE_INSTALL_MANIFEST_FILES};")
        string(FIND "${files}" ";${listed};" at)
        while(NOT at EQUAL -1)
            string(REPLACE ";${listed};" ";" files "${files}")
            string(FIND "${files}" ";${listed};" at)
        endwhile()
        string(REGEX REPLACE "^;|;$" "" files "${files}")
        set(CMAKE_INSTALL_MANIFEST_FILES "${files}" PARENT_SCOPE)
        return()
    endif()

    get_filename_component(folder "${binary}" DIRECTORY)
    get_filename_component(name "${binary}" NAME)
    set(stripped "${folder}/.${name}.stripping")
    execute_process(
        COMMAND "${QV_STRIP}" --strip-unneeded --remove-section=.comment --remove-section=.gnu_debuglink
                -o "${stripped}" "${binary}"
        RESULT_VARIABLE failed ERROR_VARIABLE error)
    if(failed)
        file(REMOVE "${stripped}")
        message(FATAL_ERROR "Stripping ${binary} failed: ${error}")
    endif()
    execute_process(COMMAND "${QV_OBJCOPY}" "--add-gnu-debuglink=${debug_file}" "${stripped}"
        RESULT_VARIABLE failed ERROR_VARIABLE error)
    if(NOT failed)
        execute_process(COMMAND chmod "--reference=${binary}" -- "${stripped}"
            RESULT_VARIABLE failed ERROR_VARIABLE error)
    endif()
    if(failed)
        file(REMOVE "${stripped}")
        message(FATAL_ERROR "Naming ${debug_file} in ${binary} failed: ${error}")
    endif()
    file(RENAME "${stripped}" "${binary}")
endfunction()
