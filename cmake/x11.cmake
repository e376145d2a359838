# The Linux/X11 binary: the core with the libxcb back end.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# libXau finds the display's authorization and libXdmcp seals XDM-AUTHORIZATION-1
# answers for the socket quorvane opens itself; libxcb uses both too.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xau xdmcp)

# The back end on its own, so that its tests can drive it without the binary.
add_library(quorvane_x11 STATIC
  src/walk/x11/compound_text.cpp
  src/walk/x11/x11_authorization.cpp
  src/walk/x11/x11_connection.cpp
  src/walk/x11/x11_display_name.cpp
  src/walk/x11/x11_display_socket.cpp
  src/walk/x11/x11_group_stream.cpp
  src/walk/x11/x11_snapshot.cpp
  src/walk/x11/x11_text.cpp
  src/walk/x11/x11_watchdog.cpp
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

# libxcb and the two libraries it loads (libXau, libXdmcp, which brings libbsd
# and libmd) are linked in from the archives their -dev packages ship: loading
# and relocating those five was half of the instructions of a run on an empty
# display. The archives come before the shared libxcb on the link line, and
# --as-needed drops the shared one, which nothing then needs.
find_library(QUORVANE_XCB_ARCHIVE libxcb.a)
find_library(QUORVANE_XAU_ARCHIVE libXau.a)
find_library(QUORVANE_XDMCP_ARCHIVE libXdmcp.a)
if(NOT QUORVANE_SANITIZE AND QUORVANE_XCB_ARCHIVE AND QUORVANE_XAU_ARCHIVE
   AND QUORVANE_XDMCP_ARCHIVE)
  target_link_libraries(quorvane PRIVATE
    ${QUORVANE_XCB_ARCHIVE} ${QUORVANE_XAU_ARCHIVE} ${QUORVANE_XDMCP_ARCHIVE})
  target_link_options(quorvane PRIVATE -Wl,--as-needed)
  set(QUORVANE_STATIC_XCB ON)
else()
  set(QUORVANE_STATIC_XCB OFF)
endif()
