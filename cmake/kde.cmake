# The desktop entry that KWin (KDE Plasma on Wayland) asks for before it shares
# its window list, org_kde_plasma_window_management, with a program: its Exec
# must name the program's executable, so it is written when the install runs,
# for the prefix of that install. NoDisplay keeps it out of the menus.
string(CONFIGURE [[
  cmake_path(APPEND CMAKE_INSTALL_PREFIX "@CMAKE_INSTALL_BINDIR@" quorvane
             OUTPUT_VARIABLE QUORVANE_EXEC)
  # Exec is split like a command line: a path with anything but plain path
  # characters (a space, a quote) is quoted, with ", `, $ and \ escaped inside.
  if(NOT QUORVANE_EXEC MATCHES "^[A-Za-z0-9_./+-]+$")
    string(REPLACE "\\" "\\\\" QUORVANE_EXEC "${QUORVANE_EXEC}")
    string(REPLACE "\"" "\\\"" QUORVANE_EXEC "${QUORVANE_EXEC}")
    string(REPLACE "`" "\\`" QUORVANE_EXEC "${QUORVANE_EXEC}")
    string(REPLACE "$" "\\$" QUORVANE_EXEC "${QUORVANE_EXEC}")
    set(QUORVANE_EXEC "\"${QUORVANE_EXEC}\"")
  endif()
  # Then as any string value of an entry: a backslash is written twice, and %
  # would start a field code.
  string(REPLACE "\\" "\\\\" QUORVANE_EXEC "${QUORVANE_EXEC}")
  string(REPLACE "%" "%%" QUORVANE_EXEC "${QUORVANE_EXEC}")
  # A directory of its own for each install: two may run from one build at once.
  string(RANDOM LENGTH 16 tag)
  set(entry_dir "@PROJECT_BINARY_DIR@/desktop-entry-${tag}")
  configure_file("@PROJECT_SOURCE_DIR@/packaging/quorvane.desktop.in"
                 "${entry_dir}/quorvane.desktop" @ONLY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATADIR@/applications"
       TYPE FILE FILES "${entry_dir}/quorvane.desktop")
  file(REMOVE_RECURSE "${entry_dir}")
]] quorvane_desktop_entry @ONLY)
install(CODE "${quorvane_desktop_entry}")
