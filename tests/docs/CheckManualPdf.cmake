# Checks that the built manual is a PDF that opens: pdfinfo reads its title and pdftotext finds the
# title and the sections a user looks for in its text.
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
foreach(expected "Quorvalen User Manual" "IEC 60268-10" "true peak" "EBU R 128" "Loudness range"
                 "Speech gating" "goniometer" "peak log" "Batch metering" "Reference tones"
                 "Preferences and the lock" "./tools/build-and-run.sh" "./tools/test.sh")
    string(FIND "${text}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the manual's text lacks \"${expected}\"")
    endif()
endforeach()
