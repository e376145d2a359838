# The Wayland back end over libwayland-client. The Linux binary decides at run
# time whether the desktop is a Wayland or an X11 one.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)

# The toplevel-list protocols' message tables, which a compositor can use too.
add_library(quorvane_wayland_protocols STATIC src/walk/wayland/foreign_toplevel_protocols.cpp)
target_include_directories(quorvane_wayland_protocols PUBLIC src)

add_library(quorvane_wayland STATIC
  src/walk/wayland/toplevel_handles.cpp
  src/walk/wayland/toplevel_snapshot.cpp
  src/walk/wayland/wayland_connection.cpp
  src/walk/wayland/wayland_window_system.cpp
)
target_link_libraries(quorvane_wayland PUBLIC
  quorvane_core quorvane_wayland_protocols PkgConfig::WAYLAND_CLIENT)

target_sources(quorvane PRIVATE src/walk/open_desktop_posix.cpp)
target_link_libraries(quorvane PRIVATE quorvane_wayland)
