# Changes to JUCE's sources, kept as patch files (unified diffs against JUCE's modules folder, each
# with a header that says what it changes, why, and what to check when it no longer applies) and
# applied at configure time to copies of the JUCE files in the build tree. JUCE's own files are
# never changed.
#
# qv_patch_juce(<folder> PATCHES <patch>... [COPY <file>...])
#   Fills <folder> with the JUCE files the patches change, laid out as in JUCE's modules folder
#   (JUCE_MODULES_DIR), and applies the patches to them in their order; COPY names further JUCE
#   files (relative to the modules folder) copied unchanged, such as the module source that
#   includes a changed file by a path relative to itself. Debian's JUCE sources end their lines
#   with CR LF: the copies end them with LF, as the patches do. A patch that does not apply
#   exactly (no fuzz; only the lines' places may have moved) stops the configure with the patch's
#   header (what to check) and patch's report; so does a patch that JUCE already holds. The configure runs again
#   when a patch or a patched JUCE file changes. A copy is rewritten only when its text changes,
#   so that a configure does not rebuild what was compiled from it.

find_program(QV_PATCH_EXECUTABLE patch)
if(NOT QV_PATCH_EXECUTABLE)
    message(FATAL_ERROR "GNU patch is needed to build the plug-ins against JUCE with the changes in plugin/juce-patches")
endif()

# The files a patch changes: the paths of its "+++ b/<path>" lines.
function(qv_juce_patch_targets patch out_var)
    file(STRINGS "${patch}" lines REGEX "^\\+\\+\\+ b/")
    set(targets)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^\\+\\+\\+ b/([^\t]+).*$" "\\1" path "${line}")
        list(APPEND targets "${path}")
    endforeach()
    if(NOT targets)
        message(FATAL_ERROR "${patch} names no file to change (no \"+++ b/<path>\" line)")
    endif()
    set(${out_var} "${targets}" PARENT_SCOPE)
endfunction()

# The patch's header: the text before its first "--- a/" line.
function(qv_juce_patch_header patch out_var)
    file(READ "${patch}" text)
    string(FIND "${text}" "\n--- a/" end)
    if(end GREATER 0)
        string(SUBSTRING "${text}" 0 ${end} text)
    endif()
    string(STRIP "${text}" text)
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# Copies a JUCE file (relative to the modules folder) into `folder` with LF line ends.
function(qv_copy_juce_file relative folder)
    set(source "${JUCE_MODULES_DIR}/${relative}")
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "The JUCE file ${source} is missing")
    endif()
    file(READ "${source}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE "${folder}/${relative}" "${text}")
endfunction()

function(qv_patch_juce folder)
    cmake_parse_arguments(arg "" "" "PATCHES;COPY" ${ARGN})
    if(NOT arg_PATCHES)
        message(FATAL_ERROR "qv_patch_juce: no PATCHES")
    endif()

    # Everything is made in a scratch folder first; the folder itself takes only what changed.
    set(scratch "${folder}.new")
    file(REMOVE_RECURSE "${scratch}")
    set(files ${arg_COPY})
    foreach(patch IN LISTS arg_PATCHES)
        qv_juce_patch_targets("${patch}" targets)
        list(APPEND files ${targets})
    endforeach()
    list(REMOVE_DUPLICATES files)
    foreach(relative IN LISTS files)
        qv_copy_juce_file("${relative}" "${scratch}")
    endforeach()

    foreach(patch IN LISTS arg_PATCHES)
        qv_juce_patch_targets("${patch}" targets)
        # -f: never ask, and never take the patch for a reversed one; --fuzz=0: every line of the
        # context must match.
        set(patch_command "${QV_PATCH_EXECUTABLE}" -p1 -f --fuzz=0 --no-backup-if-mismatch -d "${scratch}" -i "${patch}")
        execute_process(COMMAND ${patch_command} --dry-run OUTPUT_VARIABLE report ERROR_VARIABLE report
                        RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            qv_juce_patch_header("${patch}" header)
            list(TRANSFORM targets PREPEND "${JUCE_MODULES_DIR}/")
            list(JOIN targets "\n  " named)
            # The header's lines joined into its paragraphs, which the message wraps.
            string(REGEX REPLACE "([^\n])\n([^\n])" "\\1 \\2" header "${header}")
            message(FATAL_ERROR "The JUCE patch ${patch} does not apply to\n  ${named}\n"
                "JUCE's source no longer matches it. Check what the change is for (below) against that "
                "source, then update the patch (a diff against the JUCE file with LF line ends, as in "
                "${scratch}) or, when JUCE does the same already, remove it from the CMake file that applies it.\n"
                "What patch said:\n${report}\n"
                "The patch:\n${header}\n")
        endif()
        execute_process(COMMAND ${patch_command} OUTPUT_QUIET ERROR_VARIABLE report RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "Applying ${patch} failed after its trial run succeeded:\n${report}")
        endif()
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch}")
    endforeach()

    foreach(relative IN LISTS files)
        get_filename_component(parent "${folder}/${relative}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        file(COPY_FILE "${scratch}/${relative}" "${folder}/${relative}" ONLY_IF_DIFFERENT)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${JUCE_MODULES_DIR}/${relative}")
    endforeach()
    file(REMOVE_RECURSE "${scratch}")
endfunction()
