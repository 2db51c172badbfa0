# Configures the project against a JUCE whose file FILE (relative to the modules folder) differs
# from JUCE's where a patch of the plug-ins changes it (FIND replaced by REPLACE, as an upstream
# edit would), and checks that the configure stops, naming the patch and that file, with the
# patch's note on what to check. The other JUCE files are JUCE's own (links to them), in a copy of
# JUCE's CMake package that points at this modules folder.
#   cmake -DSOURCE_DIR=<project> -DWORK=<scratch folder> -DJUCE_PACKAGE=<JUCE's CMake package folder>
#         -DJUCE_MODULES=<JUCE's modules folder> -DFILE=<path> -DFIND=<text> -DREPLACE=<text>
#         -DPATCH=<patch file name> -P ConfigureAgainstChangedJuce.cmake
foreach(variable SOURCE_DIR WORK JUCE_PACKAGE JUCE_MODULES FILE FIND REPLACE PATCH)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not given")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# The modules: links to JUCE's files, the one file changed.
execute_process(COMMAND cp -rs "${JUCE_MODULES}" "${WORK}/modules" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not link JUCE's modules into ${WORK}/modules")
endif()
file(READ "${JUCE_MODULES}/${FILE}" text)
string(FIND "${text}" "${FIND}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "JUCE's ${FILE} holds no \"${FIND}\" to change")
endif()
string(REPLACE "${FIND}" "${REPLACE}" text "${text}")
file(REMOVE "${WORK}/modules/${FILE}")
file(WRITE "${WORK}/modules/${FILE}" "${text}")

# JUCE's CMake package, pointing at those modules.
file(GLOB package_files "${JUCE_PACKAGE}/*")
file(COPY ${package_files} DESTINATION "${WORK}/package")
file(GLOB scripts "${WORK}/package/*.cmake")
foreach(script IN LISTS scripts)
    file(READ "${script}" text)
    string(REPLACE "${JUCE_MODULES}" "${WORK}/modules" text "${text}")
    string(REPLACE "${JUCE_PACKAGE}" "${WORK}/package" text "${text}")
    file(WRITE "${script}" "${text}")
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK}/build" -G Ninja
                        "-DJUCE_DIR=${WORK}/package" -DQV_BUILD_TESTS=OFF
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
if(result EQUAL 0)
    message(FATAL_ERROR "The configure against a JUCE whose ${FILE} was changed succeeded:\n${output}")
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${output}")
foreach(expected "${PATCH} does not apply to ${WORK}/modules/${FILE}" "Check when it no longer applies")
    string(FIND "${flat}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "The configure stopped without saying \"${expected}\":\n${output}")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
