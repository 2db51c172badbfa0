# Run by `cmake --install`: writes the desktop entry from its template with the installed
# executable's full path in Exec, and installs it into <prefix>/share/applications.
# QV_DESKTOP_TEMPLATE and QV_DESKTOP_FILE (where the written entry is kept in the build tree) are
# set before.
#
# A path that holds a character the Exec key reserves is written as a quoted argument: inside the
# quotes '"', '`', '$' and '\' take a backslash; then every backslash is doubled, as the value is
# also a string with escapes of its own. A '%' is doubled in any case (field codes).
set(exec "${CMAKE_INSTALL_PREFIX}/bin/Quorvalen")
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    set(exec "\"${exec}\"")
endif()
set(QV_DESKTOP_EXEC "${exec}")
configure_file("${QV_DESKTOP_TEMPLATE}" "${QV_DESKTOP_FILE}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES "${QV_DESKTOP_FILE}")
