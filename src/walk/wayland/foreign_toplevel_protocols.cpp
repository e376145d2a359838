/*
 * Builds the static tables from which libwayland encodes and decodes the messages of both toplevel
 * protocols. Each interface at the end points to a request table and an event table, and each
 * message to the interfaces of its object arguments. A message's position in its table is its
 * opcode, so the order must agree with the constants in the header; moving an entry would make one
 * message be read as another.
 */
#include "walk/wayland/foreign_toplevel_protocols.h"

// The core interfaces the wlr protocol names; libwayland-client and
// libwayland-server both define them.
extern "C" {
// Only their addresses are taken here, so the declarations are enough; C linkage makes the names
// match the library's symbols.
extern const wl_interface wl_output_interface;
extern const wl_interface wl_seat_interface;
extern const wl_interface wl_surface_interface;
}

namespace quorvane {
namespace {

// One entry per argument; null where the argument is not an object.
const wl_interface* const kNoTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
// The handle interface is defined further down; the header's extern declaration lets its address
// be used already.
const wl_interface* const kExtHandleType[] = {&ext_foreign_toplevel_handle_v1_interface};
const wl_interface* const kWlrHandleType[] = {&zwlr_foreign_toplevel_handle_v1_interface};
const wl_interface* const kOutputType[] = {&wl_output_interface};
const wl_interface* const kSeatType[] = {&wl_seat_interface};
// Matches the signature "oiiii": the surface object first, then four integers without an
// interface.
const wl_interface* const kRectangleTypes[] = {&wl_surface_interface, nullptr, nullptr,
                                               nullptr, nullptr};

// libwayland's tables are not const-qualified all the way down.
const wl_interface** Types(const wl_interface* const* types) {
  // Casting is sound as long as the tables are only read, since the arrays themselves are const.
  return const_cast<const wl_interface**>(types);
}

const wl_message kExtListRequests[] = {
    {"stop", "", Types(kNoTypes)},
    {"destroy", "", Types(kNoTypes)},
};
// The "n" argument is a new object, and its type entry tells libwayland which interface, and so
// which event table, that object gets.
const wl_message kExtListEvents[] = {
    {"toplevel", "n", Types(kExtHandleType)},
    {"finished", "", Types(kNoTypes)},
};

const wl_message kExtHandleRequests[] = {
    {"destroy", "", Types(kNoTypes)},
};
// The title is opcode 2 here but 0 in the wlr handle's events, so the two protocols' constants
// cannot be exchanged.
const wl_message kExtHandleEvents[] = {
    {"closed", "", Types(kNoTypes)},
    {"done", "", Types(kNoTypes)},
    {"title", "s", Types(kNoTypes)},
    {"app_id", "s", Types(kNoTypes)},
    {"identifier", "s", Types(kNoTypes)},
};

const wl_message kWlrManagerRequests[] = {
    {"stop", "", Types(kNoTypes)},
};
const wl_message kWlrManagerEvents[] = {
    {"toplevel", "n", Types(kWlrHandleType)},
    {"finished", "", Types(kNoTypes)},
};

// A leading digit is the version that introduced the message; '?' marks a
// nullable argument.
const wl_message kWlrHandleRequests[] = {
    {"set_maximized", "", Types(kNoTypes)},
    {"unset_maximized", "", Types(kNoTypes)},
    {"set_minimized", "", Types(kNoTypes)},
    {"unset_minimized", "", Types(kNoTypes)},
    {"activate", "o", Types(kSeatType)},
    {"close", "", Types(kNoTypes)},
    {"set_rectangle", "oiiii", Types(kRectangleTypes)},
    {"destroy", "", Types(kNoTypes)},
    {"set_fullscreen", "2?o", Types(kOutputType)},
    {"unset_fullscreen", "2", Types(kNoTypes)},
};
// Type entries count arguments, not signature characters: "3?o" is a single argument and needs one
// entry.
const wl_message kWlrHandleEvents[] = {
    {"title", "s", Types(kNoTypes)},
    {"app_id", "s", Types(kNoTypes)},
    {"output_enter", "o", Types(kOutputType)},
    {"output_leave", "o", Types(kOutputType)},
    {"state", "a", Types(kNoTypes)},
    {"done", "", Types(kNoTypes)},
    {"closed", "", Types(kNoTypes)},
    {"parent", "3?o", Types(kWlrHandleType)},
};

// Takes the length from the array type, so the counts in the interfaces below follow when a table
// grows.
template <std::size_t N>
constexpr int Count(const wl_message (&)[N]) {
  return static_cast<int>(N);
}

}  // namespace

// The number after the name is the interface version, the same as kExtToplevelListVersion.
const wl_interface ext_foreign_toplevel_list_v1_interface = {
    "ext_foreign_toplevel_list_v1", 1,
    Count(kExtListRequests),        kExtListRequests,
    Count(kExtListEvents),          kExtListEvents,
};

const wl_interface ext_foreign_toplevel_handle_v1_interface = {
    "ext_foreign_toplevel_handle_v1", 1,
    Count(kExtHandleRequests),        kExtHandleRequests,
    Count(kExtHandleEvents),          kExtHandleEvents,
};

const wl_interface zwlr_foreign_toplevel_manager_v1_interface = {
    "zwlr_foreign_toplevel_manager_v1", 3,
    Count(kWlrManagerRequests),         kWlrManagerRequests,
    Count(kWlrManagerEvents),           kWlrManagerEvents,
};

// Version 3 is needed for the parent event, the last in the event table.
const wl_interface zwlr_foreign_toplevel_handle_v1_interface = {
    "zwlr_foreign_toplevel_handle_v1", 3,
    Count(kWlrHandleRequests),         kWlrHandleRequests,
    Count(kWlrHandleEvents),           kWlrHandleEvents,
};

}  // namespace quorvane
