# Run by `cmake --install`: copies the LV2 and VST3 bundles where hosts look and strips the copies'
# modules (qv_strip_installed, cmake/StripInstalled.cmake: the built bundles keep their debug
# information). The helpers of cmake/InstallPlaces.cmake are included before. Set before:
# QV_LV2_BUNDLE and QV_VST3_BUNDLE (the built bundles), QV_LV2_MODULE and QV_VST3_MODULE (their
# modules), QV_LV2_DEBUG and QV_VST3_DEBUG (the modules' debug files), QV_MANUAL_INSTALLED (the
# manual's path below the prefix) and QV_MANUAL_RECORD (the name of the file that names it).
#
# Linux hosts read LV2 bundles from ~/.lv2, /usr/local/lib/lv2 and /usr/lib/lv2, and VST3 bundles
# from ~/.vst3, /usr/local/lib/vst3 and /usr/lib/vst3. qv_install_bundles(prefix), the full install,
# puts them in <prefix>/lib/lv2 and <prefix>/lib/vst3: where hosts look for the prefixes /usr/local
# and /usr, and where a package staged with DESTDIR carries them. A prefix inside the home of
# whoever runs the install (~/.local, the per-user prefix) has no folder any host reads: the
# bundles go into ~/.lv2 and ~/.vst3 instead, and none into the prefix. qv_install_bundles(home),
# the component "user-plugins", always puts them in ~/.lv2 and ~/.vst3.

# file(INSTALL) puts DESTDIR before the destination itself, and lists the installed files in
# CMAKE_INSTALL_MANIFEST_FILES of the scope it runs in: each function passes it on to its caller,
# so that the manifest names every file of the bundles.
#
# A bundle whose folder at the destination is a symbolic link (~/.lv2/Quorvalen.lv2 linking to the
# build tree's bundle or to a copy) is left as it is, neither written nor stripped
# (qv_install_noted says so).
#
# The full install also puts the manual in place, below its prefix, which need not be the one the
# plug-ins' folder lies in (--prefix ~/apps/quorvalen puts them in ~/.lv2 and ~/.vst3): each bundle
# it installs names the manual's place in a file of its own, QV_MANUAL_RECORD (in the LV2 bundle's
# folder, in Contents/Resources of the VST3 bundle), one line with the manual's full path as the
# installed plug-in sees it (without DESTDIR: a staged install names the target system's path). The
# plug-ins' Help page reads it (preferences/HelpPage). The plug-ins alone carry no manual and no
# such file.
function(qv_install_bundle bundle module debugFile destination recordManual)
    qv_install_noted("${destination}" DIRECTORY "${bundle}")
    if("${QV_LEFT_LINKED}" STREQUAL "")
        get_filename_component(bundleName "${bundle}" NAME)
        file(RELATIVE_PATH moduleInBundle "${bundle}" "${module}")
        qv_strip_installed("$ENV{DESTDIR}${destination}/${bundleName}/${moduleInBundle}" "${debugFile}" "${module}")
        if(recordManual)
            set(recordFolder "${destination}/${bundleName}")
            if(bundleName MATCHES "[.]vst3$")
                set(recordFolder "${recordFolder}/Contents/Resources")
            endif()
            qv_note_new_folders("${destination}" "${recordFolder}")
            set(record "${recordFolder}/${QV_MANUAL_RECORD}")
            message(STATUS "Installing: $ENV{DESTDIR}${record}")
            # A link at the file's place (the bundle's folders are the install's own, links
            # among them refused above) would have the text written through it: it is replaced.
            file(REMOVE "$ENV{DESTDIR}${record}")
            file(WRITE "$ENV{DESTDIR}${record}" "${CMAKE_INSTALL_PREFIX}/${QV_MANUAL_INSTALLED}\n")
            list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${record}")
        endif()
    endif()
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

function(qv_install_bundles where)
    if(where STREQUAL "home")
        if("$ENV{HOME}" STREQUAL "")
            message(FATAL_ERROR "HOME is not set: no per-user plug-in folder to install into")
        endif()
        set(toHome TRUE)
    else()
        qv_prefix_in_home(toHome)
    endif()

    if(toHome)
        set(lv2 "$ENV{HOME}/.lv2")
        set(vst3 "$ENV{HOME}/.vst3")
    else()
        set(lv2 "${CMAKE_INSTALL_PREFIX}/lib/lv2")
        set(vst3 "${CMAKE_INSTALL_PREFIX}/lib/vst3")
    endif()
    if(where STREQUAL "home")
        set(recordManual FALSE)
    else()
        set(recordManual TRUE)
    endif()
    qv_install_bundle("${QV_LV2_BUNDLE}" "${QV_LV2_MODULE}" "${QV_LV2_DEBUG}" "${lv2}" ${recordManual})
    qv_install_bundle("${QV_VST3_BUNDLE}" "${QV_VST3_MODULE}" "${QV_VST3_DEBUG}" "${vst3}" ${recordManual})
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
