# x11_tree builds a window tree from a plain-text description (see the top of
# its source): the X11 tests' trees and the sample desktop of scripts/run.
add_executable(x11_tree ${PROJECT_SOURCE_DIR}/tests/tools/x11_tree.cpp)
target_link_libraries(x11_tree PRIVATE PkgConfig::XCB)
