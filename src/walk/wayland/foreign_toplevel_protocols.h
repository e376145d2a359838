// The two protocols through which a compositor shares its list of toplevel
// windows, described for libwayland: ext_foreign_toplevel_list_v1 (the standard
// one) and zwlr_foreign_toplevel_manager_v1 (wlroots' older one). Debian's
// wayland-protocols package carries neither, so the message tables are written
// out here from the protocols' published message lists: names, opcodes and
// argument types. The same tables serve a client and a compositor.
#ifndef QUORVANE_WALK_WAYLAND_FOREIGN_TOPLEVEL_PROTOCOLS_H_
#define QUORVANE_WALK_WAYLAND_FOREIGN_TOPLEVEL_PROTOCOLS_H_

#include <wayland-util.h>

#include <cstdint>

namespace quorvane {

extern const wl_interface ext_foreign_toplevel_list_v1_interface;
extern const wl_interface ext_foreign_toplevel_handle_v1_interface;
extern const wl_interface zwlr_foreign_toplevel_manager_v1_interface;
extern const wl_interface zwlr_foreign_toplevel_handle_v1_interface;

// The versions this program speaks.
inline constexpr std::uint32_t kExtToplevelListVersion = 1;
inline constexpr std::uint32_t kWlrToplevelManagerVersion = 3;

namespace ext_list {
// requests
inline constexpr std::uint32_t kStop = 0;
inline constexpr std::uint32_t kDestroy = 1;
// events
inline constexpr std::uint32_t kToplevel = 0;  // new_id ext_foreign_toplevel_handle_v1
inline constexpr std::uint32_t kFinished = 1;
}  // namespace ext_list

namespace ext_handle {
// requests
inline constexpr std::uint32_t kDestroy = 0;
// events
inline constexpr std::uint32_t kClosed = 0;
inline constexpr std::uint32_t kDone = 1;
inline constexpr std::uint32_t kTitle = 2;       // string
inline constexpr std::uint32_t kAppId = 3;       // string
inline constexpr std::uint32_t kIdentifier = 4;  // string
}  // namespace ext_handle

namespace wlr_manager {
// requests
inline constexpr std::uint32_t kStop = 0;
// events
inline constexpr std::uint32_t kToplevel = 0;  // new_id zwlr_foreign_toplevel_handle_v1
inline constexpr std::uint32_t kFinished = 1;
}  // namespace wlr_manager

namespace wlr_handle {
// requests (kDestroy is the only one this program sends)
inline constexpr std::uint32_t kDestroy = 7;
// events
inline constexpr std::uint32_t kTitle = 0;        // string
inline constexpr std::uint32_t kAppId = 1;        // string
inline constexpr std::uint32_t kOutputEnter = 2;  // object wl_output
inline constexpr std::uint32_t kOutputLeave = 3;  // object wl_output
inline constexpr std::uint32_t kState = 4;        // array of uint32
inline constexpr std::uint32_t kDone = 5;
inline constexpr std::uint32_t kClosed = 6;
inline constexpr std::uint32_t kParent = 7;       // nullable object, since version 3
}  // namespace wlr_handle

}  // namespace quorvane

#endif  // QUORVANE_WALK_WAYLAND_FOREIGN_TOPLEVEL_PROTOCOLS_H_
