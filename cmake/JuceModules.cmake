# The JUCE side of the program: JUCE 7.0.5 as Debian ships it (juce-modules-source), compiled once
# into the static library `juce_modules`. Every JUCE-side library, the application and every JUCE
# test link that library; nothing links a juce:: module target directly, so the modules' sources
# are compiled a single time per build tree.
#
# QV_JUCE_MODULES_ARCHIVE names the juce_modules archive of another build tree (the sanitizer
# builds use the ordinary build's, since JUCE is linked uninstrumented anyway): `juce_modules` is
# then that archive, imported with the same usage requirements, and JUCE is not compiled again.
# The two trees must compile JUCE with the same definitions and options (one definition rule):
# each tree writes them to juce_modules.configuration, and building a tree that imports the
# archive fails when its file differs from the one beside the archive.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# Debian removes the codec sources bundled with JUCE; the modules include the system headers instead.
pkg_check_modules(QV_JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)

set(QV_JUCE_MODULES_ARCHIVE "" CACHE FILEPATH "A juce_modules archive of another build tree to link instead of compiling JUCE")

# With an imported archive the library below is only the description of the modules' settings: it
# is never built, and the imported `juce_modules` takes its usage requirements from it.
if(QV_JUCE_MODULES_ARCHIVE)
    set(juce_library juce_modules_settings)
    add_library(${juce_library} STATIC EXCLUDE_FROM_ALL)
else()
    set(juce_library juce_modules)
    add_library(${juce_library} STATIC)
endif()

set(QV_JUCE_MODULE_TARGETS
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_utils)
target_link_libraries(${juce_library} PRIVATE ${QV_JUCE_MODULE_TARGETS} PUBLIC PkgConfig::QV_JUCE_SYSTEM_LIBS)

# Two modules are compiled from copies with a change each, a patch in cmake/juce-patches/ applied at
# configure time (cmake/JucePatches.cmake):
# - the core module: a child process's output pipe is closed once
#   (child-process-pipe-closed-once.patch; JUCE closes it twice, and the second close can close a
#   file another thread has just opened);
# - the GUI module: the application waits for the desktop's scale tools as long as a busy machine
#   takes to start them (display-scale-tools-waited-for.patch; JUCE waits 200 ms and then opens the
#   windows at scale 1 on a 2x desktop). The plug-ins compile their own copy of this module
#   (plugin/juce-patches), whose objects replace this one's there.
# JUCE's own module sources are compiled in no target of this folder. A copy's relative includes
# find the changed file beside it and every other file of the module in JUCE's folder.
if(NOT QV_JUCE_MODULES_ARCHIVE)
    include(JucePatches)
    set(qv_juce_core_copy "${PROJECT_BINARY_DIR}/juce-core")
    qv_patch_juce("${qv_juce_core_copy}"
        PATCHES "${PROJECT_SOURCE_DIR}/cmake/juce-patches/child-process-pipe-closed-once.patch"
        COPY juce_core/juce_core.cpp)
    set(qv_juce_gui_basics_copy "${PROJECT_BINARY_DIR}/juce-gui-basics")
    qv_patch_juce("${qv_juce_gui_basics_copy}"
        PATCHES "${PROJECT_SOURCE_DIR}/cmake/juce-patches/display-scale-tools-waited-for.patch"
        COPY juce_gui_basics/juce_gui_basics.cpp)
    foreach(module_and_copy "juce_core;${qv_juce_core_copy}" "juce_gui_basics;${qv_juce_gui_basics_copy}")
        list(GET module_and_copy 0 module)
        list(GET module_and_copy 1 copy)
        set_source_files_properties("${JUCE_MODULES_DIR}/${module}/${module}.cpp" PROPERTIES HEADER_FILE_ONLY ON)
        target_sources(${juce_library} PRIVATE "${copy}/${module}/${module}.cpp")
        set_source_files_properties("${copy}/${module}/${module}.cpp"
            PROPERTIES INCLUDE_DIRECTORIES "${JUCE_MODULES_DIR}/${module}")
    endforeach()
endif()

target_compile_definitions(${juce_library}
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_JACK=1
        JUCE_ALSA=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
    # Re-export what the modules define for themselves (module availability flags, NDEBUG/DEBUG,
    # JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED) so that our code sees the same configuration as the
    # compiled modules.
    INTERFACE
        $<TARGET_PROPERTY:${juce_library},COMPILE_DEFINITIONS>)

# The JACK client is named after the program (ProductInfo::name), not the framework's "JUCEJack".
# Only the audio-devices module reads the name, so only its source gets it.
set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp"
    PROPERTIES COMPILE_DEFINITIONS "JUCE_JACK_CLIENT_NAME=\"Quorvalen\"")

# The modules' include paths, as system paths so that our stricter warnings stay on our own code.
target_include_directories(${juce_library} SYSTEM INTERFACE
    $<TARGET_PROPERTY:${juce_library},INCLUDE_DIRECTORIES>)

set_target_properties(${juce_library} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/juce_modules.configuration CONTENT
"definitions: $<JOIN:$<TARGET_PROPERTY:${juce_library},COMPILE_DEFINITIONS>, >
options: $<JOIN:$<TARGET_PROPERTY:${juce_library},COMPILE_OPTIONS>, >
")

if(QV_JUCE_MODULES_ARCHIVE)
    get_filename_component(archive_dir "${QV_JUCE_MODULES_ARCHIVE}" DIRECTORY)
    add_library(juce_modules STATIC IMPORTED GLOBAL)
    set_target_properties(juce_modules PROPERTIES
        IMPORTED_LOCATION "${QV_JUCE_MODULES_ARCHIVE}"
        INTERFACE_COMPILE_DEFINITIONS "$<TARGET_PROPERTY:juce_modules_settings,INTERFACE_COMPILE_DEFINITIONS>"
        INTERFACE_INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:juce_modules_settings,INTERFACE_INCLUDE_DIRECTORIES>"
        INTERFACE_LINK_LIBRARIES "PkgConfig::QV_JUCE_SYSTEM_LIBS")
    # What the modules link (system libraries), without their sources, as for the built library.
    foreach(module ${QV_JUCE_MODULE_TARGETS})
        set_property(TARGET juce_modules APPEND PROPERTY INTERFACE_LINK_LIBRARIES "$<LINK_ONLY:${module}>")
    endforeach()
    add_custom_target(juce_modules_configuration_check ALL
        COMMAND ${CMAKE_COMMAND} -E compare_files
                ${archive_dir}/juce_modules.configuration ${PROJECT_BINARY_DIR}/juce_modules.configuration
        COMMENT "Checking that the imported JUCE library was compiled with this tree's definitions")
endif()

# qv_juce_module_library(<target>): a static or object library that compiles JUCE module sources a
# second time (with other definitions, or with a file changed) the way `juce_modules` compiles them:
# position-independent with hidden symbols, uninstrumented in a sanitizer build, and never merged
# in a unity build (a module's sources are separate translation units by design). It links
# `juce_modules` for the modules' definitions and include paths; a static one is linked ahead of it,
# an object library's objects go into the binary that uses them whatever the order.
function(qv_juce_module_library target)
    target_link_libraries(${target} PUBLIC juce_modules)
    set_target_properties(${target} PROPERTIES
        UNITY_BUILD OFF
        POSITION_INDEPENDENT_CODE ON
        VISIBILITY_INLINES_HIDDEN ON
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
    if(QV_SANITIZE)
        target_compile_options(${target} PRIVATE -fno-sanitize=all)
    endif()
endfunction()

# The JUCE object libraries compiled a second time (qv_juce_module_library, such as the plug-ins'
# changed GUI module) are uninstrumented in every build. A sanitizer build names the ordinary build's
# folder in QV_JUCE_COPIES_FROM and links that build's objects instead of compiling them again, as
# it links its JUCE library (QV_JUCE_MODULES_ARCHIVE); tools/sanitize.sh builds them there first.
#   qv_export_juce_copy(<target>): the ordinary build writes where the object library's objects lie
#   (<build folder>/juce-copies/<target>).
#   qv_import_juce_copy(<target>): an imported object library of those objects, which links
#   juce_modules as the compiled one does.
set(QV_JUCE_COPIES_FROM "" CACHE PATH
    "A build folder whose uninstrumented JUCE object libraries (qv_juce_module_library) this build links")

function(qv_export_juce_copy target)
    file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/juce-copies/${target}"
         CONTENT "$<JOIN:$<TARGET_OBJECTS:${target}>,\n>\n")
endfunction()

function(qv_import_juce_copy target)
    set(list "${QV_JUCE_COPIES_FROM}/juce-copies/${target}")
    if(NOT EXISTS "${list}")
        message(FATAL_ERROR "${QV_JUCE_COPIES_FROM} has no ${target} to link (build it there first)")
    endif()
    file(STRINGS "${list}" objects)
    add_library(${target} OBJECT IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES IMPORTED_OBJECTS "${objects}" INTERFACE_LINK_LIBRARIES juce_modules)
endfunction()
