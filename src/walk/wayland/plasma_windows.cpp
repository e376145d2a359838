#include "walk/wayland/plasma_windows.h"

#include <wayland-client-protocol.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
  bool answered = false;  // initial_state or unmapped has come
};

// Everything the listeners write to.
struct Reader : ListenerErrors {
  std::vector<std::string> uuids;            // announced, in order (17 and up)
  std::vector<std::uint32_t> numbers;        // announced, in order (below 17)
  std::vector<std::string> uuid_stacking;    // bottom first, as it arrives
  std::vector<std::uint32_t> number_stacking;  // bottom first
  std::vector<std::unique_ptr<Window>> windows;
  std::size_t answered = 0;  // windows whose initial_state or unmapped has come
};

Reader& ReaderOf(void* data) { return *static_cast<Reader*>(data); }
Window& WindowOf(void* data) { return *static_cast<Window*>(data); }

template <class Listener>
void AddListener(wl_proxy* proxy, const Listener& listener, void* data) {
  wl_proxy_add_listener(proxy, reinterpret_cast<void (**)(void)>(const_cast<Listener*>(&listener)),
                        data);
}

// ----- The list.

void IgnoreUint(void*, wl_proxy*, std::uint32_t) {}
void IgnoreArray(void*, wl_proxy*, wl_array*) {}
void IgnoreString(void*, wl_proxy*, const char*) {}
void IgnoreUintString(void*, wl_proxy*, std::uint32_t, const char*) {}
void IgnoreNothing(void*, wl_proxy*) {}

void OnWindowNumber(void* data, wl_proxy*, std::uint32_t number) {
  Reader& reader = ReaderOf(data);
  reader.Guarded([&] { reader.numbers.push_back(number); });
}
void OnWindowWithUuid(void* data, wl_proxy*, std::uint32_t, const char* uuid) {
  Reader& reader = ReaderOf(data);
  reader.Guarded([&] { reader.uuids.emplace_back(uuid ? uuid : ""); });
}
void OnNumberStacking(void* data, wl_proxy*, wl_array* numbers) {
  Reader& reader = ReaderOf(data);
  reader.Guarded([&] {
    // The array's bytes need not be aligned for uint32_t: copied out.
    std::vector<std::uint32_t> order(numbers->size / sizeof(std::uint32_t));
    if (!order.empty()) std::memcpy(order.data(), numbers->data, order.size() * sizeof order[0]);
    reader.number_stacking = std::move(order);
  });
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
// From 17 on, windows by uuid; the bare number that comes beside it for older
// clients is not read. stacking_order_changed_2 only says that the order has
// changed since.
const ListListener kUuidListListener = {IgnoreUint,   IgnoreUint,       IgnoreArray,
                                        IgnoreString, OnWindowWithUuid, IgnoreNothing};
// At 10, windows by number and nothing else.
const ListListener kNumberListListener = {IgnoreUint,   OnWindowNumber,   IgnoreArray,
                                          IgnoreString, IgnoreUintString, IgnoreNothing};
// The second binding, at 11, for its stacking order only: it names the windows
// again.
const ListListener kNumberStackingListener = {IgnoreUint,   IgnoreUint,       OnNumberStacking,
                                              IgnoreString, IgnoreUintString, IgnoreNothing};

// ----- The stacking order object (17 and up).

void OnStackedWindow(void* data, wl_proxy*, const char* uuid) {
  Reader& reader = ReaderOf(data);
  reader.Guarded([&] { reader.uuid_stacking.emplace_back(uuid ? uuid : ""); });
}
// done ends the list; the round trip that asked for it ends after it anyway.
void OnStackingDone(void*, wl_proxy*) {}

struct StackingOrderListener {
  void (*window)(void*, wl_proxy*, const char*);
  void (*done)(void*, wl_proxy*);
};
const StackingOrderListener kStackingOrderListener = {OnStackedWindow, OnStackingDone};

// ----- One window.

void OnTitle(void* data, wl_proxy*, const char* title) {
  Window& window = WindowOf(data);
  window.reader->Guarded([&] { window.facts.title = std::string(title ? title : ""); });
}
// A window is answered by its initial_state or, when it had gone before KWin
// could describe it, by unmapped alone.
void CountAnswered(Window& window) {
  if (window.answered) return;
  window.answered = true;
  ++window.reader->answered;
}
void OnUnmapped(void* data, wl_proxy*) {
  Window& window = WindowOf(data);
  window.unmapped = true;
  CountAnswered(window);
}
void OnInitialState(void* data, wl_proxy*) {
  Window& window = WindowOf(data);
  window.initial_state = true;
  CountAnswered(window);
}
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

Proxy BindList(wl_registry* registry, std::uint32_t name, std::uint32_t version,
               const ListListener& listener, Reader& reader) {
  Proxy list(static_cast<wl_proxy*>(
      wl_registry_bind(registry, name, &org_kde_plasma_window_management_interface, version)));
  if (!list) throw std::bad_alloc();
  AddListener(list.get(), listener, &reader);
  return list;
}

// The bytes a request takes on the wire: a header, a new id and, for a uuid,
// its length and its text with a terminating NUL, padded to 4 bytes.
constexpr std::size_t kRequestBytes = 8 + 4;
std::size_t StringBytes(const std::string& text) { return 4 + (text.size() + 1 + 3) / 4 * 4; }

// The most windows asked for and not yet answered. KWin answers a window with
// a dozen events, some hundred bytes, all it reads at once in one go; KWin 5.27
// (libwayland before 1.23) drops a client whose socket those answers fill. So
// the requests go out as the answers come, not all at once.
constexpr std::size_t kUnansweredMost = 64;

// Asks for each window, by uuid or by number, as the answers come.
void AskForWindows(WaylandConnection& connection, wl_proxy* list, Reader& reader, bool by_uuid) {
  // Windows named from here on appeared after the snapshot began: they are not
  // asked for.
  const std::size_t count = by_uuid ? reader.uuids.size() : reader.numbers.size();
  reader.windows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto window = std::make_unique<Window>();
    window->reader = &reader;
    window->facts.announcement = static_cast<std::uint32_t>(i + 1);
    if (i - reader.answered >= kUnansweredMost) {
      connection.DispatchUntil([&] { return i - reader.answered <= kUnansweredMost / 2; });
      reader.Rethrow();
    }
    wl_proxy* proxy = nullptr;
    if (by_uuid) {
      // MakeRoom dispatches events, which may name more windows and move the
      // uuids: the uuid is looked up after it.
      connection.MakeRoom(kRequestBytes + StringBytes(reader.uuids[i]));
      const std::string& uuid = reader.uuids[i];
      window->facts.identifier = uuid;
      proxy = wl_proxy_marshal_flags(list, plasma_management::kGetWindowByUuid,
                                     &org_kde_plasma_window_interface, wl_proxy_get_version(list),
                                     0, nullptr, uuid.c_str());
    } else {
      const std::uint32_t number = reader.numbers[i];
      window->facts.number = number;
      connection.MakeRoom(kRequestBytes + 4);
      proxy = wl_proxy_marshal_flags(list, plasma_management::kGetWindow,
                                     &org_kde_plasma_window_interface, wl_proxy_get_version(list),
                                     0, nullptr, number);
    }
    if (proxy == nullptr) throw std::bad_alloc();
    window->proxy.reset(proxy);
    AddListener(proxy, kWindowListener, window.get());
    reader.windows.push_back(std::move(window));
  }
}

}  // namespace

std::vector<AnnouncedToplevel> ReadPlasmaWindows(WaylandConnection& connection,
                                                 wl_registry* registry, std::uint32_t name,
                                                 std::uint32_t version) {
  Reader reader;
  const bool stacking_object = version >= kPlasmaStackingObjectVersion;
  Proxy list;
  Proxy stacking_order;
  if (stacking_object) {
    list = BindList(registry, name, std::min(version, kPlasmaWindowsVersion), kUuidListListener,
                    reader);
    stacking_order.reset(wl_proxy_marshal_flags(
        list.get(), plasma_management::kGetStackingOrder, &org_kde_plasma_stacking_order_interface,
        wl_proxy_get_version(list.get()), 0, nullptr));
    if (!stacking_order) throw std::bad_alloc();
    AddListener(stacking_order.get(), kStackingOrderListener, &reader);
  } else {
    list = BindList(registry, name, kPlasmaNumberedVersion, kNumberListListener, reader);
  }
  // KWin names every window when the list is bound, and from 17 on answers the
  // stacking order with one event a window, then done.
  connection.RoundTrip();
  reader.Rethrow();

  // Below 17 the stacking order comes with a second binding, one message of 4
  // bytes a window: asked for only while it fits, and where it orders anything.
  Proxy numbered_stacking;
  if (!stacking_object && !reader.numbers.empty() &&
      reader.numbers.size() <= kPlasmaNumberedStackingMost) {
    numbered_stacking = BindList(registry, name, kPlasmaWindowsLowestVersion,
                                 kNumberStackingListener, reader);
  }
  AskForWindows(connection, list.get(), reader, stacking_object);
  // Each window answers with its state up to initial_state; one that has gone
  // meanwhile answers with unmapped, alone or before initial_state.
  if (!reader.windows.empty() || numbered_stacking) {
    connection.RoundTrip();
    reader.Rethrow();
  }

  std::vector<AnnouncedToplevel> windows;
  windows.reserve(reader.windows.size());
  for (const auto& window : reader.windows) {
    if (window->initial_state && !window->unmapped) windows.push_back(window->facts);
  }
  if (stacking_object) return TopOfStackingFirst(std::move(windows), reader.uuid_stacking);
  return TopOfStackingFirst(std::move(windows), reader.number_stacking);
}

namespace {

// windows in the order bottom_first gives, top first; key(window) is the name
// bottom_first uses, nullptr for a window without one.
template <class Name, class KeyOf>
std::vector<AnnouncedToplevel> Stacked(std::vector<AnnouncedToplevel> windows,
                                       const std::vector<Name>& bottom_first, KeyOf key) {
  std::unordered_map<Name, std::size_t> first_named;
  first_named.reserve(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (const Name* name = key(windows[i])) first_named.emplace(*name, i);
  }
  std::vector<std::size_t> order;
  order.reserve(windows.size());
  std::vector<bool> placed(windows.size(), false);
  for (auto name = bottom_first.rbegin(); name != bottom_first.rend(); ++name) {
    const auto found = first_named.find(*name);
    if (found == first_named.end() || placed[found->second]) continue;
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

}  // namespace

std::vector<AnnouncedToplevel> TopOfStackingFirst(std::vector<AnnouncedToplevel> windows,
                                                  const std::vector<std::string>& bottom_first) {
  return Stacked(std::move(windows), bottom_first, [](const AnnouncedToplevel& window) {
    return window.identifier ? &*window.identifier : nullptr;
  });
}

std::vector<AnnouncedToplevel> TopOfStackingFirst(
    std::vector<AnnouncedToplevel> windows, const std::vector<std::uint32_t>& bottom_first) {
  return Stacked(std::move(windows), bottom_first, [](const AnnouncedToplevel& window) {
    return window.number ? &*window.number : nullptr;
  });
}

}  // namespace quorvane
