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

# Every path of an install is taken as it is written: a build folder named "build [1]", or a home
# with a '*' or a '?' in its name, is no pattern here. No path goes through file(GLOB), and a path
# kept in a CMake list is kept as an item (qv_path_item): CMake splits a list at each ';' outside
# square brackets, so that a path with a ';' or an unpaired bracket would not come back whole.

# qv_path_item(<result> <path>): the path as an item of a list, each '%', ';', '[', ']' and '\'
# written as '%' and its code; qv_item_path(<result> <item>) gives the path back.
function(qv_path_item result path)
    string(REPLACE "%" "%25" item "${path}")
    string(REPLACE ";" "%3B" item "${item}")
    string(REPLACE "[" "%5B" item "${item}")
    string(REPLACE "]" "%5D" item "${item}")
    string(REPLACE "\\" "%5C" item "${item}")
    set(${result} "${item}" PARENT_SCOPE)
endfunction()

function(qv_item_path result item)
    string(REPLACE "%5C" "\\" path "${item}")
    string(REPLACE "%5D" "]" path "${path}")
    string(REPLACE "%5B" "[" path "${path}")
    string(REPLACE "%3B" ";" path "${path}")
    string(REPLACE "%25" "%" path "${path}")
    set(${result} "${path}" PARENT_SCOPE)
endfunction()

# qv_line_items(<result> <text>): the lines of the text, in order, each as an item (qv_path_item).
function(qv_line_items result text)
    qv_path_item(escaped "${text}")
    string(REPLACE "\n" ";" items "${escaped}")
    set(${result} "${items}" PARENT_SCOPE)
endfunction()

# The manifest lists one path a line, written by CMake from its ';'-separated list of the installed
# files: a file below a folder whose path holds a line break or a ';' could not be listed (its line
# would name other paths, which the uninstall would remove). The install refuses such a
# destination before it puts anything in place: DESTDIR, the prefix, and the home and the user's
# data folder where the install puts files there.
function(qv_refuse_unlistable what path)
    string(FIND "${path}" "\n" lineBreak)
    string(FIND "${path}" ";" semicolon)
    if(NOT lineBreak EQUAL -1 OR NOT semicolon EQUAL -1)
        message(FATAL_ERROR "${what} (${path}) holds a line break or a ';': the install's manifest, one path a line, "
                            "could not list the files put below it. Nothing was installed.")
    endif()
endfunction()

function(qv_check_destinations)
    qv_refuse_unlistable("DESTDIR" "$ENV{DESTDIR}")
    qv_refuse_unlistable("The prefix" "${CMAKE_INSTALL_PREFIX}")
    qv_prefix_in_home(inHome)
    if(inHome OR CMAKE_INSTALL_COMPONENT STREQUAL "user-plugins")
        qv_refuse_unlistable("HOME" "$ENV{HOME}")
    endif()
    if(inHome)
        qv_user_data_home(data)
        qv_refuse_unlistable("The user's data folder" "${data}")
    endif()
endfunction()

# qv_note_new_folders(<destination> [<folder>...]): before files are installed into the destination
# and these folders (paths without DESTDIR), records each of them and of their parents that does
# not exist yet, and the destination's deepest folder that does: the place the install puts its
# files into. qv_note_new_folder_items takes the paths as items (qv_path_item).
function(qv_note_new_folders)
    set(items)
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE ${last})
        qv_path_item(item "${ARGV${i}}")
        list(APPEND items "${item}")
    endforeach()
    qv_note_new_folder_items(${items})
endfunction()

function(qv_note_new_folder_items)
    if(NOT "$ENV{DESTDIR}" STREQUAL "")
        return()
    endif()
    set(isDestination TRUE)
    foreach(item IN LISTS ARGN)
        qv_item_path(folder "${item}")
        set(missing)
        while(NOT IS_DIRECTORY "${folder}")
            qv_path_item(missingItem "${folder}")
            list(APPEND missing "${missingItem}")
            get_filename_component(parent "${folder}" DIRECTORY)
            if(parent STREQUAL folder OR parent STREQUAL "")
                break()
            endif()
            set(folder "${parent}")
        endwhile()
        set_property(GLOBAL APPEND PROPERTY QV_NEW_FOLDERS ${missing})
        if(isDestination AND IS_DIRECTORY "${folder}")
            qv_path_item(placeItem "${folder}")
            set_property(GLOBAL APPEND PROPERTY QV_INSTALL_PLACES "${placeItem}")
        endif()
        set(isDestination FALSE)
    endforeach()
endfunction()

# qv_subfolders(<result> <folder>): the folders below the folder (symbolic links not followed), by
# their paths relative to it, parents before their children, as items (qv_path_item). find lists
# them: file(GLOB) would read the folder's own path as a pattern. The names below the folder (a
# built bundle's: Contents, x86_64-linux) hold no line break.
function(qv_subfolders result folder)
    execute_process(COMMAND find "${folder}" -mindepth 1 -type d -printf "%P\\n"
                    OUTPUT_VARIABLE listing RESULT_VARIABLE failed ERROR_VARIABLE error)
    if(failed)
        message(FATAL_ERROR "Listing the folders below ${folder} failed: ${error}")
    endif()
    string(REGEX REPLACE "\n$" "" listing "${listing}")
    set(items)
    if(NOT listing STREQUAL "")
        qv_line_items(items "${listing}")
    endif()
    set(${result} "${items}" PARENT_SCOPE)
endfunction()

# qv_install_noted(<destination> FILE|DIRECTORY <source>...): file(INSTALL) of files or folders
# into the destination (a path without DESTDIR, which file(INSTALL) puts before it), recording the
# folders it creates, those inside installed folders included. A folder whose copy would go
# through a symbolic link (its own path or a subfolder's at the destination, the folders a copy of
# the source would fill) is not installed: the link points at a folder this install did not make
# (a development bundle, a copy of the user's), whose files it would overwrite. The install says
# so, naming the link, and QV_LEFT_LINKED (in the caller's scope) lists those sources as items
# (qv_path_item). The installed files go into the manifest: CMAKE_INSTALL_MANIFEST_FILES of the
# caller's scope, which a function that calls this one passes on to its own caller.
function(qv_install_noted destination type)
    set(left)
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE 2 ${last})
        set(source "${ARGV${i}}")
        qv_path_item(destinationItem "${destination}")
        if(NOT type STREQUAL "DIRECTORY")
            qv_note_new_folder_items("${destinationItem}")
            file(INSTALL DESTINATION "${destination}" TYPE ${type} USE_SOURCE_PERMISSIONS FILES "${source}")
            continue()
        endif()

        get_filename_component(name "${source}" NAME)
        set(copy "${destination}/${name}")
        qv_path_item(copyItem "${copy}")
        set(folders "${destinationItem}" "${copyItem}")
        set(link "")
        if(IS_SYMLINK "$ENV{DESTDIR}${copy}")
            set(link "$ENV{DESTDIR}${copy}")
        endif()
        qv_subfolders(inside "${source}")
        foreach(item IN LISTS inside)
            qv_item_path(path "${item}")
            if(link STREQUAL "" AND IS_SYMLINK "$ENV{DESTDIR}${copy}/${path}")
                set(link "$ENV{DESTDIR}${copy}/${path}")
            endif()
            qv_path_item(folderItem "${copy}/${path}")
            list(APPEND folders "${folderItem}")
        endforeach()
        if(NOT link STREQUAL "")
            file(READ_SYMLINK "${link}" target)
            message(NOTICE "Left: ${link} is a symbolic link to ${target}, a folder this install did not make: "
                           "nothing of ${name} is installed through it. Remove the link and install again to "
                           "install ${name} there.")
            qv_path_item(sourceItem "${source}")
            list(APPEND left "${sourceItem}")
            continue()
        endif()
        qv_note_new_folder_items(${folders})
        file(INSTALL DESTINATION "${destination}" TYPE DIRECTORY USE_SOURCE_PERMISSIONS FILES "${source}")
    endforeach()
    set(QV_LEFT_LINKED "${left}" PARENT_SCOPE)
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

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
# manifest, in the folder of the install script that runs (the build tree's, `cmake --install
# <build tree>`), made folders deepest first: the order in which they can be removed. A staged
# install's record and manifest begin with its DESTDIR instead. Called at the end of the install,
# in the scope whose CMAKE_INSTALL_MANIFEST_FILES becomes the manifest.
function(qv_write_folder_record recordFolder)
    if(CMAKE_INSTALL_COMPONENT)
        set(record "${recordFolder}/install_folders_${CMAKE_INSTALL_COMPONENT}.txt")
    else()
        set(record "${recordFolder}/install_folders.txt")
    endif()
    if(NOT "$ENV{DESTDIR}" STREQUAL "")
        file(WRITE "${record}" "# staged below $ENV{DESTDIR}\n")
        if("${CMAKE_INSTALL_MANIFEST_FILES}" STREQUAL "")
            set(CMAKE_INSTALL_MANIFEST_FILES "#DESTDIR=$ENV{DESTDIR}" PARENT_SCOPE)
        else()
            set(CMAKE_INSTALL_MANIFEST_FILES "#DESTDIR=$ENV{DESTDIR};${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
        endif()
        return()
    endif()

    set(made)
    get_property(folders GLOBAL PROPERTY QV_NEW_FOLDERS)
    list(REMOVE_DUPLICATES folders)
    foreach(item IN LISTS folders)
        qv_item_path(folder "${item}")
        if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
            qv_folder_identity(identity "${folder}")
            if(NOT identity STREQUAL "")
                list(APPEND made "${item}")
            endif()
        endif()
    endforeach()
    if(EXISTS "${record}")
        file(READ "${record}" earlier)
        qv_line_items(lines "${earlier}")
        foreach(lineItem IN LISTS lines)
            qv_item_path(line "${lineItem}")
            if(line MATCHES "^made ([^ ]+) (/.+)$")
                set(recorded "${CMAKE_MATCH_1}")
                set(folder "${CMAKE_MATCH_2}")
                qv_path_item(item "${folder}")
                list(FIND made "${item}" at)
                if(at EQUAL -1 AND IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
                    qv_folder_identity(identity "${folder}")
                    if(identity STREQUAL recorded)
                        list(APPEND made "${item}")
                    endif()
                endif()
            endif()
        endforeach()
    endif()
    # An item's path is a prefix of the items of the folders below it: these sort before it.
    list(SORT made ORDER DESCENDING)

    get_property(places GLOBAL PROPERTY QV_INSTALL_PLACES)
    list(REMOVE_DUPLICATES places)
    list(SORT places)
    set(content "")
    foreach(item IN LISTS places)
        qv_item_path(place "${item}")
        string(APPEND content "place ${place}\n")
    endforeach()
    foreach(item IN LISTS made)
        qv_item_path(folder "${item}")
        qv_folder_identity(identity "${folder}")
        string(APPEND content "made ${identity} ${folder}\n")
    endforeach()
    file(WRITE "${record}" "${content}")
endfunction()
