// KWin's window list, org_kde_plasma_window_management, with its window and
// stacking-order objects, described for libwayland at the version this program
// speaks. The description Debian 12 packages stops at version 16, the one of
// Debian 13 goes past 18: the message tables are written out here from the
// published protocol (names, opcodes, argument types and the version that
// brought each message), so that one build speaks the same version whatever
// the machine it is built on carries. The same tables serve a client and a
// compositor.
#ifndef QUORVANE_WALK_WAYLAND_PLASMA_WINDOW_PROTOCOL_H_
#define QUORVANE_WALK_WAYLAND_PLASMA_WINDOW_PROTOCOL_H_

#include <wayland-util.h>

#include <cstdint>

namespace quorvane {

extern const wl_interface org_kde_plasma_window_management_interface;
extern const wl_interface org_kde_plasma_window_interface;
extern const wl_interface org_kde_plasma_stacking_order_interface;

// The versions the tables describe: every message up to these is in them.
inline constexpr std::uint32_t kPlasmaWindowManagementTableVersion = 18;
inline constexpr std::uint32_t kPlasmaStackingOrderTableVersion = 17;

namespace plasma_management {
// requests
inline constexpr std::uint32_t kShowDesktop = 0;
inline constexpr std::uint32_t kGetWindow = 1;          // new_id org_kde_plasma_window, uint
inline constexpr std::uint32_t kGetWindowByUuid = 2;    // new_id org_kde_plasma_window, string; 12
inline constexpr std::uint32_t kGetStackingOrder = 3;   // new_id org_kde_plasma_stacking_order; 17
// events
inline constexpr std::uint32_t kShowDesktopChanged = 0;      // uint
inline constexpr std::uint32_t kWindow = 1;                  // uint
inline constexpr std::uint32_t kStackingOrderChanged = 2;    // array of uint32; 11 to 16
inline constexpr std::uint32_t kStackingOrderUuidChanged = 3;  // string; 12 to 16
inline constexpr std::uint32_t kWindowWithUuid = 4;          // uint, string; 13
inline constexpr std::uint32_t kStackingOrderChanged2 = 5;   // 17
}  // namespace plasma_management

namespace plasma_window {
// requests (kDestroy is the only one this program sends)
inline constexpr std::uint32_t kDestroy = 7;  // 4
// events
inline constexpr std::uint32_t kTitleChanged = 0;     // string
inline constexpr std::uint32_t kUnmapped = 5;
inline constexpr std::uint32_t kInitialState = 6;     // 4
inline constexpr std::uint32_t kEventCount = 18;      // at version 18
}  // namespace plasma_window

namespace plasma_stacking_order {
// events; the compositor destroys the object after done
inline constexpr std::uint32_t kWindow = 0;  // string: a uuid
inline constexpr std::uint32_t kDone = 1;
}  // namespace plasma_stacking_order

}  // namespace quorvane

#endif  // QUORVANE_WALK_WAYLAND_PLASMA_WINDOW_PROTOCOL_H_
