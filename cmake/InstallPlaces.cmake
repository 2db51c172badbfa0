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
# without DESTDIR. Beside it, install_folders.txt (install_folders_<component>.txt) records for the
# uninstall, one entry a line:
#     place <folder>      a folder that was there before and that the install put files into (a
#                         host's or the desktop's folder, <prefix>/bin): the folders above it are
#                         the system's and the user's, and symbolic links among them (a home reached
#                         as /home -> /var/home) are followed; the folders below it are the
#                         install's own, and a symbolic link there is not
#     made <id> <folder>  a folder the install created, with its identity (device, inode and birth
#                         time): the uninstall removes it when it is left empty and is still that
#                         very folder, not one that someone made again at the same path
# An install over an earlier one from the same tree keeps the earlier record's made folders that
# are still those very folders (an update is removed as completely); a folder merely named by an
# older record, or made again since, is not the install's.
#
# A staged install (DESTDIR) creates nothing on this system: its manifest's paths name the target
# system's files. Its manifest says so in its first line ("#DESTDIR=<stage>", one word, so that
# `xargs rm < install_manifest.txt` finds no file by it), as does its folder record ("# staged below
# <stage>"), and the uninstall refuses to remove what it lists.
#
# An install never writes through a symbolic link to a folder it did not make: where a bundle's
# folder is a link (~/.lv2/Quorvalen.lv2 linking to a development bundle), it says so, naming the
# link, and installs nothing into it.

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

# qv_note_new_folders(<destination> [<folder>...]): before files are installed into the destination
# and these folders (paths without DESTDIR), records each of them and of their parents that does
# not exist yet, and the destination's deepest folder that does: the place the install puts its
# files into.
function(qv_note_new_folders)
    if(NOT "$ENV{DESTDIR}" STREQUAL "")
        return()
    endif()
    set(isDestination TRUE)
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
        if(isDestination AND IS_DIRECTORY "${folder}")
            set_property(GLOBAL APPEND PROPERTY QV_INSTALL_PLACES "${folder}")
        endif()
        set(isDestination FALSE)
    endforeach()
endfunction()

# qv_linked_folder(<result> <folder> <source folder>): the first of the folder and of the folders
# below it that a copy of the source folder would fill (<folder>/<each subfolder of the source>)
# that is a symbolic link, by its path with DESTDIR; empty when none is.
function(qv_linked_folder result folder source)
    set(candidates "$ENV{DESTDIR}${folder}")
    file(GLOB_RECURSE inside LIST_DIRECTORIES TRUE RELATIVE "${source}" "${source}/*")
    foreach(path IN LISTS inside)
        if(IS_DIRECTORY "${source}/${path}")
            list(APPEND candidates "$ENV{DESTDIR}${folder}/${path}")
        endif()
    endforeach()
    set(linked "")
    foreach(candidate IN LISTS candidates)
        if(IS_SYMLINK "${candidate}")
            set(linked "${candidate}")
            break()
        endif()
    endforeach()
    set(${result} "${linked}" PARENT_SCOPE)
endfunction()

# qv_install_noted(<destination> FILE|DIRECTORY <source>...): file(INSTALL) of files or folders
# into the destination (a path without DESTDIR, which file(INSTALL) puts before it), recording the
# folders it creates, those inside installed folders included. A folder whose copy would go
# through a symbolic link (its own path or a subfolder's at the destination) is not installed: the
# link points at a folder this install did not make (a development bundle, a copy of the user's),
# whose files it would overwrite. The install says so, naming the link, and QV_LEFT_LINKED (in the
# caller's scope) lists those sources. The installed files go into the manifest; a function that
# calls it passes CMAKE_INSTALL_MANIFEST_FILES on to its caller.
macro(qv_install_noted destination type)
    set(qvNotedFolders "${destination}")
    set(qvSources)
    set(QV_LEFT_LINKED)
    foreach(qvSource ${ARGN})
        if("${type}" STREQUAL "DIRECTORY")
            get_filename_component(qvName "${qvSource}" NAME)
            qv_linked_folder(qvLink "${destination}/${qvName}" "${qvSource}")
            if(NOT qvLink STREQUAL "")
                file(READ_SYMLINK "${qvLink}" qvTarget)
                message(NOTICE "Left: ${qvLink} is a symbolic link to ${qvTarget}, a folder this install did not "
                               "make: nothing of ${qvName} is installed through it. Remove the link and install "
                               "again to install ${qvName} there.")
                list(APPEND QV_LEFT_LINKED "${qvSource}")
                continue()
            endif()
            list(APPEND qvNotedFolders "${destination}/${qvName}")
            file(GLOB_RECURSE qvInside LIST_DIRECTORIES TRUE RELATIVE "${qvSource}" "${qvSource}/*")
            foreach(qvPath IN LISTS qvInside)
                if(IS_DIRECTORY "${qvSource}/${qvPath}")
                    list(APPEND qvNotedFolders "${destination}/${qvName}/${qvPath}")
                endif()
            endforeach()
        endif()
        list(APPEND qvSources "${qvSource}")
    endforeach()
    if(qvSources)
        qv_note_new_folders(${qvNotedFolders})
        file(INSTALL DESTINATION "${destination}" TYPE ${type} USE_SOURCE_PERMISSIONS FILES ${qvSources})
    endif()
endmacro()

# The identity of a folder: its device, inode and birth time (empty when it cannot be read). A
# folder removed and made again at the same path has another.
function(qv_folder_identity result folder)
    execute_process(COMMAND stat --format=%d:%i:%.9W -- "${folder}"
                    OUTPUT_VARIABLE identity OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
        set(identity "")
    endif()
    set(${result} "${identity}" PARENT_SCOPE)
endfunction()

# Writes the record of the places this install put files into and of the folders it created (and
# those an earlier install from this tree created that are still those very folders) beside the
# manifest, made folders deepest first: the order in which they can be removed. A staged install's
# record and manifest begin with its DESTDIR instead. Called at the end of the install, in the
# scope whose CMAKE_INSTALL_MANIFEST_FILES becomes the manifest.
function(qv_write_folder_record binaryDir)
    if(CMAKE_INSTALL_COMPONENT)
        set(record "${binaryDir}/install_folders_${CMAKE_INSTALL_COMPONENT}.txt")
    else()
        set(record "${binaryDir}/install_folders.txt")
    endif()
    if(NOT "$ENV{DESTDIR}" STREQUAL "")
        file(WRITE "${record}" "# staged below $ENV{DESTDIR}\n")
        set(CMAKE_INSTALL_MANIFEST_FILES "#DESTDIR=$ENV{DESTDIR}" ${CMAKE_INSTALL_MANIFEST_FILES} PARENT_SCOPE)
        return()
    endif()

    set(made)
    get_property(folders GLOBAL PROPERTY QV_NEW_FOLDERS)
    list(REMOVE_DUPLICATES folders)
    foreach(folder IN LISTS folders)
        if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
            qv_folder_identity(identity "${folder}")
            if(NOT identity STREQUAL "")
                list(APPEND made "${folder}")
                set(identityOf_${folder} "${identity}")
            endif()
        endif()
    endforeach()
    if(EXISTS "${record}")
        file(STRINGS "${record}" earlier)
        foreach(line IN LISTS earlier)
            if(line MATCHES "^made ([^ ]+) (/.+)$")
                set(folder "${CMAKE_MATCH_2}")
                set(recorded "${CMAKE_MATCH_1}")
                list(FIND made "${folder}" at)
                if(at EQUAL -1 AND IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
                    qv_folder_identity(identity "${folder}")
                    if(identity STREQUAL recorded)
                        list(APPEND made "${folder}")
                        set(identityOf_${folder} "${identity}")
                    endif()
                endif()
            endif()
        endforeach()
    endif()
    list(SORT made ORDER DESCENDING)

    get_property(places GLOBAL PROPERTY QV_INSTALL_PLACES)
    list(REMOVE_DUPLICATES places)
    list(SORT places)
    set(content "")
    foreach(place IN LISTS places)
        string(APPEND content "place ${place}\n")
    endforeach()
    foreach(folder IN LISTS made)
        string(APPEND content "made ${identityOf_${folder}} ${folder}\n")
    endforeach()
    file(WRITE "${record}" "${content}")
endfunction()
