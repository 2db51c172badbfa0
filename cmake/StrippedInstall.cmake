# Installed binaries are stripped, as a distribution's packages are: the program, its crash
# companion and the plug-ins' modules are installed without their symbol tables and debug
# information (a RelWithDebInfo build carries about a hundred megabytes of it in each). What reading
# a crash needs stays in the build tree: every link of these binaries also writes
# <build>/debug/<name>.debug (objcopy --only-keep-debug: the symbol table and the debug information,
# at the binary's own addresses), and the installed copy names that file in its .gnu_debuglink
# section and keeps its build ID. A crash dump lists each module by its installed path and load
# address; an address minus its module's base, looked up in the module's debug file
# (`addr2line -f -C -e build/debug/Quorvalen.debug <offset>`), gives function, file and line.
# Unwinding a stack needs only .eh_frame, which stripping keeps.
if(NOT CMAKE_STRIP OR NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "strip and objcopy (binutils) are needed to install stripped binaries")
endif()

set(QV_DEBUG_DIR "${PROJECT_BINARY_DIR}/debug")

# qv_keep_debug_info(<target> <name>): after every link of the target, its symbol table and debug
# information go to ${QV_DEBUG_DIR}/<name>. Called in the folder that creates the target.
function(qv_keep_debug_info target name)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${QV_DEBUG_DIR}"
        COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:${target}>" "${QV_DEBUG_DIR}/${name}"
        VERBATIM)
endfunction()

# Install-time code to begin an install(CODE) with: it defines qv_strip_installed(<installed binary>
# <debug file> <built binary>) (cmake/StripInstalled.cmake) and the helpers of
# cmake/InstallPlaces.cmake (where a user's files go, the record of the folders an install creates).
set(QV_INSTALL_CODE "
    set(QV_STRIP \"${CMAKE_STRIP}\")
    set(QV_OBJCOPY \"${CMAKE_OBJCOPY}\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/StripInstalled.cmake\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/InstallPlaces.cmake\")
")

# qv_install_stripped(<target> <path below the prefix> <name>): strips the binary that an
# install(TARGETS) of the target before has put there, naming ${QV_DEBUG_DIR}/<name> as its debug
# file.
function(qv_install_stripped target installed_path name)
    install(CODE "${QV_INSTALL_CODE}
    qv_strip_installed(\"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed_path}\" \"${QV_DEBUG_DIR}/${name}\"
                       \"$<TARGET_FILE:${target}>\")
")
endfunction()

# qv_install_folder_below_prefix(<path below the prefix>): put before an install(TARGETS) or
# install(FILES) into that folder, so that the folders it creates are recorded for the uninstall.
function(qv_install_folder_below_prefix path)
    install(CODE "${QV_INSTALL_CODE}
    qv_note_new_folders(\"\${CMAKE_INSTALL_PREFIX}/${path}\")
")
endfunction()
