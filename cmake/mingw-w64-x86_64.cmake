# Cross-builds 64-bit Windows programs on Linux with Debian's mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVANE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVANE_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${QUORVANE_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${QUORVANE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own runtime (libstdc++, libgcc and, with the posix thread model,
# winpthread) is linked in, so the .exe needs nothing but Windows' system DLLs and
# runs wherever it is copied.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# A release build carries no symbol table: the .exe is meant to be copied around.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
