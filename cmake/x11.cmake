# The Linux/X11 binary: the core with the libxcb back end.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)

add_executable(quorvane
  src/run/main_posix.cpp
  src/walk/x11_window_system.cpp
)
target_link_libraries(quorvane PRIVATE quorvane_core PkgConfig::XCB)
