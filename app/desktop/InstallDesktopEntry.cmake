# Run by `cmake --install`: writes the desktop entry from its template, with the installed
# executable's full path in Exec, straight into <DESTDIR><prefix>/share/applications. Nothing is
# written into the build tree: two installs into different prefixes at once each write their own
# entry, and an install as root leaves no file of root's behind in the build tree.
# QV_DESKTOP_TEMPLATE is set before.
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

# The entry names the program where it runs (the prefix); it is written where the files are staged
# (DESTDIR before the prefix, as every other installed file), readable by every user of the menu.
set(entry "${CMAKE_INSTALL_PREFIX}/share/applications/com.tenvar.Quorvalen.desktop")
message(STATUS "Installing: $ENV{DESTDIR}${entry}")
configure_file("${QV_DESKTOP_TEMPLATE}" "$ENV{DESTDIR}${entry}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Listed in install_manifest.txt as CMake's own rules list their files: by the installed path,
# without DESTDIR.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
