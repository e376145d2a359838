// toplevel_compositor: a Wayland compositor with no screen that shares a
// scripted list of toplevels through ext_foreign_toplevel_list_v1, for the
// tests: real protocol on a real socket, with toplevels that no real
// compositor can be made to show on demand (invalid UTF-8, a thousand of them,
// one closed before its done, a title over 4 KiB) and failures on cue.
//
//   toplevel_compositor [--globals=ext|wlr|both|none] [--offer=NAME:VERSION]... EVENT...
//
// It listens on the socket WAYLAND_DISPLAY names in XDG_RUNTIME_DIR, prints
// "ready", and serves until its standard input closes. --globals says which
// toplevel lists it offers (default ext; wlr is zwlr_foreign_toplevel_manager_v1
// version 3). --offer adds a global of interface NAME at VERSION that has no
// requests or events, as other compositors' globals look to a client that only
// reads their names. Every client that binds a list is sent the EVENTs, in order:
//   toplevel        announce a new toplevel; the events below go to it
//   title=BYTES     its title is BYTES (any bytes but NUL). A title whose
//                   message would pass Wayland's 4,096 bytes is sent as it is,
//                   as compositors on libwayland 1.23 and later send it
//                   (libwayland-server before 1.23 drops the client instead);
//                   and a script with such a title is sent in one write at bind,
//                   up to its first many, pace, stall, exit or error, as sway 1.12
//                   sends its whole list: the client reads the long title's
//                   header together with everything before it
//   identifier=ID   its identifier (the ext list only)
//   activated       its state: activated (the wlr list only)
//   inactive        its state: not activated (the wlr list only)
//   done            its state is complete
//   closed          it is gone
//   many=N          N toplevels titled "window I" with identifier "id-I", each
//                   done (I from 1)
//   pace=N:MS       from here on, many sends its toplevels N at a time and
//                   waits MS milliseconds after each N, as a busy compositor
//                   that answers steadily but slowly
//   stall           stop answering: read nothing and send nothing more until
//                   standard input closes, then end
//   exit            end at once, as if killed, with the events so far sent
//   error=TEXT      end the client's connection with a protocol error on its
//                   list, TEXT the compositor's reason
//
// Exit status 2 for bad arguments, 1 when the socket cannot be made.
#include <poll.h>
#include <unistd.h>
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "tools/compositor_tool.h"
#include "walk/wayland/foreign_toplevel_protocols.h"

namespace {

using namespace quorvane;

enum class Kind {
  kToplevel, kTitle, kIdentifier, kActivated, kInactive, kDone, kClosed, kMany, kPace, kStall,
  kExit, kError
};

struct Step {
  Kind kind;
  std::string text;
  long count = 0;
  long milliseconds = 0;  // pace only
};

std::vector<Step> script;

// ----- Requests, which the compositor answers as the protocols ask.

void DestroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
void StopExtList(wl_client*, wl_resource* list) {
  wl_resource_post_event(list, ext_list::kFinished);
}
void StopWlrManager(wl_client*, wl_resource* manager) {
  wl_resource_post_event(manager, wlr_manager::kFinished);
  wl_resource_destroy(manager);
}
void NoRequest(wl_client*, wl_resource*) {}
void NoObjectRequest(wl_client*, wl_resource*, wl_resource*) {}
void NoRectangleRequest(wl_client*, wl_resource*, wl_resource*, int32_t, int32_t, int32_t,
                        int32_t) {}

struct ExtListRequests {
  void (*stop)(wl_client*, wl_resource*);
  void (*destroy)(wl_client*, wl_resource*);
};
const ExtListRequests kExtListRequests = {StopExtList, DestroyResource};

struct ExtHandleRequests {
  void (*destroy)(wl_client*, wl_resource*);
};
const ExtHandleRequests kExtHandleRequests = {DestroyResource};

struct WlrManagerRequests {
  void (*stop)(wl_client*, wl_resource*);
};
const WlrManagerRequests kWlrManagerRequests = {StopWlrManager};

struct WlrHandleRequests {
  void (*set_maximized)(wl_client*, wl_resource*);
  void (*unset_maximized)(wl_client*, wl_resource*);
  void (*set_minimized)(wl_client*, wl_resource*);
  void (*unset_minimized)(wl_client*, wl_resource*);
  void (*activate)(wl_client*, wl_resource*, wl_resource*);
  void (*close)(wl_client*, wl_resource*);
  void (*set_rectangle)(wl_client*, wl_resource*, wl_resource*, int32_t, int32_t, int32_t,
                        int32_t);
  void (*destroy)(wl_client*, wl_resource*);
  void (*set_fullscreen)(wl_client*, wl_resource*, wl_resource*);
  void (*unset_fullscreen)(wl_client*, wl_resource*);
};
const WlrHandleRequests kWlrHandleRequests = {
    NoRequest, NoRequest,       NoRequest,          NoRequest,       NoObjectRequest,
    NoRequest, NoRectangleRequest, DestroyResource, NoObjectRequest, NoRequest};

// ----- Playing the script to one client's list.

struct Protocol {
  const wl_interface* handle_interface;
  const void* handle_requests;
  std::uint32_t toplevel_event, title_event, done_event, closed_event;
  bool identifiers;
  bool states;
};
const Protocol kExt = {&ext_foreign_toplevel_handle_v1_interface, &kExtHandleRequests,
                       ext_list::kToplevel, ext_handle::kTitle, ext_handle::kDone,
                       ext_handle::kClosed, true, false};
const Protocol kWlr = {&zwlr_foreign_toplevel_handle_v1_interface, &kWlrHandleRequests,
                       wlr_manager::kToplevel, wlr_handle::kTitle, wlr_handle::kDone,
                       wlr_handle::kClosed, false, true};

// The wlr list's state value for the window that has the focus.
constexpr std::uint32_t kWlrActivated = 2;

// Wayland's limit on one message, which libwayland enforces.
constexpr std::size_t kMessageLimit = 4096;

bool FitsOneMessage(const std::string& title) { return 12 + title.size() + 1 <= kMessageLimit; }

// The bytes of one 32-bit word on the wire.
std::string Word(std::uint32_t word) {
  return std::string(reinterpret_cast<const char*>(&word), sizeof word);
}

// A string or array argument on the wire: its length, its bytes, padding to 4.
std::string Counted(const std::string& bytes, std::uint32_t length) {
  return Word(length) + bytes + std::string((4 - bytes.size() % 4) % 4, '\0');
}

// Where Play's events go: to libwayland one by one, or, in one write, into
// bytes written to the socket at once by Send, which then comes first.
class Outbox {
 public:
  Outbox(wl_client* client, bool one_write) : client_(client), one_write_(one_write) {
    // What libwayland holds goes out before the bytes written by hand.
    if (one_write_) wl_client_flush(client_);
  }
  ~Outbox() { Send(); }
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  void Object(wl_resource* resource, std::uint32_t opcode, wl_resource* object) {
    if (!one_write_) return wl_resource_post_event(resource, opcode, object);
    Add(resource, opcode, Word(wl_resource_get_id(object)));
  }
  // Any length: a string over the limit goes out as it is either way.
  void String(wl_resource* resource, std::uint32_t opcode, const std::string& text) {
    if (!one_write_ && FitsOneMessage(text)) {
      return wl_resource_post_event(resource, opcode, text.c_str());
    }
    if (!one_write_) wl_client_flush(client_);  // what libwayland holds comes first
    Add(resource, opcode, Counted(text + '\0', static_cast<std::uint32_t>(text.size() + 1)));
    if (!one_write_) WriteOut();
  }
  void Bare(wl_resource* resource, std::uint32_t opcode) {
    if (!one_write_) return wl_resource_post_event(resource, opcode);
    Add(resource, opcode, "");
  }
  void State(wl_resource* toplevel, bool activated) {
    const std::string states = activated ? Word(kWlrActivated) : "";
    if (one_write_) {
      return Add(toplevel, wlr_handle::kState,
                 Counted(states, static_cast<std::uint32_t>(states.size())));
    }
    wl_array array;
    wl_array_init(&array);
    void* data = wl_array_add(&array, states.size());
    if (data == nullptr && !states.empty()) return wl_client_post_no_memory(client_);
    if (!states.empty()) std::memcpy(data, states.data(), states.size());
    wl_resource_post_event(toplevel, wlr_handle::kState, &array);
    wl_array_release(&array);
  }

  // Writes the bytes gathered in one write; from here on events go to
  // libwayland.
  void Send() {
    if (!one_write_) return;
    one_write_ = false;
    WriteOut();
  }

 private:
  // Writes the bytes gathered, waiting as the socket drains (5 s at most each
  // time).
  void WriteOut() {
    for (std::size_t sent = 0; sent < bytes_.size();) {
      const ssize_t written =
          write(wl_client_get_fd(client_), bytes_.data() + sent, bytes_.size() - sent);
      if (written > 0) {
        sent += static_cast<std::size_t>(written);
        continue;
      }
      if (written < 0 && errno != EAGAIN && errno != EINTR) break;
      pollfd socket{wl_client_get_fd(client_), POLLOUT, 0};
      poll(&socket, 1, 5000);
    }
    bytes_.clear();
  }

  // The event on the wire: the object, the size and opcode, the arguments.
  void Add(wl_resource* resource, std::uint32_t opcode, const std::string& arguments) {
    const auto size = static_cast<std::uint32_t>(8 + arguments.size());
    bytes_ += Word(wl_resource_get_id(resource)) + Word(size << 16 | opcode) + arguments;
  }

  wl_client* client_;
  bool one_write_;
  std::string bytes_;
};

wl_resource* Announce(Outbox& outbox, wl_client* client, wl_resource* list,
                      const Protocol& protocol) {
  wl_resource* handle =
      wl_resource_create(client, protocol.handle_interface, wl_resource_get_version(list), 0);
  if (handle == nullptr) {
    wl_client_post_no_memory(client);
    return nullptr;
  }
  wl_resource_set_implementation(handle, protocol.handle_requests, nullptr, nullptr);
  outbox.Object(list, protocol.toplevel_event, handle);
  return handle;
}

// True when the script holds a title too long for one message.
bool ScriptOverflows() {
  for (const Step& step : script) {
    if (step.kind == Kind::kTitle && !FitsOneMessage(step.text)) return true;
  }
  return false;
}

void Play(wl_client* client, wl_resource* list, const Protocol& protocol) {
  Outbox outbox(client, ScriptOverflows());
  wl_resource* toplevel = nullptr;
  long pace_count = 0;
  long pace_milliseconds = 0;
  for (const Step& step : script) {
    switch (step.kind) {
      case Kind::kToplevel:
        toplevel = Announce(outbox, client, list, protocol);
        break;
      case Kind::kTitle:
        if (toplevel) outbox.String(toplevel, protocol.title_event, step.text);
        break;
      case Kind::kIdentifier:
        if (toplevel && protocol.identifiers) {
          outbox.String(toplevel, ext_handle::kIdentifier, step.text);
        }
        break;
      case Kind::kActivated:
      case Kind::kInactive:
        if (toplevel && protocol.states) outbox.State(toplevel, step.kind == Kind::kActivated);
        break;
      case Kind::kDone:
        if (toplevel) outbox.Bare(toplevel, protocol.done_event);
        break;
      case Kind::kClosed:
        if (toplevel) outbox.Bare(toplevel, protocol.closed_event);
        break;
      case Kind::kMany:
        outbox.Send();
        for (long i = 1; i <= step.count; ++i) {
          toplevel = Announce(outbox, client, list, protocol);
          if (!toplevel) return;
          const std::string title = "window " + std::to_string(i);
          const std::string identifier = "id-" + std::to_string(i);
          wl_resource_post_event(toplevel, protocol.title_event, title.c_str());
          if (protocol.identifiers) {
            wl_resource_post_event(toplevel, ext_handle::kIdentifier, identifier.c_str());
          }
          wl_resource_post_event(toplevel, protocol.done_event);
          if (pace_count > 0 && i % pace_count == 0) {
            tools::SendQueued(client);
            usleep(static_cast<useconds_t>(pace_milliseconds) * 1000);
          }
        }
        break;
      case Kind::kPace:
        outbox.Send();
        pace_count = step.count;
        pace_milliseconds = step.milliseconds;
        break;
      case Kind::kStall:
        outbox.Send();
        wl_client_flush(client);
        tools::StallUntilInputCloses();
      case Kind::kExit:
        outbox.Send();
        wl_client_flush(client);
        _exit(0);
      case Kind::kError:
        outbox.Send();
        // libwayland's own wl_resource_post_error cuts a reason at 127 bytes;
        // the event itself carries any length.
        wl_resource_post_event(wl_client_get_object(client, 1), WL_DISPLAY_ERROR, list, 0u,
                               step.text.c_str());
        wl_client_flush(client);
        tools::StallUntilInputCloses();
    }
  }
}

void BindExtList(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  wl_resource* list = wl_resource_create(client, &ext_foreign_toplevel_list_v1_interface,
                                         static_cast<int>(version), id);
  if (list == nullptr) return wl_client_post_no_memory(client);
  wl_resource_set_implementation(list, &kExtListRequests, nullptr, nullptr);
  Play(client, list, kExt);
}

void BindWlrManager(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  wl_resource* manager = wl_resource_create(client, &zwlr_foreign_toplevel_manager_v1_interface,
                                            static_cast<int>(version), id);
  if (manager == nullptr) return wl_client_post_no_memory(client);
  wl_resource_set_implementation(manager, &kWlrManagerRequests, nullptr, nullptr);
  Play(client, manager, kWlr);
}

bool ParseStep(const std::string& argument, Step& step) {
  const auto value = [&](const char* prefix) -> bool {
    const std::size_t length = std::strlen(prefix);
    if (argument.compare(0, length, prefix) != 0) return false;
    step.text = argument.substr(length);
    return true;
  };
  if (argument == "toplevel") step.kind = Kind::kToplevel;
  else if (argument == "done") step.kind = Kind::kDone;
  else if (argument == "activated") step.kind = Kind::kActivated;
  else if (argument == "inactive") step.kind = Kind::kInactive;
  else if (argument == "closed") step.kind = Kind::kClosed;
  else if (argument == "stall") step.kind = Kind::kStall;
  else if (argument == "exit") step.kind = Kind::kExit;
  else if (value("title=")) step.kind = Kind::kTitle;
  else if (value("identifier=")) step.kind = Kind::kIdentifier;
  else if (value("error=")) step.kind = Kind::kError;
  else if (value("many=")) {
    step.kind = Kind::kMany;
    char* end = nullptr;
    step.count = std::strtol(step.text.c_str(), &end, 10);
    return !step.text.empty() && *end == '\0' && step.count >= 0;
  } else if (value("pace=")) {
    step.kind = Kind::kPace;
    char* colon = nullptr;
    step.count = std::strtol(step.text.c_str(), &colon, 10);
    if (colon == step.text.c_str() || *colon != ':' || step.count < 1) return false;
    char* end = nullptr;
    step.milliseconds = std::strtol(colon + 1, &end, 10);
    return end != colon + 1 && *end == '\0' && step.milliseconds >= 0;
  } else return false;
  return true;
}

// The --offer globals: their names and interfaces live as long as the display.
struct OfferedGlobal {
  std::string name;
  wl_interface interface{};
};
std::deque<OfferedGlobal> offered;

void BindOffered(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  wl_resource* resource =
      wl_resource_create(client, static_cast<const wl_interface*>(data), static_cast<int>(version), id);
  if (resource == nullptr) wl_client_post_no_memory(client);
}

// NAME:VERSION, VERSION at least 1.
bool ParseOffer(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  char* end = nullptr;
  const long version = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || version < 1) return false;
  OfferedGlobal& global = offered.emplace_back();
  global.name = text.substr(0, colon);
  global.interface = {global.name.c_str(), static_cast<int>(version), 0, nullptr, 0, nullptr};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string globals = "ext";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--globals=", 0) == 0) {
      globals = argument.substr(10);
      continue;
    }
    if (argument.rfind("--offer=", 0) == 0) {
      if (!ParseOffer(argument.substr(8))) {
        std::fprintf(stderr, "toplevel_compositor: bad --offer: %s\n", argv[i]);
        return 2;
      }
      continue;
    }
    Step step{};
    if (!ParseStep(argument, step)) {
      std::fprintf(stderr, "toplevel_compositor: bad argument: %s\n", argv[i]);
      return 2;
    }
    script.push_back(step);
  }
  if (globals != "ext" && globals != "wlr" && globals != "both" && globals != "none") {
    std::fprintf(stderr, "toplevel_compositor: bad --globals: %s\n", globals.c_str());
    return 2;
  }
  return tools::ServeUntilInputCloses("toplevel_compositor", [&](wl_display* display) {
    if (globals == "ext" || globals == "both") {
      wl_global_create(display, &ext_foreign_toplevel_list_v1_interface,
                       static_cast<int>(kExtToplevelListVersion), nullptr, BindExtList);
    }
    if (globals == "wlr" || globals == "both") {
      wl_global_create(display, &zwlr_foreign_toplevel_manager_v1_interface,
                       static_cast<int>(kWlrToplevelManagerVersion), nullptr, BindWlrManager);
    }
    for (OfferedGlobal& global : offered) {
      wl_global_create(display, &global.interface, global.interface.version, &global.interface,
                       BindOffered);
    }
  });
}
