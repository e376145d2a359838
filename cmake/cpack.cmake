# Release packages, made by cpack in a build tree (scripts/package makes both):
# a Debian package of the Linux build, a zip of the Windows build.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The quorvane authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
# Lines of Debian's usual width: the package tools show them as they are.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "quorvane walks every top-level window of a desktop and all of their\n"
  "descendants, and writes one line per listed window on standard output and\n"
  "in a numbered report file (Quorvane1.txt, Quorvane2.txt, ...) in the\n"
  "current directory. Top-level lines carry the window's title and handle;\n"
  "descendant lines are indented by nesting depth. The argument visible\n"
  "limits the listing to visible descendant windows.\n"
  "\n"
  "This build lists a Wayland desktop whose compositor shares its window list\n"
  "(ext-foreign-toplevel-list or wlr-foreign-toplevel-management, or KWin's\n"
  "plasma-window-management, through the desktop entry the package installs),\n"
  "GNOME Shell's through the Shell extension window-list@quorvane the package\n"
  "installs (once enabled), and otherwise the X11 display named by DISPLAY.")
if(WIN32)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
  # The three files at the top of the zip, as in the install folder.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(QUORVANE_DEBIAN_MAINTAINER
    "The quorvane authors <maintainers@users.noreply.c-seed-05aba64f.example>"
    CACHE STRING "The Maintainer field of the Debian package")
  set(CPACK_GENERATOR DEB)
  # One package per Debian release, each with the GNOME Shell extension form
  # and the library versions of the release it is built on, named after it:
  # quorvane_0.2.0_bookworm_amd64.deb.
  set(os_id "")
  set(os_version "")
  set(codename "")
  if(EXISTS /etc/os-release)
    file(STRINGS /etc/os-release os_release REGEX "^(ID|VERSION_ID|VERSION_CODENAME)=")
    foreach(line IN LISTS os_release)
      string(REGEX REPLACE "^[A-Z_]+=\"?([^\"]*)\"?$" "\\1" value "${line}")
      if(line MATCHES "^ID=")
        set(os_id "${value}")
      elseif(line MATCHES "^VERSION_ID=")
        set(os_version "${value}")
      else()
        set(codename "${value}")
      endif()
    endforeach()
  endif()
  # Each release's package is a version of its own (0.2.0+deb12, 0.2.0+deb13),
  # so that apt takes the next release's package over this one, as after an
  # upgrade of the system, rather than calling it installed already.
  if(os_id STREQUAL "debian" AND os_version MATCHES "^[0-9]+$")
    set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}+deb${os_version}")
  endif()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE no_dpkg)
  if(codename AND NOT no_dpkg)
    set(CPACK_DEBIAN_FILE_NAME ${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_${codename}_${architecture}.deb)
  else()
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  endif()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORVANE_DEBIAN_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The binary is stripped as Debian strips it (objcopy --strip-unneeded), its
  # debug information kept in the package quorvane-dbgsym, found by build id.
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  # Loaded when the GNOME route is taken (src/walk/gnome/sd_bus_library.h), so
  # the shared-library scan does not see it; without it that route says why.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsystemd0")

  # The copyright file in Debian's machine-readable format, its license text
  # taken from LICENSE: every line indented by one space, "." for a blank one.
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
  set(QUORVANE_DEBIAN_LICENSE "")
  set(in_license_text OFF)
  foreach(line IN LISTS license_lines)
    if(line MATCHES "^Permission is hereby granted")
      set(in_license_text ON)
    endif()
    if(in_license_text)
      if(line STREQUAL "")
        set(line ".")
      endif()
      string(APPEND QUORVANE_DEBIAN_LICENSE "\n ${line}")
    endif()
  endforeach()
  configure_file(packaging/debian/copyright.in copyright @ONLY)

  # Run by cpack on the staged files before it packs them.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian/layout.cmake)
  set(CPACK_QUORVANE_DEBIAN_COPYRIGHT ${CMAKE_CURRENT_BINARY_DIR}/copyright)
endif()

include(CPack)
