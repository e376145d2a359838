#include "walk/wayland/plasma_windows.h"

#include <wayland-client-protocol.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

#include "walk/wayland/plasma_window_protocol.h"
#include "walk/wayland/wayland_connection.h"
#include "walk/wayland/wayland_proxy.h"

namespace quorvane {
namespace {

struct Reader;

struct Window {
  Reader* reader = nullptr;
  Proxy proxy;
  AnnouncedToplevel facts;
  bool initial_state = false;
  bool unmapped = false;
};

// Everything the listeners write to.
struct Reader : ListenerErrors {
  std::vector<std::string> uuids;  // announced, in order
  std::string stacking;            // the latest stacking order
  std::vector<std::unique_ptr<Window>> windows;
};

Reader& ReaderOf(void* data) { return *static_cast<Reader*>(data); }
Window& WindowOf(void* data) { return *static_cast<Window*>(data); }

// ----- The list.

void IgnoreUint(void*, wl_proxy*, std::uint32_t) {}
void IgnoreArray(void*, wl_proxy*, wl_array*) {}
void IgnoreNothing(void*, wl_proxy*) {}
void OnStackingOrder(void* data, wl_proxy*, const char* uuids) {
  Reader& reader = ReaderOf(data);
  reader.Guarded([&] { reader.stacking = uuids ? uuids : ""; });
}
void OnWindowWithUuid(void* data, wl_proxy*, std::uint32_t, const char* uuid) {
  Reader& reader = ReaderOf(data);
  reader.Guarded([&] { reader.uuids.emplace_back(uuid ? uuid : ""); });
}

// The listener tables: one function per event of the version bound, in opcode
// order.
struct ListListener {
  void (*show_desktop_changed)(void*, wl_proxy*, std::uint32_t);
  void (*window)(void*, wl_proxy*, std::uint32_t);
  void (*stacking_order_changed)(void*, wl_proxy*, wl_array*);
  void (*stacking_order_uuid_changed)(void*, wl_proxy*, const char*);
  void (*window_with_uuid)(void*, wl_proxy*, std::uint32_t, const char*);
  void (*stacking_order_changed_2)(void*, wl_proxy*);
};
// window (a bare number) comes beside window_with_uuid for older clients; the
// numbered stacking order beside the uuid one.
const ListListener kListListener = {IgnoreUint,      IgnoreUint,       IgnoreArray,
                                    OnStackingOrder, OnWindowWithUuid, IgnoreNothing};

// ----- One window.

void OnTitle(void* data, wl_proxy*, const char* title) {
  Window& window = WindowOf(data);
  window.reader->Guarded([&] { window.facts.title = std::string(title ? title : ""); });
}
void OnUnmapped(void* data, wl_proxy*) { WindowOf(data).unmapped = true; }
void OnInitialState(void* data, wl_proxy*) { WindowOf(data).initial_state = true; }
void IgnoreString(void*, wl_proxy*, const char*) {}
void IgnoreStrings(void*, wl_proxy*, const char*, const char*) {}
void IgnoreInt(void*, wl_proxy*, std::int32_t) {}
void IgnoreWindow(void*, wl_proxy*, wl_proxy*) {}
void IgnoreGeometry(void*, wl_proxy*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {}

struct WindowListener {
  void (*title_changed)(void*, wl_proxy*, const char*);
  void (*app_id_changed)(void*, wl_proxy*, const char*);
  void (*state_changed)(void*, wl_proxy*, std::uint32_t);
  void (*virtual_desktop_changed)(void*, wl_proxy*, std::int32_t);
  void (*themed_icon_name_changed)(void*, wl_proxy*, const char*);
  void (*unmapped)(void*, wl_proxy*);
  void (*initial_state)(void*, wl_proxy*);
  void (*parent_window)(void*, wl_proxy*, wl_proxy*);
  void (*geometry)(void*, wl_proxy*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t);
  void (*icon_changed)(void*, wl_proxy*);
  void (*pid_changed)(void*, wl_proxy*, std::uint32_t);
  void (*virtual_desktop_entered)(void*, wl_proxy*, const char*);
  void (*virtual_desktop_left)(void*, wl_proxy*, const char*);
  void (*application_menu)(void*, wl_proxy*, const char*, const char*);
  void (*activity_entered)(void*, wl_proxy*, const char*);
  void (*activity_left)(void*, wl_proxy*, const char*);
  void (*resource_name_changed)(void*, wl_proxy*, const char*);
  void (*client_geometry)(void*, wl_proxy*, std::int32_t, std::int32_t, std::uint32_t,
                          std::uint32_t);
};
static_assert(sizeof(WindowListener) / sizeof(void (*)()) == plasma_window::kEventCount);

// Every window counts as visible, a minimized one or one on another desktop
// too, so its state is not read; a parent is an owner, as with the other
// protocols, so neither is that.
const WindowListener kWindowListener = {
    OnTitle,         // title_changed
    IgnoreString,    // app_id_changed
    IgnoreUint,      // state_changed
    IgnoreInt,       // virtual_desktop_changed
    IgnoreString,    // themed_icon_name_changed
    OnUnmapped,      // unmapped
    OnInitialState,  // initial_state
    IgnoreWindow,    // parent_window
    IgnoreGeometry,  // geometry
    IgnoreNothing,   // icon_changed
    IgnoreUint,      // pid_changed
    IgnoreString,    // virtual_desktop_entered
    IgnoreString,    // virtual_desktop_left
    IgnoreStrings,   // application_menu
    IgnoreString,    // activity_entered
    IgnoreString,    // activity_left
    IgnoreString,    // resource_name_changed
    IgnoreGeometry,  // client_geometry
};

template <class Listener>
void AddListener(wl_proxy* proxy, const Listener& listener, void* data) {
  wl_proxy_add_listener(proxy, reinterpret_cast<void (**)(void)>(const_cast<Listener*>(&listener)),
                        data);
}

}  // namespace

std::vector<AnnouncedToplevel> ReadPlasmaWindows(WaylandConnection& connection,
                                                 wl_registry* registry, std::uint32_t name,
                                                 std::uint32_t version) {
  Reader reader;
  Proxy list(static_cast<wl_proxy*>(wl_registry_bind(registry, name,
                                                     &org_kde_plasma_window_management_interface,
                                                     std::min(version, kPlasmaWindowsVersion))));
  if (!list) throw std::bad_alloc();
  AddListener(list.get(), kListListener, &reader);
  // KWin names every window and sends its stacking order when the list is bound.
  connection.RoundTrip();
  reader.Rethrow();

  // Windows named from here on appeared after the snapshot began; they are not
  // asked for.
  reader.windows.reserve(reader.uuids.size());
  for (std::size_t i = 0; i < reader.uuids.size(); ++i) {
    auto window = std::make_unique<Window>();
    window->reader = &reader;
    window->facts.announcement = static_cast<std::uint32_t>(i + 1);
    window->facts.identifier = reader.uuids[i];
    window->proxy.reset(wl_proxy_marshal_flags(
        list.get(), plasma_management::kGetWindowByUuid, &org_kde_plasma_window_interface,
        wl_proxy_get_version(list.get()), 0, nullptr, reader.uuids[i].c_str()));
    if (!window->proxy) throw std::bad_alloc();
    AddListener(window->proxy.get(), kWindowListener, window.get());
    reader.windows.push_back(std::move(window));
  }
  // Each window answers with its state up to initial_state; one that has gone
  // meanwhile answers with unmapped first.
  if (!reader.windows.empty()) {
    connection.RoundTrip();
    reader.Rethrow();
  }

  std::vector<AnnouncedToplevel> windows;
  windows.reserve(reader.windows.size());
  for (const auto& window : reader.windows) {
    if (window->initial_state && !window->unmapped) windows.push_back(window->facts);
  }
  return TopOfStackingFirst(std::move(windows), reader.stacking);
}

std::vector<AnnouncedToplevel> TopOfStackingFirst(std::vector<AnnouncedToplevel> windows,
                                                  std::string_view stacking) {
  std::vector<std::string_view> bottom_first;
  for (std::size_t start = 0; start <= stacking.size();) {
    std::size_t end = stacking.find(';', start);
    if (end == std::string_view::npos) end = stacking.size();
    if (end > start) bottom_first.push_back(stacking.substr(start, end - start));
    start = end + 1;
  }

  // Positions first, moves after: the map holds views of the identifiers.
  std::unordered_map<std::string_view, std::size_t> first_with_uuid;
  first_with_uuid.reserve(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (windows[i].identifier) first_with_uuid.emplace(*windows[i].identifier, i);
  }
  std::vector<std::size_t> order;
  order.reserve(windows.size());
  std::vector<bool> placed(windows.size(), false);
  for (auto uuid = bottom_first.rbegin(); uuid != bottom_first.rend(); ++uuid) {
    const auto found = first_with_uuid.find(*uuid);
    if (found == first_with_uuid.end() || placed[found->second]) continue;
    placed[found->second] = true;
    order.push_back(found->second);
  }
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (!placed[i]) order.push_back(i);
  }

  std::vector<AnnouncedToplevel> ordered;
  ordered.reserve(windows.size());
  for (const std::size_t i : order) ordered.push_back(std::move(windows[i]));
  return ordered;
}

}  // namespace quorvane
