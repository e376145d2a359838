// plasma_compositor: a Wayland compositor with no screen that offers KWin's
// window list, org_kde_plasma_window_management, to every client, with
// scripted windows: what a real KWin cannot be made to do on cue (a window that
// goes while the client asks for it, one that appears meanwhile, a thousand
// windows, silence halfway).
//
//   plasma_compositor [--version=N] STEP...
//
// It listens on the socket WAYLAND_DISPLAY names in XDG_RUNTIME_DIR, prints
// "ready", and serves until its standard input closes. The list is offered at
// version N (default 16). When a client binds it, it is sent, in order:
//   window=UUID     window_with_uuid; the steps after it, up to the next
//                   window, are that window's answer when the client asks for
//                   it by uuid (get_window_by_uuid)
//   stacking=TEXT   stacking_order_uuid_changed (uuids separated by ';',
//                   bottom first)
//   many=N          N windows, uuid "{I}", titled "window I", each answering
//                   with its title and initial_state, stacked in that order
//                   (I from 1)
// and, in a window's answer:
//   title=BYTES     title_changed
//   unmapped        unmapped (the window has gone)
//   initial_state   initial_state (its state is complete)
//   stall           stop answering: read nothing and send nothing more until
//                   standard input closes, then end
// Before any window, stall stops answering the bind itself. late=UUID is
// announced only once the client asks for its first window. A uuid no window
// has is answered as KWin does: unmapped, then initial_state.
//
// Exit status 2 for bad arguments, 1 when the socket cannot be made.
#include <unistd.h>
#include <wayland-server-core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/compositor_tool.h"
#include "walk/wayland/plasma_window_protocol.h"

namespace {

using namespace quorvane;

enum class Kind { kTitle, kUnmapped, kInitialState, kStall };

struct Step {
  Kind kind;
  std::string text;
};

struct Window {
  std::string uuid;
  std::vector<Step> answer;
};

// The bind's events: a window's announcement, a stacking order or silence.
struct BindEvent {
  enum { kWindow, kStacking, kStall } kind;
  std::string text;  // the uuid or the stacking order
};

std::vector<BindEvent> bind_events;
std::vector<Window> windows;
std::vector<std::string> late;
std::uint32_t offered_version = 16;

[[noreturn]] void StallUntilInputCloses(wl_client* client) {
  wl_client_flush(client);
  tools::StallUntilInputCloses();
}

void GetWindowByUuid(wl_client* client, wl_resource* list, std::uint32_t id, const char* uuid) {
  // Windows that appear while the client asks for the others.
  for (const std::string& uuid_of_late : late) {
    wl_resource_post_event(list, plasma_management::kWindowWithUuid, 0u, uuid_of_late.c_str());
  }
  late.clear();

  wl_resource* window = wl_resource_create(client, &org_kde_plasma_window_interface,
                                           wl_resource_get_version(list), id);
  if (window == nullptr) return wl_client_post_no_memory(client);
  const Window* scripted = nullptr;
  for (const Window& candidate : windows) {
    if (candidate.uuid == uuid) {
      scripted = &candidate;
      break;
    }
  }
  if (scripted == nullptr) {
    wl_resource_post_event(window, plasma_window::kUnmapped);
    wl_resource_post_event(window, plasma_window::kInitialState);
    return;
  }
  for (const Step& step : scripted->answer) {
    switch (step.kind) {
      case Kind::kTitle:
        wl_resource_post_event(window, plasma_window::kTitleChanged, step.text.c_str());
        break;
      case Kind::kUnmapped:
        wl_resource_post_event(window, plasma_window::kUnmapped);
        break;
      case Kind::kInitialState:
        wl_resource_post_event(window, plasma_window::kInitialState);
        break;
      case Kind::kStall:
        StallUntilInputCloses(client);
    }
  }
}

void ShowDesktop(wl_client*, wl_resource*, std::uint32_t) {}
void GetWindow(wl_client* client, wl_resource* list, std::uint32_t id, std::uint32_t) {
  GetWindowByUuid(client, list, id, "");
}
void GetStackingOrder(wl_client*, wl_resource*, std::uint32_t) {}

// The requests' handlers, in opcode order.
struct ListRequests {
  void (*show_desktop)(wl_client*, wl_resource*, std::uint32_t);
  void (*get_window)(wl_client*, wl_resource*, std::uint32_t, std::uint32_t);
  void (*get_window_by_uuid)(wl_client*, wl_resource*, std::uint32_t, const char*);
  void (*get_stacking_order)(wl_client*, wl_resource*, std::uint32_t);
};
const ListRequests kListRequests = {ShowDesktop, GetWindow, GetWindowByUuid, GetStackingOrder};

void BindList(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  wl_resource* list = wl_resource_create(client, &org_kde_plasma_window_management_interface,
                                         static_cast<int>(version), id);
  if (list == nullptr) return wl_client_post_no_memory(client);
  wl_resource_set_implementation(list, &kListRequests, nullptr, nullptr);
  std::uint32_t number = 0;
  for (const BindEvent& event : bind_events) {
    switch (event.kind) {
      case BindEvent::kWindow:
        wl_resource_post_event(list, plasma_management::kWindowWithUuid, ++number,
                               event.text.c_str());
        break;
      case BindEvent::kStacking:
        wl_resource_post_event(list, plasma_management::kStackingOrderUuidChanged,
                               event.text.c_str());
        break;
      case BindEvent::kStall:
        StallUntilInputCloses(client);
    }
  }
}

bool ParseStep(const std::string& argument) {
  const auto value = [&](const char* prefix, std::string& text) {
    const std::size_t length = std::strlen(prefix);
    if (argument.compare(0, length, prefix) != 0) return false;
    text = argument.substr(length);
    return true;
  };
  std::string text;
  if (value("window=", text)) {
    windows.push_back({text, {}});
    bind_events.push_back({BindEvent::kWindow, text});
  } else if (value("stacking=", text)) {
    bind_events.push_back({BindEvent::kStacking, text});
  } else if (value("late=", text)) {
    late.push_back(text);
  } else if (value("many=", text)) {
    char* end = nullptr;
    const long count = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || count < 0) return false;
    std::string stacking;
    for (long i = 1; i <= count; ++i) {
      // Appended, not concatenated: GCC 12 warns wrongly on "{" + std::string.
      const std::string number = std::to_string(i);
      const std::string uuid = std::string("{").append(number).append("}");
      windows.push_back({uuid, {{Kind::kTitle, std::string("window ").append(number)},
                                {Kind::kInitialState, ""}}});
      bind_events.push_back({BindEvent::kWindow, uuid});
      if (i > 1) stacking += ';';
      stacking += uuid;
    }
    bind_events.push_back({BindEvent::kStacking, stacking});
  } else if (argument == "stall" && windows.empty()) {
    bind_events.push_back({BindEvent::kStall, ""});
  } else if (windows.empty()) {
    return false;  // the steps below belong to a window
  } else if (value("title=", text)) {
    windows.back().answer.push_back({Kind::kTitle, text});
  } else if (argument == "unmapped") {
    windows.back().answer.push_back({Kind::kUnmapped, ""});
  } else if (argument == "initial_state") {
    windows.back().answer.push_back({Kind::kInitialState, ""});
  } else if (argument == "stall") {
    windows.back().answer.push_back({Kind::kStall, ""});
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--version=", 0) == 0) {
      offered_version = static_cast<std::uint32_t>(std::strtoul(argv[i] + 10, nullptr, 10));
      if (offered_version < 1 ||
          offered_version > static_cast<std::uint32_t>(org_kde_plasma_window_management_interface.version)) {
        std::fprintf(stderr, "plasma_compositor: bad version: %s\n", argv[i]);
        return 2;
      }
    } else if (!ParseStep(argument)) {
      std::fprintf(stderr, "plasma_compositor: bad argument: %s\n", argv[i]);
      return 2;
    }
  }
  return tools::ServeUntilInputCloses("plasma_compositor", [](wl_display* display) {
    wl_global_create(display, &org_kde_plasma_window_management_interface,
                     static_cast<int>(offered_version), nullptr, BindList);
  });
}
