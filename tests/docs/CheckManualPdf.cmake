# Checks that the built manual is a PDF that opens and tells what the program does: pdfinfo reads
# its title; pdftotext finds the title, the sections a user looks for and the program's real
# figures, finds no promise the program does not keep, and finds every path on one line.
#   cmake -DPDF=<file> -DPDFINFO=<pdfinfo> -DPDFTOTEXT=<pdftotext> -P CheckManualPdf.cmake
execute_process(COMMAND ${PDFINFO} ${PDF} OUTPUT_VARIABLE info RESULT_VARIABLE infoResult)
if(NOT infoResult EQUAL 0)
    message(FATAL_ERROR "pdfinfo cannot open ${PDF}")
endif()
if(NOT info MATCHES "Title: +Quorvalen User Manual")
    message(FATAL_ERROR "the PDF's title is not \"Quorvalen User Manual\":\n${info}")
endif()

execute_process(COMMAND ${PDFTOTEXT} -layout ${PDF} - OUTPUT_VARIABLE text RESULT_VARIABLE textResult)
if(NOT textResult EQUAL 0)
    message(FATAL_ERROR "pdftotext cannot read ${PDF}")
endif()
# Lines joined with single spaces, so that a phrase broken across lines is still found as a phrase.
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${text}")

foreach(expected "Quorvalen User Manual" "IEC 60268-10" "true peak" "EBU R 128" "Loudness range"
                 "Speech gating" "goniometer" "peak log" "Batch metering" "Reference tones"
                 "Preferences and the lock" "./tools/build-and-run.sh" "./tools/test.sh"
                 # The running program's facts: the context menu, the batch file filter, the
                 # Nordic scale and fall-back, the phase meter's reading of one panned source.
                 "Show Settings Panel..." "Reset Peaks and Overloads" "choose input file(s)"
                 "WAV, AIFF or MP3" "*.wav, *.aif, *.aiff, *.mp3" "from -42 to +12 dB" "20 dB in 2.0 s"
                 "6 dB between the channels gives 0.8" "Using the plug-in in a host"
                 # A read-out in LU as the program prints it (no plus sign); the per-user installs.
                 "1.0 LU on the ITU-R BS.1770-3 meter" "cmake --install build --component user-plugins"
                 "cmake --install build --prefix ~/.local"
                 # What Audacity 3.2 shows for the LV2 plug-in and why; how to meter its output.
                 "SUIL_MODULE_DIR" "JACK Audio Connection Kit"
                 # Audacity 3.2's panel lists the edit counter too; suil looks for its module at a
                 # path in no folder; x42's meter moves only as a real-time effect; Audacity's JACK
                 # ports are new at each play, so the connection to the program is made again.
                 "Enabled and Settings edits, the last from 0 to 65535" "/libsuil_x11_in_gtk3.so"
                 "only where the meter runs as a real-time effect" "Preview" "stands still"
                 "makes new output ports each time it starts to play" "make it again"
                 # Qtractor offers the edit counter as a parameter to edit and automate.
                 "Direct Access" "automation list" "does nothing else. Leave it alone.")
    string(FIND "${flat}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the manual's text lacks \"${expected}\"")
    endif()
endforeach()

# Promises the program does not keep.
foreach(unwanted "FLAC" "Ogg" "1.7 s" "-36 to" "from the context menu" "or choose them from" "+1.0 LU"
                 # Audacity 3.2's panel does not come from the copy it gives the window, and meters
                 # that send their readings on output ports do show what it plays.
                 "meters there could not show what Audacity plays"
                 # suil does not look in Audacity's library folder, and x42's meter stands still in
                 # the effect's Preview.
                 "own library folder" "moves with what Audacity plays")
    string(FIND "${flat}" "${unwanted}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "the manual still says \"${unwanted}\"")
    endif()
endforeach()

# A change of the meter type carries the view over; no type brings back a view of its own.
string(FIND "${flat}" "carries the view over where the new type can show it" at)
if(at EQUAL -1)
    message(FATAL_ERROR "the manual does not say how a change of the meter type carries the view over")
endif()
string(FIND "${flat}" "keeps its own view" at)
if(NOT at EQUAL -1)
    message(FATAL_ERROR "the manual still says that each meter type keeps its own view")
endif()

# Every path and file name stands whole on one line (none is hyphenated across two).
foreach(path "$XDG_CONFIG_HOME/tenvar/Quorvalen3/" "~/.config/tenvar/Quorvalen3/"
             "<prefix>/share/tenvar/Quorvalen3/" "quorvalen_summarylog.txt" "<name>_peaklog.txt"
             "https://www.tenvar.com/quorvalen" "/libsuil_x11_in_gtk3.so")
    string(FIND "${text}" "${path}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the path \"${path}\" is not on one line of the manual")
    endif()
endforeach()
