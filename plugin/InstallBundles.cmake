# Run by `cmake --install`: copies the LV2 and VST3 bundles where hosts look and strips the copies'
# modules (qv_strip_installed, cmake/StripInstalled.cmake: the built bundles keep their debug
# information). The helpers of cmake/InstallPlaces.cmake are included before. Set before:
# QV_LV2_BUNDLE and QV_VST3_BUNDLE (the built bundles), QV_LV2_MODULE and QV_VST3_MODULE (their
# modules), QV_LV2_DEBUG and QV_VST3_DEBUG (the modules' debug files).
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
function(qv_install_bundle bundle module debugFile destination)
    qv_install_noted("${destination}" DIRECTORY "${bundle}")
    if(NOT QV_LEFT_LINKED)
        get_filename_component(bundleName "${bundle}" NAME)
        file(RELATIVE_PATH moduleInBundle "${bundle}" "${module}")
        qv_strip_installed("$ENV{DESTDIR}${destination}/${bundleName}/${moduleInBundle}" "${debugFile}" "${module}")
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
    qv_install_bundle("${QV_LV2_BUNDLE}" "${QV_LV2_MODULE}" "${QV_LV2_DEBUG}" "${lv2}")
    qv_install_bundle("${QV_VST3_BUNDLE}" "${QV_VST3_MODULE}" "${QV_VST3_DEBUG}" "${vst3}")
    set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()
