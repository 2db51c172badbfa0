# Run by `cmake --install` (included by the install rules' code): where the files go that a user's
# desktop and hosts look for, and the record of the folders an install creates, for the uninstall
# (tools/uninstall.sh).
#
# Hosts read plug-ins from ~/.lv2 and ~/.vst3, and desktops read a user's menu entries and icons
# from $XDG_DATA_HOME (~/.local/share): a prefix inside the home of whoever runs the install has
# no folder any of them reads unless it is ~/.local, so such an install puts the plug-ins, the
# menu entry and its icon in the user's own folders instead. A staged install (DESTDIR) keeps
# everything below its prefix.
#
# Every file installed is listed in the install's manifest (install_manifest.txt, or
# install_manifest_<component>.txt), as CMake's own rules list theirs: by the installed path,
# without DESTDIR. The folders an install creates on the way are recorded beside it, in
# install_folders.txt (install_folders_<component>.txt): the uninstall removes those of them that it
# leaves empty, and no folder that was there before. A later install keeps the folders an earlier
# one recorded, while they exist. A staged install creates nothing on this system: its record says
# so in its first line ("# staged below <DESTDIR>"), and the uninstall refuses to remove its
# manifest's paths, which name the system's own files.

# True when the install is not staged and the prefix is the home or lies in it (real paths compared).
function(qv_prefix_in_home result)
    set(inHome FALSE)
    if("$ENV{DESTDIR}" STREQUAL "" AND NOT "$ENV{HOME}" STREQUAL "")
        get_filename_component(home "$ENV{HOME}" REALPATH)
        get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" REALPATH)
        string(FIND "${prefix}/" "${home}/" at)
        if(at EQUAL 0 AND NOT home STREQUAL "/")
            set(inHome TRUE)
        endif()
    endif()
    set(${result} ${inHome} PARENT_SCOPE)
endfunction()

# The folder of the data a desktop reads for the user: $XDG_DATA_HOME when it is an absolute path,
# otherwise ~/.local/share.
function(qv_user_data_home result)
    if(IS_ABSOLUTE "$ENV{XDG_DATA_HOME}")
        set(${result} "$ENV{XDG_DATA_HOME}" PARENT_SCOPE)
    else()
        set(${result} "$ENV{HOME}/.local/share" PARENT_SCOPE)
    endif()
endfunction()

# Where the menu entry and its icon go: <data>/applications and <data>/icons, <data> being the
# user's data folder for a prefix in the home, <prefix>/share otherwise.
function(qv_desktop_data_folder result)
    qv_prefix_in_home(inHome)
    if(inHome)
        qv_user_data_home(data)
    else()
        set(data "${CMAKE_INSTALL_PREFIX}/share")
    endif()
    set(${result} "${data}" PARENT_SCOPE)
endfunction()

# qv_note_new_folders(<folder>...): before files are installed into these folders (paths without
# DESTDIR), records each of them and of their parents that does not exist yet.
function(qv_note_new_folders)
    if(NOT "$ENV{DESTDIR}" STREQUAL "")
        return()
    endif()
    foreach(folder IN LISTS ARGN)
        set(missing)
        while(NOT IS_DIRECTORY "$ENV{DESTDIR}${folder}")
            list(APPEND missing "${folder}")
            get_filename_component(parent "${folder}" DIRECTORY)
            if(parent STREQUAL folder OR parent STREQUAL "")
                break()
            endif()
            set(folder "${parent}")
        endwhile()
        set_property(GLOBAL APPEND PROPERTY QV_NEW_FOLDERS ${missing})
    endforeach()
endfunction()

# qv_install_noted(<destination> FILE|DIRECTORY <source>...): file(INSTALL) of files or folders
# into the destination (a path without DESTDIR, which file(INSTALL) puts before it), recording the
# folders it creates, those inside installed folders included. The installed files go into the
# manifest; a function that calls it passes CMAKE_INSTALL_MANIFEST_FILES on to its caller.
macro(qv_install_noted destination type)
    set(qvNotedFolders "${destination}")
    if("${type}" STREQUAL "DIRECTORY")
        foreach(qvSource ${ARGN})
            get_filename_component(qvName "${qvSource}" NAME)
            list(APPEND qvNotedFolders "${destination}/${qvName}")
            file(GLOB_RECURSE qvInside LIST_DIRECTORIES TRUE RELATIVE "${qvSource}" "${qvSource}/*")
            foreach(qvPath IN LISTS qvInside)
                if(IS_DIRECTORY "${qvSource}/${qvPath}")
                    list(APPEND qvNotedFolders "${destination}/${qvName}/${qvPath}")
                endif()
            endforeach()
        endforeach()
    endif()
    qv_note_new_folders(${qvNotedFolders})
    file(INSTALL DESTINATION "${destination}" TYPE ${type} USE_SOURCE_PERMISSIONS FILES ${ARGN})
endmacro()

# Writes the record of the folders this install created (and those an earlier install recorded
# that still exist) beside the manifest, deepest first: the order in which they can be removed.
function(qv_write_folder_record binaryDir)
    if(CMAKE_INSTALL_COMPONENT)
        set(record "${binaryDir}/install_folders_${CMAKE_INSTALL_COMPONENT}.txt")
    else()
        set(record "${binaryDir}/install_folders.txt")
    endif()
    get_property(folders GLOBAL PROPERTY QV_NEW_FOLDERS)
    if(EXISTS "${record}")
        file(STRINGS "${record}" earlier)
        foreach(folder IN LISTS earlier)
            if(IS_ABSOLUTE "${folder}" AND NOT folder STREQUAL "/" AND IS_DIRECTORY "${folder}")
                list(APPEND folders "${folder}")
            endif()
        endforeach()
    endif()
    list(REMOVE_DUPLICATES folders)
    list(SORT folders ORDER DESCENDING)
    set(content "")
    if(NOT "$ENV{DESTDIR}" STREQUAL "")
        set(content "# staged below $ENV{DESTDIR}\n")
    endif()
    foreach(folder IN LISTS folders)
        string(APPEND content "${folder}\n")
    endforeach()
    file(WRITE "${record}" "${content}")
endfunction()
