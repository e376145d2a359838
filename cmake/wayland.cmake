# The Wayland back end over libwayland-client. The Linux binary decides at run
# time whether the desktop is a Wayland or an X11 one.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
# The message tables of the toplevel-list protocols and of KWin's window list,
# written out at the versions this program speaks; a compositor can use them too.
add_library(quorvane_wayland_protocols STATIC
  src/walk/wayland/foreign_toplevel_protocols.cpp
  src/walk/wayland/plasma_window_protocol.cpp
)
target_include_directories(quorvane_wayland_protocols PUBLIC src)

# The code wayland-scanner generates from a protocol description: the header
# of one side (client or server) and the message tables, in dir, as
# NAME-SIDE-protocol.h and NAME-protocol.c for NAME.xml.
function(quorvane_wayland_code xml side dir)
  get_filename_component(name ${xml} NAME_WE)
  add_custom_command(
    OUTPUT ${dir}/${name}-${side}-protocol.h ${dir}/${name}-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${WAYLAND_SCANNER} ${side}-header ${xml} ${dir}/${name}-${side}-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${dir}/${name}-protocol.c
    DEPENDS ${xml}
    VERBATIM)
endfunction()
# The generated tables are C, which C++ would give internal linkage.
enable_language(C)

add_library(quorvane_wayland STATIC
  src/walk/wayland/kwin_shortfall.cpp
  src/walk/wayland/message_relay.cpp
  src/walk/wayland/plasma_windows.cpp
  src/walk/wayland/toplevel_handles.cpp
  src/walk/wayland/toplevel_snapshot.cpp
  src/walk/wayland/toplevel_title.cpp
  src/walk/wayland/wayland_connection.cpp
  src/walk/wayland/wayland_window_system.cpp
)
target_link_libraries(quorvane_wayland PUBLIC
  quorvane_core quorvane_wayland_protocols
  PkgConfig::WAYLAND_CLIENT)

target_sources(quorvane PRIVATE src/walk/open_desktop_posix.cpp)
target_link_libraries(quorvane PRIVATE quorvane_wayland)
