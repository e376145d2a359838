# The Windows binary: the core with the user32 back end, and the tools that the
# end-to-end tests (built and run on Linux, under Wine) drive.
add_executable(quorvane
  src/run/main_win32.cpp
  src/run/list_desktop.cpp
  src/walk/win32/win32_window_system.cpp
)
target_link_libraries(quorvane PRIVATE quorvane_core user32)

add_executable(win32_tree tests/tools/win32_tree.cpp)
target_link_libraries(win32_tree PRIVATE user32)

# Runs a program on a console of its own and reports what the console shows.
add_executable(win32_console tests/tools/win32_console.cpp)

# Prints a program's version resource and manifest.
add_executable(win32_version tests/tools/win32_version.cpp)
target_link_libraries(win32_version PRIVATE version)

if(MINGW)
  # MSVC starts at wmain by itself; mingw needs to be told.
  target_link_options(win32_console PRIVATE -municode)
  target_link_options(win32_version PRIVATE -municode)
endif()

# Runs a program with its standard output on a full PIPE_NOWAIT pipe read late.
add_executable(win32_pipe tests/tools/win32_pipe.cpp)
if(MINGW)
  target_link_options(win32_pipe PRIVATE -municode)
endif()

# windows.h would otherwise define min and max as macros (MSVC does), which
# breaks std::min and std::max.
target_compile_definitions(quorvane_core PRIVATE NOMINMAX)
target_compile_definitions(quorvane PRIVATE NOMINMAX)
target_compile_definitions(win32_tree PRIVATE NOMINMAX)
target_compile_definitions(win32_console PRIVATE NOMINMAX)
target_compile_definitions(win32_pipe PRIVATE NOMINMAX)
target_compile_definitions(win32_version PRIVATE NOMINMAX)
