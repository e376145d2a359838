# What `cmake --install` puts where, and what goes into the binary for a release:
# the manual page on Linux, the version resource and the manifest on Windows.
include(GNUInstallDirs)

# As in LICENSE.
set(QUORVANE_COPYRIGHT "2026 The quorvane authors")

if(WIN32)
  enable_language(RC)
  configure_file(src/run/quorvane.rc.in quorvane.rc @ONLY)
  configure_file(src/run/quorvane.manifest.in quorvane.manifest @ONLY)
  target_sources(quorvane PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/quorvane.rc)
  if(MSVC)
    # The MSVC linker writes a manifest of its own and merges this one into it;
    # a second one in the resource script would clash with it.
    target_sources(quorvane PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/quorvane.manifest)
  else()
    set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/quorvane.rc
      APPEND PROPERTY COMPILE_DEFINITIONS QUORVANE_EMBED_MANIFEST)
  endif()
  # A Windows program lives in a folder of its own, its papers beside it.
  install(TARGETS quorvane RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
else()
  configure_file(doc/quorvane.1.in quorvane.1 @ONLY)
  install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quorvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  include(cmake/kde.cmake)
  include(cmake/gnome.cmake)
endif()
