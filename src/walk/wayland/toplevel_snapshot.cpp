/*
 * Takes one snapshot of a compositor's windows over an open connection. A first round trip fills a
 * Reader with the globals on offer; ReadToplevelSnapshot then picks one list and binds it, and a
 * second round trip runs the listeners, which add a Toplevel for each announced window and fill it
 * in. KWin's list goes to ReadPlasmaWindows instead. The listeners run only while the connection
 * dispatches and write through raw pointers, so the Reader has to live through both trips. The
 * facts to be listed are copied out of it at the end.
 */
#include "walk/wayland/toplevel_snapshot.h"

#include <wayland-client-protocol.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "walk/wayland/foreign_toplevel_protocols.h"
#include "walk/wayland/plasma_windows.h"
#include "walk/wayland/wayland_connection.h"
#include "walk/wayland/wayland_proxy.h"

namespace quorvane {
namespace {

struct Reader;

// The object a handle's listener gets as its data. Title, identifier and state events write the
// pending fields and done publishes them together, so a half-updated window is not listed. It sits
// behind a unique_ptr because libwayland keeps its address while the vector grows.
struct Toplevel {
  Reader* reader = nullptr;
  Proxy proxy;
  AnnouncedToplevel facts;  // as of the latest done
  std::optional<std::string> pending_title;
  std::optional<std::string> pending_identifier;
  bool pending_activated = false;
  bool activated = false;  // as of the latest done (the wlr list only)
  bool done = false;
  bool closed = false;
};

// name is the number that bind takes, not the interface's name.
struct Global {
  std::uint32_t name = 0;
  std::uint32_t version = 0;
};

// Everything the listeners write to.
struct Reader : ListenerErrors {
  std::optional<Global> ext_list;
  std::optional<Global> wlr_manager;
  std::optional<Global> plasma_windows;
  CompositorFamily family = CompositorFamily::kOther;
  std::vector<std::unique_ptr<Toplevel>> toplevels;
};

Toplevel& ToplevelOf(void* data) { return *static_cast<Toplevel*>(data); }

// ----- Events shared by both handle interfaces.

void OnTitle(void* data, wl_proxy*, const char* title) {
  Toplevel& toplevel = ToplevelOf(data);
  // A null title is stored as an empty string; nullopt is left for a window whose title event has
  // not come.
  toplevel.reader->Guarded([&] { toplevel.pending_title = std::string(title ? title : ""); });
}
void OnDone(void* data, wl_proxy*) {
  Toplevel& toplevel = ToplevelOf(data);
  toplevel.done = true;
  toplevel.activated = toplevel.pending_activated;
  toplevel.reader->Guarded([&] {
    // Copied, not moved: a later done that follows only a state event must still find the last
    // title. Title "A", done, state, done leaves "A".
    toplevel.facts.title = toplevel.pending_title;
    toplevel.facts.identifier = toplevel.pending_identifier;
  });
}
// Only marked: the entry stays in the vector, so the next announcement number, its size plus one,
// does not repeat an earlier one.
void OnClosed(void* data, wl_proxy*) { ToplevelOf(data).closed = true; }
// Events of no interest still need a function: libwayland aborts when an event arrives for a null
// entry.
void IgnoreString(void*, wl_proxy*, const char*) {}
void IgnoreObject(void*, wl_proxy*, wl_proxy*) {}

// The wlr list's states: an array of 32-bit values, 2 for the window that has
// the focus.
constexpr std::uint32_t kWlrActivated = 2;
void OnWlrState(void* data, wl_proxy*, wl_array* states) {
  Toplevel& toplevel = ToplevelOf(data);
  bool activated = false;
  const auto* bytes = static_cast<const char*>(states->data);
  // Whole values only: 8 bytes holding 0 and 2 are read at 0 and 4 and give activated; of 6 bytes
  // the last two are skipped.
  for (std::size_t at = 0; at + sizeof(std::uint32_t) <= states->size; at += 4) {
    // The array's bytes need not be aligned for uint32_t: copied out.
    std::uint32_t state = 0;
    std::memcpy(&state, bytes + at, sizeof state);
    if (state == kWlrActivated) activated = true;
  }
  // Each state event carries the full set, so one without 2 clears the mark.
  toplevel.pending_activated = activated;
}

void OnIdentifier(void* data, wl_proxy*, const char* identifier) {
  Toplevel& toplevel = ToplevelOf(data);
  toplevel.reader->Guarded(
      [&] { toplevel.pending_identifier = std::string(identifier ? identifier : ""); });
}

// The listener tables: one function per event, in opcode order.
struct ExtHandleListener {
  void (*closed)(void*, wl_proxy*);
  void (*done)(void*, wl_proxy*);
  void (*title)(void*, wl_proxy*, const char*);
  void (*app_id)(void*, wl_proxy*, const char*);
  void (*identifier)(void*, wl_proxy*, const char*);
};
const ExtHandleListener kExtHandleListener = {OnClosed, OnDone, OnTitle, IgnoreString,
                                              OnIdentifier};

struct WlrHandleListener {
  void (*title)(void*, wl_proxy*, const char*);
  void (*app_id)(void*, wl_proxy*, const char*);
  void (*output_enter)(void*, wl_proxy*, wl_proxy*);
  void (*output_leave)(void*, wl_proxy*, wl_proxy*);
  void (*state)(void*, wl_proxy*, wl_array*);
  void (*done)(void*, wl_proxy*);
  void (*closed)(void*, wl_proxy*);
  void (*parent)(void*, wl_proxy*, wl_proxy*);
};
// A parent is an owner, like a Win32 dialog's: it does not nest the window.
const WlrHandleListener kWlrHandleListener = {OnTitle,      IgnoreString, IgnoreObject,
                                              IgnoreObject, OnWlrState,   OnDone,
                                              OnClosed,     IgnoreObject};

// ----- The list objects: both announce toplevels the same way.

void OnToplevel(void* data, wl_proxy*, wl_proxy* handle) {
  Reader& reader = *static_cast<Reader*>(data);
  // Owned before Guarded runs: after an earlier error Guarded skips the action, and the new handle
  // is then destroyed on return instead of leaking.
  Proxy owned(handle);
  reader.Guarded([&] {
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->reader = &reader;
    toplevel->facts.announcement = static_cast<std::uint32_t>(reader.toplevels.size() + 1);
    // Both list objects land here, so the handle's own class picks the table. The wrong one would
    // mix up the events: opcode 0 is closed for ext but title for wlr.
    const bool ext = std::strcmp(wl_proxy_get_class(handle),
                                 ext_foreign_toplevel_handle_v1_interface.name) == 0;
    const void* listener = ext ? static_cast<const void*>(&kExtHandleListener)
                               : static_cast<const void*>(&kWlrHandleListener);
    wl_proxy_add_listener(handle, reinterpret_cast<void (**)(void)>(const_cast<void*>(listener)),
                          toplevel.get());
    toplevel->proxy = std::move(owned);
    reader.toplevels.push_back(std::move(toplevel));
  });
}
void OnFinished(void*, wl_proxy*) {}

struct ListListener {
  void (*toplevel)(void*, wl_proxy*, wl_proxy*);
  void (*finished)(void*, wl_proxy*);
};
const ListListener kListListener = {OnToplevel, OnFinished};

// ----- The registry.

void OnGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  Reader& reader = *static_cast<Reader*>(data);
  if (std::strcmp(interface, ext_foreign_toplevel_list_v1_interface.name) == 0) {
    reader.ext_list = Global{name, version};
  } else if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
    reader.wlr_manager = Global{name, version};
  } else if (std::strcmp(interface, kPlasmaWindowsInterface) == 0) {
    reader.plasma_windows = Global{name, version};
    reader.family = CompositorFamily::kKWin;
  } else if (std::strncmp(interface, "org_kde_plasma_", 15) == 0) {
    // Not org_kde_kwin_*: wlroots compositors offer KDE's server-side
    // decoration and idle protocols too.
    reader.family = CompositorFamily::kKWin;
  } else if (std::strcmp(interface, "gtk_shell1") == 0) {
    reader.family = CompositorFamily::kMutter;
  }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

}  // namespace

ToplevelSnapshot ReadToplevelSnapshot(WaylandConnection& connection) {
  Reader reader;
  Proxy registry(reinterpret_cast<wl_proxy*>(wl_display_get_registry(connection.get())));
  if (!registry) throw std::bad_alloc();
  wl_registry_add_listener(reinterpret_cast<wl_registry*>(registry.get()), &kRegistryListener,
                           &reader);
  // The globals have arrived when this returns. An OversizedMessage here goes to the caller, as
  // there is no list yet to cut short.
  connection.RoundTrip();
  reader.Rethrow();

  ToplevelSnapshot snapshot;
  snapshot.family = reader.family;
  const wl_interface* interface = nullptr;
  Global global;
  std::uint32_t version = 0;
  // The ext list wins when both are offered: its handles have an identifier event, which the wlr
  // table lacks, but the active window is then unknown.
  if (reader.ext_list) {
    snapshot.protocol = ToplevelProtocol::kExtList;
    interface = &ext_foreign_toplevel_list_v1_interface;
    global = *reader.ext_list;
    version = kExtToplevelListVersion;
  } else if (reader.wlr_manager) {
    snapshot.protocol = ToplevelProtocol::kWlrManager;
    interface = &zwlr_foreign_toplevel_manager_v1_interface;
    global = *reader.wlr_manager;
    version = kWlrToplevelManagerVersion;
  } else if (reader.plasma_windows) {
    snapshot.plasma_windows_version = reader.plasma_windows->version;
    // protocol is still kNone here but the version is set, which tells a list too old to read from
    // one not offered.
    if (reader.plasma_windows->version < kPlasmaWindowsLowestVersion) return snapshot;
    snapshot.protocol = ToplevelProtocol::kPlasmaWindows;
    snapshot.toplevels = ReadPlasmaWindows(
        connection, reinterpret_cast<wl_registry*>(registry.get()), reader.plasma_windows->name,
        reader.plasma_windows->version);
    return snapshot;
  } else {
    return snapshot;
  }
  // A bind above the offered version is a protocol error, and one above ours could bring events
  // the tables have no entry for. An offer of 1 against 3 on our side would bind 1.
  Proxy list(static_cast<wl_proxy*>(
      wl_registry_bind(reinterpret_cast<wl_registry*>(registry.get()), global.name, interface,
                       std::min(version, global.version))));
  if (!list) throw std::bad_alloc();
  // Attached before the round trip dispatches anything, so no announcement is missed.
  wl_proxy_add_listener(list.get(),
                        reinterpret_cast<void (**)(void)>(const_cast<ListListener*>(&kListListener)),
                        &reader);
  // Every toplevel is announced with its initial state and done before the
  // compositor answers the round trip. A message too long to read ends the
  // connection there; the toplevels read before it are listed all the same.
  try {
    connection.RoundTrip();
  } catch (const OversizedMessage& error) {
    snapshot.cut_short = error.what();
  }
  reader.Rethrow();

  std::vector<const Toplevel*> listed;
  listed.reserve(reader.toplevels.size());
  for (const auto& toplevel : reader.toplevels) {
    // A window whose announcement was cut off has no done and drops out, as does one closed within
    // the round trip.
    if (toplevel->done && !toplevel->closed) listed.push_back(toplevel.get());
  }
  // The wlr list's active window first, as the top of a stacking order would
  // be; the ext list says nothing of it.
  if (snapshot.protocol == ToplevelProtocol::kWlrManager) {
    // Stable, so the others keep their order: A, B, C with B active become B, A, C.
    std::stable_partition(listed.begin(), listed.end(),
                          [](const Toplevel* toplevel) { return toplevel->activated; });
  }
  snapshot.toplevels.reserve(listed.size());
  for (const Toplevel* toplevel : listed) snapshot.toplevels.push_back(toplevel->facts);
  return snapshot;
}

}  // namespace quorvane
