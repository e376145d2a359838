# The GNOME Shell extension window-list@quorvane, which hands GNOME Shell's
# windows to the installed quorvane (src/walk/gnome/ asks it): made in the build
# tree, installed with the binary's installed path written in.
#
# The form and the Shell versions named come from the GNOME Shell of the
# release this is built for (quorvane_find_shell_major says from where). gnome-shell
# itself is not needed.
include(${CMAKE_CURRENT_LIST_DIR}/gnome_shell_release.cmake)
set(QUORVANE_GNOME_SHELL_VERSION "" CACHE STRING
    "Major version of the GNOME Shell the extension is for (empty: this release's)")
quorvane_find_shell_major(shell_major shell_found_by)
quorvane_extension_form("${shell_major}" QUORVANE_EXTENSION_FORM)
if(shell_major)
  message(STATUS "GNOME Shell extension: ${QUORVANE_EXTENSION_FORM} form, for GNOME Shell "
                 "${shell_major} (${shell_found_by})")
else()
  message(STATUS "GNOME Shell extension: ${QUORVANE_EXTENSION_FORM} form (no GNOME Shell "
                 "known for this release; set QUORVANE_GNOME_SHELL_VERSION to choose)")
endif()

# Both forms are made in the build tree, so that the tests load each; the chosen
# one is installed. The listing code is the one file windowList.js, to which the
# module form adds its export.
set(shell_source ${PROJECT_SOURCE_DIR}/gnome-shell)
set(QUORVANE_EXTENSION_BUILD_DIR ${PROJECT_BINARY_DIR}/gnome-shell)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${shell_source}/windowList.js ${shell_source}/extension-imports.js
  ${shell_source}/extension-module.js ${shell_source}/metadata.json.in)
file(READ ${shell_source}/windowList.js window_list)
foreach(form IN ITEMS imports module)
  set(dir ${QUORVANE_EXTENSION_BUILD_DIR}/${form})
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${shell_source}/extension-${form}.js ${dir}/extension.js ONLY_IF_DIFFERENT)
  set(text "${window_list}")
  if(form STREQUAL "module")
    string(APPEND text "\nexport {WindowListService};\n")
  endif()
  file(CONFIGURE OUTPUT ${dir}/windowList.js CONTENT "${text}" @ONLY)
  # The Shell versions each form loads in; the module form's list reaches past
  # the build machine's Shell, which 45 and later check strictly.
  quorvane_extension_shell_versions(${form} "${shell_major}" QUORVANE_SHELL_VERSIONS)
  # The binary's path stays a placeholder until install, where the prefix is
  # known; the tests fill it in themselves.
  set(QUORVANE_INSTALLED_BINARY "@QUORVANE_INSTALLED_BINARY@")
  configure_file(${shell_source}/metadata.json.in ${dir}/metadata.json.in @ONLY)
endforeach()

# Installed with the path of the installed quorvane written in, as the system
# will see it: the prefix given at install time, without DESTDIR; as a JSON
# string, whatever characters the prefix holds.
set(extension_dir ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions/window-list@quorvane)
set(form_dir ${QUORVANE_EXTENSION_BUILD_DIR}/${QUORVANE_EXTENSION_FORM})
install(FILES ${form_dir}/extension.js ${form_dir}/windowList.js DESTINATION ${extension_dir})
string(CONFIGURE [[
  cmake_path(APPEND CMAKE_INSTALL_PREFIX "@CMAKE_INSTALL_BINDIR@" quorvane
             OUTPUT_VARIABLE QUORVANE_INSTALLED_BINARY)
  string(REPLACE "\\" "\\\\" QUORVANE_INSTALLED_BINARY "${QUORVANE_INSTALLED_BINARY}")
  string(REPLACE "\"" "\\\"" QUORVANE_INSTALLED_BINARY "${QUORVANE_INSTALLED_BINARY}")
  set(metadata "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@extension_dir@/metadata.json")
  message(STATUS "Installing: ${metadata}")
  configure_file("@form_dir@/metadata.json.in" "${metadata}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${metadata}")
]] quorvane_extension_metadata @ONLY)
install(CODE "${quorvane_extension_metadata}")
