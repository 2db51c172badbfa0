# Checks a built plug-in module as the linker left it:
# - it exports its format's entry points and nothing else;
# - it holds the changed JUCE X11 focus walk (plugin/juce-patches/x11-focus-walk-own-windows.patch):
#   XWindowSystem::isParentWindowOf is defined once, and it asks JUCE's window association
#   (getPeerFor) about a window before it asks the X server for the window's parent. JUCE's own walk
#   asks the server about every window up to the root.
#   cmake -DMODULE=<module> -DEXPORTS=<symbol,...> -DNM=<nm> -DOBJDUMP=<objdump> -P CheckModuleJuceChanges.cmake
foreach(variable MODULE EXPORTS NM OBJDUMP)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not given")
    endif()
endforeach()
if(NOT EXISTS "${MODULE}")
    message(FATAL_ERROR "no module ${MODULE}")
endif()

# The module's exported (dynamic, defined) symbols.
execute_process(COMMAND "${NM}" -D --defined-only --format=posix "${MODULE}" OUTPUT_VARIABLE dynamic
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read the dynamic symbols of ${MODULE}")
endif()
string(REGEX MATCHALL "(^|\n)[^ \n]+" exported "${dynamic}")
list(TRANSFORM exported STRIP)
list(SORT exported)
string(REPLACE "," ";" expected "${EXPORTS}")
list(SORT expected)
if(NOT exported STREQUAL expected)
    message(FATAL_ERROR "${MODULE} exports\n  ${exported}\ninstead of only\n  ${expected}")
endif()

# isParentWindowOf: its definitions in the symbol table (a compiler's split-off parts, such as
# ".cold", are parts of the one definition).
set(walk "_ZNK4juce13XWindowSystem16isParentWindowOfEmm")
execute_process(COMMAND "${NM}" --defined-only --format=posix "${MODULE}" OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read the symbol table of ${MODULE} (a stripped module cannot be checked)")
endif()
string(REGEX MATCHALL "(^|\n)${walk} " definitions "${symbols}")
list(LENGTH definitions count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "${MODULE} defines juce::XWindowSystem::isParentWindowOf ${count} times, not once")
endif()

execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "--disassemble=${walk}" "${MODULE}"
                OUTPUT_VARIABLE code RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot disassemble ${walk} in ${MODULE}")
endif()
string(FIND "${code}" "<${walk}>:" start)
if(start EQUAL -1)
    message(FATAL_ERROR "no code of juce::XWindowSystem::isParentWindowOf in ${MODULE}")
endif()
string(SUBSTRING "${code}" ${start} -1 code)
if(NOT code MATCHES "(call|jmp)[ \t]+[0-9a-f]+ <_ZN4juce10getPeerForEm>")
    string(REGEX MATCHALL "(call|jmp)[^\n]*<[^\n]*>" calls "${code}")
    list(JOIN calls "\n  " calls)
    message(FATAL_ERROR "juce::XWindowSystem::isParentWindowOf in ${MODULE} never asks getPeerFor: the module "
        "holds JUCE's own focus walk, which asks the X server about other programs' windows. Its calls:\n  ${calls}")
endif()
message(STATUS "${MODULE}: exports ${exported}; isParentWindowOf asks getPeerFor")
