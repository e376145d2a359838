# The GNOME Shell route of the Linux binary: a client that asks our Shell
# extension (cmake/gnome.cmake) for the windows over the session bus, through
# sd-bus.
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

add_library(quorvane_gnome STATIC
  src/walk/gnome/gnome_shell_desktop.cpp
  src/walk/gnome/session_bus.cpp
  src/walk/gnome/shell_window_list.cpp
)
target_link_libraries(quorvane_gnome PUBLIC quorvane_core quorvane_wayland PkgConfig::LIBSYSTEMD)
target_link_libraries(quorvane PRIVATE quorvane_gnome)
