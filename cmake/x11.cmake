# The Linux/X11 binary: the core with the libxcb back end.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)

# The back end on its own, so that its tests can drive it without the binary.
add_library(quorvane_x11 STATIC
  src/walk/x11/compound_text.cpp
  src/walk/x11/x11_connection.cpp
  src/walk/x11/x11_group_stream.cpp
  src/walk/x11/x11_silence_watch.cpp
  src/walk/x11/x11_snapshot.cpp
  src/walk/x11/x11_text.cpp
  src/walk/x11/x11_window_facts.cpp
  src/walk/x11/x11_window_system.cpp
)
target_link_libraries(quorvane_x11 PUBLIC quorvane_core PkgConfig::XCB Threads::Threads)

add_executable(quorvane src/run/main_posix.cpp src/run/list_desktop.cpp)
target_link_libraries(quorvane PRIVATE quorvane_core quorvane_x11)
# Binding libstdc++'s and libgcc_s's symbols was the larger part of the dynamic
# loader's work at every start; linked in, the parts used cost nothing to load.
# (The sanitizers want the shared runtime.)
if(NOT QUORVANE_SANITIZE)
  target_link_options(quorvane PRIVATE -static-libstdc++ -static-libgcc)
endif()
