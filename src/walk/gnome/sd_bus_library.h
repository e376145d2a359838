// sd-bus, from libsystemd loaded when the GNOME route is first taken
// (walk/loading/loaded_library.h): libsystemd and the libraries it brings
// (libgcrypt, liblzma, libzstd, liblz4, libcap) took most of the dynamic
// loader's work at every start, and only this route uses them. The
// sd_bus_* functions quorvane calls are defined in sd_bus_library.cpp, each
// passing the call on to libsystemd's.
#ifndef QUORVANE_WALK_GNOME_SD_BUS_LIBRARY_H_
#define QUORVANE_WALK_GNOME_SD_BUS_LIBRARY_H_

#include <string>

namespace quorvane {

// Loads libsystemd and looks up every sd-bus function quorvane calls, the first
// time it is called. "" when they are all there; else why sd-bus cannot be
// used. No sd_bus_* function may be called before this has returned "".
const std::string& SdBusProblem();

}  // namespace quorvane

#endif  // QUORVANE_WALK_GNOME_SD_BUS_LIBRARY_H_
