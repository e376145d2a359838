/*
 * Describes three Plasma window interfaces to libwayland as static tables. Each message row pairs
 * a signature with an array naming the interface of its object arguments, and the interface
 * definitions at the end tie the rows to a name, a version and counts. A row's position is its
 * opcode, so row order must match the opcode constants in the header and the listener structs that
 * receive the events.
 */
#include "walk/wayland/plasma_window_protocol.h"

// The core interfaces the protocol names; libwayland-client and
// libwayland-server both define them.
extern "C" {
extern const wl_interface wl_output_interface;
extern const wl_interface wl_surface_interface;
}

namespace quorvane {
namespace {

// One entry per argument; null where the argument is not an object.
const wl_interface* const kNoTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* const kWindowType[] = {&org_kde_plasma_window_interface};
// The null second entry stands for any argument that is not an object, so this array serves both
// the number in "nu" and the string in "12ns".
const wl_interface* const kWindowAndNumberTypes[] = {&org_kde_plasma_window_interface, nullptr};
const wl_interface* const kStackingOrderType[] = {&org_kde_plasma_stacking_order_interface};
const wl_interface* const kSurfaceType[] = {&wl_surface_interface};
const wl_interface* const kSurfaceRectangleTypes[] = {&wl_surface_interface, nullptr, nullptr,
                                                      nullptr, nullptr};
const wl_interface* const kOutputType[] = {&wl_output_interface};

// libwayland's tables are not const-qualified all the way down.
const wl_interface** Types(const wl_interface* const* types) {
  // Only the type changes: the arrays stay const objects, so nothing may write through the result.
  return const_cast<const wl_interface**>(types);
}

// A leading number is the version that introduced the message; '?' marks a
// nullable argument.
const wl_message kManagementRequests[] = {
    {"show_desktop", "u", Types(kNoTypes)},
    {"get_window", "nu", Types(kWindowAndNumberTypes)},
    {"get_window_by_uuid", "12ns", Types(kWindowAndNumberTypes)},
    {"get_stacking_order", "17n", Types(kStackingOrderType)},
};
// Rows go by opcode, counted from 0: window_with_uuid is the fifth, hence kWindowWithUuid = 4. A
// row inserted or moved would send later events to the wrong listener function.
const wl_message kManagementEvents[] = {
    {"show_desktop_changed", "u", Types(kNoTypes)},
    {"window", "u", Types(kNoTypes)},
    {"stacking_order_changed", "11a", Types(kNoTypes)},
    {"stacking_order_uuid_changed", "12s", Types(kNoTypes)},
    {"window_with_uuid", "13us", Types(kNoTypes)},
    {"stacking_order_changed_2", "17", Types(kNoTypes)},
};

const wl_message kWindowRequests[] = {
    {"set_state", "uu", Types(kNoTypes)},
    {"set_virtual_desktop", "u", Types(kNoTypes)},
    {"set_minimized_geometry", "ouuuu", Types(kSurfaceRectangleTypes)},
    {"unset_minimized_geometry", "o", Types(kSurfaceType)},
    {"close", "", Types(kNoTypes)},
    {"request_move", "3", Types(kNoTypes)},
    {"request_resize", "3", Types(kNoTypes)},
    {"destroy", "4", Types(kNoTypes)},
    {"get_icon", "7h", Types(kNoTypes)},
    {"request_enter_virtual_desktop", "8s", Types(kNoTypes)},
    {"request_enter_new_virtual_desktop", "8", Types(kNoTypes)},
    {"request_leave_virtual_desktop", "8s", Types(kNoTypes)},
    {"request_enter_activity", "14s", Types(kNoTypes)},
    {"request_leave_activity", "14s", Types(kNoTypes)},
    {"send_to_output", "15o", Types(kOutputType)},
};
// The order is by opcode, not by version: pid_changed carries no version yet follows icon_changed
// from 7. In "5?o" the 5 is the version, and the parent may be null. The 18 rows must agree with
// kEventCount, against which the window listener's size is checked.
const wl_message kWindowEvents[] = {
    {"title_changed", "s", Types(kNoTypes)},
    {"app_id_changed", "s", Types(kNoTypes)},
    {"state_changed", "u", Types(kNoTypes)},
    {"virtual_desktop_changed", "i", Types(kNoTypes)},
    {"themed_icon_name_changed", "s", Types(kNoTypes)},
    {"unmapped", "", Types(kNoTypes)},
    {"initial_state", "4", Types(kNoTypes)},
    {"parent_window", "5?o", Types(kWindowType)},
    {"geometry", "6iiuu", Types(kNoTypes)},
    {"icon_changed", "7", Types(kNoTypes)},
    {"pid_changed", "u", Types(kNoTypes)},
    {"virtual_desktop_entered", "8s", Types(kNoTypes)},
    {"virtual_desktop_left", "8s", Types(kNoTypes)},
    {"application_menu", "10ss", Types(kNoTypes)},
    {"activity_entered", "14s", Types(kNoTypes)},
    {"activity_left", "14s", Types(kNoTypes)},
    {"resource_name_changed", "16s", Types(kNoTypes)},
    {"client_geometry", "18iiuu", Types(kNoTypes)},
};

const wl_message kStackingOrderEvents[] = {
    {"window", "s", Types(kNoTypes)},
    {"done", "", Types(kNoTypes)},
};

// Takes the array by reference so that its length is deduced: a row added to a table is counted
// without a number to update.
template <std::size_t N>
constexpr int Count(const wl_message (&)[N]) {
  return static_cast<int>(N);
}

}  // namespace

// The header's extern declarations give these const objects external linkage; without them each
// would be local to this source.
const wl_interface org_kde_plasma_window_management_interface = {
    "org_kde_plasma_window_management", kPlasmaWindowManagementTableVersion,
    Count(kManagementRequests),         kManagementRequests,
    Count(kManagementEvents),           kManagementEvents,
};

const wl_interface org_kde_plasma_window_interface = {
    "org_kde_plasma_window", kPlasmaWindowManagementTableVersion,
    Count(kWindowRequests),  kWindowRequests,
    Count(kWindowEvents),    kWindowEvents,
};

// With no requests in the table, a client cannot ask for this object's destruction.
const wl_interface org_kde_plasma_stacking_order_interface = {
    "org_kde_plasma_stacking_order", kPlasmaStackingOrderTableVersion,
    0,                               nullptr,
    Count(kStackingOrderEvents),     kStackingOrderEvents,
};

}  // namespace quorvane
