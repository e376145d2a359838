# The GNOME Shell route of the Linux binary: a client that asks our Shell
# extension (cmake/gnome.cmake) for the windows over the session bus, through
# sd-bus. libsystemd is loaded when the route is taken (sd_bus_library.h), so
# only its headers are used here; tests that call sd-bus themselves link it.
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

add_library(quorvane_gnome STATIC
  src/walk/gnome/gnome_shell_desktop.cpp
  src/walk/gnome/sd_bus_library.cpp
  src/walk/gnome/session_bus.cpp
  src/walk/gnome/shell_window_list.cpp
  src/walk/loading/loaded_library.cpp
)
target_include_directories(quorvane_gnome PUBLIC ${LIBSYSTEMD_INCLUDE_DIRS})
target_link_libraries(quorvane_gnome PUBLIC quorvane_core quorvane_wayland ${CMAKE_DL_LIBS})
target_link_libraries(quorvane PRIVATE quorvane_gnome)
