# Run by `cmake --install`: writes the desktop entry from its template, with the installed
# executable's full path in Exec, straight into <DESTDIR><data>/applications, and installs its icon
# into <data>/icons/hicolor/scalable/apps: <data> is <prefix>/share, or for a prefix in the home the
# user's own data folder (~/.local/share), the only one whose entries a desktop's menu shows for a
# user (qv_desktop_data_folder, cmake/InstallPlaces.cmake). Nothing is written into the build tree:
# two installs into different prefixes at once each write their own entry, and an install as root
# leaves no file of root's behind in the build tree. QV_DESKTOP_TEMPLATE and QV_DESKTOP_ICON are
# set before, and the helpers of cmake/InstallPlaces.cmake included.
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
# (DESTDIR before the data folder, as every other installed file), readable by every user of the menu.
qv_desktop_data_folder(data)
set(entry "${data}/applications/com.tenvar.Quorvalen.desktop")
qv_note_new_folders("${data}/applications")
message(STATUS "Installing: $ENV{DESTDIR}${entry}")
configure_file("${QV_DESKTOP_TEMPLATE}" "$ENV{DESTDIR}${entry}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Listed in install_manifest.txt as CMake's own rules list their files: by the installed path,
# without DESTDIR.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")

qv_install_noted("${data}/icons/hicolor/scalable/apps" FILE "${QV_DESKTOP_ICON}")
