# QV_PRECOMPILED_HEADERS: the JUCE module headers (and, for test code, GoogleTest's) are parsed once
# per build tree instead of once per translation unit. The AddressSanitizer build sets it
# (tools/sanitize.sh): there Clang spends some four of a unity batch's ten to fifteen seconds
# parsing them, and reads a precompiled header lazily, a third of that build's processor time
# saved. GCC (the ordinary and thread builds) loads its whole 300 MB header into every translation
# unit and saved nothing measurable in a full build, so those builds parse the headers.
#
# Two headers are precompiled, one with the options of our libraries and programs, one with those of
# the test code (tests/) and GoogleTest's header, and every JUCE-side target of ours reuses the one
# of its kind: the targets given to qv_target_warnings that link juce_modules. Left out: the few
# test helpers that do not link GoogleTest (their definitions and optimisation match neither
# header) and the targets that see JUCE with definitions of their own
# (qv_own_juce_definitions: the plug-in targets, the hosting library and what links it). A source
# that skips the unity batches (one that includes the X headers through JUCE's switch for them,
# whose macros must not reach other sources) includes JUCE itself. Executables compile
# position-independent code like the libraries (-fPIC after CMake's -fPIE), so one header serves
# both. A target whose options no longer match its header fails to build (Clang refuses such a
# header; GCC warns with -Winvalid-pch, an error where warnings are) instead of silently parsing
# the headers again.
#
# Options the header and its users share: -pthread's _REENTRANT, which some libraries' flags bring
# (GTK's) and others do not.
set(QV_PRECOMPILED_HEADERS_OPTIONS -pthread)
option(QV_PRECOMPILED_HEADERS "Precompile the JUCE and GoogleTest headers (the AddressSanitizer build)" OFF)

set(QV_JUCE_HEADERS
    <juce_core/juce_core.h>
    <juce_events/juce_events.h>
    <juce_data_structures/juce_data_structures.h>
    <juce_graphics/juce_graphics.h>
    <juce_gui_basics/juce_gui_basics.h>
    <juce_gui_extra/juce_gui_extra.h>
    <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_devices/juce_audio_devices.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_utils/juce_audio_utils.h>)

# qv_own_juce_definitions(<targets>): these targets compile JUCE's headers with definitions of their
# own, and so does every target that links them.
function(qv_own_juce_definitions)
    set_target_properties(${ARGN} PROPERTIES QV_OWN_JUCE_DEFINITIONS ON)
endfunction()

# qv_precompiled_headers_donor(<name> HEADERS <headers...> [LIBRARIES <libraries...>]): an object
# library that compiles nothing but the precompiled header of <headers>, with the options of the
# folder it is created in and the usage requirements of juce_modules and <libraries>.
function(qv_precompiled_headers_donor name)
    cmake_parse_arguments(arg "" "" "HEADERS;LIBRARIES" ${ARGN})
    if(NOT QV_PRECOMPILED_HEADERS OR NOT TARGET juce_modules)
        return()
    endif()
    set(source "${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// The precompiled header's own translation unit.\n")
    add_library(${name} OBJECT "${source}")
    target_link_libraries(${name} PRIVATE juce_modules ${arg_LIBRARIES})
    target_precompile_headers(${name} PRIVATE ${arg_HEADERS})
    target_compile_options(${name} PRIVATE ${QV_PRECOMPILED_HEADERS_OPTIONS})
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF QV_PRECOMPILED_HEADERS_DONOR ON)
    # Our warning options too: -Wpedantic changes what GCC predefines (its variable-length arrays).
    qv_target_warnings(${name})
endfunction()

# qv_juce_use(<target> <out>): JUCE if <target> links juce_modules, OWN if it links a target marked
# by qv_own_juce_definitions (either directly or through other libraries), NONE otherwise; with
# ;GTEST appended where it links GoogleTest.
function(qv_juce_use target out)
    get_target_property(own ${target} QV_OWN_JUCE_DEFINITIONS)
    if(own)
        set(${out} OWN PARENT_SCOPE)
        return()
    endif()
    set(result NONE)
    set(gtest)
    set(libraries)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(linked ${target} ${property})
        if(linked)
            list(APPEND libraries ${linked})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES libraries)
    foreach(library IN LISTS libraries)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
        if(library STREQUAL "juce_modules")
            set(result JUCE)
        elseif(library MATCHES "^GTest::")
            set(gtest GTEST)
        elseif(TARGET ${library} AND NOT library MATCHES "::")
            qv_juce_use(${library} used)
            if("OWN" IN_LIST used)
                set(${out} OWN PARENT_SCOPE)
                return()
            endif()
            if("JUCE" IN_LIST used)
                set(result JUCE)
            endif()
            if("GTEST" IN_LIST used)
                set(gtest GTEST)
            endif()
        endif()
    endforeach()
    set(${out} ${result} ${gtest} PARENT_SCOPE)
endfunction()

# Run once every target exists (the end of the top folder): each JUCE-side target of ours reuses the
# precompiled header of its kind.
function(qv_use_precompiled_headers)
    if(NOT QV_PRECOMPILED_HEADERS OR NOT TARGET juce_modules)
        return()
    endif()
    get_property(targets GLOBAL PROPERTY QV_OWN_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(donor ${target} QV_PRECOMPILED_HEADERS_DONOR)
        if(donor)
            continue()
        endif()
        qv_juce_use(${target} used)
        if(NOT "JUCE" IN_LIST used)
            continue()
        endif()
        get_target_property(folder ${target} SOURCE_DIR)
        string(FIND "${folder}/" "${PROJECT_SOURCE_DIR}/tests/" in_tests)
        if(in_tests EQUAL 0)
            if(NOT "GTEST" IN_LIST used OR NOT TARGET qv_test_headers)
                continue()
            endif()
            set(donor qv_test_headers)
        else()
            set(donor qv_juce_headers)
        endif()
        target_precompile_headers(${target} REUSE_FROM ${donor})
        target_compile_options(${target} PRIVATE ${QV_PRECOMPILED_HEADERS_OPTIONS})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            target_compile_options(${target} PRIVATE -fPIC)
        endif()
        get_target_property(sources ${target} SOURCES)
        foreach(source IN LISTS sources)
            if(NOT IS_ABSOLUTE "${source}")
                set(source "${folder}/${source}")
            endif()
            get_source_file_property(alone "${source}" TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
            if(alone)
                set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
            endif()
        endforeach()
    endforeach()
endfunction()
