// plasma_compositor: a Wayland compositor with no screen that offers KWin's
// window list, org_kde_plasma_window_management, to every client, with
// scripted windows: what a real KWin cannot be made to do on cue (a window that
// goes while the client asks for it, one that appears meanwhile, thousands of
// windows, silence halfway, a compositor slow to read).
//
//   plasma_compositor [--version=N] STEP...
//
// It listens on the socket WAYLAND_DISPLAY names in XDG_RUNTIME_DIR, prints
// "ready", and serves until its standard input closes. The list is offered at
// version N (default 16, at most 18). Each window has a uuid and a number (its
// place among the windows, from 1). It answers as KWin does at the version the
// client binds:
//   on the bind     every window: window_with_uuid from 13 on, window below;
//                   then, from 11 to 16, the stacking order as
//                   stacking_order_changed (numbers) and, from 12 on, also as
//                   stacking_order_uuid_changed (uuids separated by ';'): one
//                   message each, so a large desktop makes them too long to
//                   send and the client is dropped, as KWin 5.27 drops it
//   get_stacking_order (17 and up)
//                   a window event per uuid of the stacking order, then done,
//                   and the object is destroyed
//   get_window_by_uuid, get_window
//                   the window's scripted answer; a window no window has is
//                   answered as KWin does: unmapped, then initial_state
// The steps:
//   window=UUID     a window; the steps after it, up to the next window, are
//                   its answer when the client asks for it
//   stacking=TEXT   the stacking order: uuids separated by ';', bottom first
//                   (a uuid of no window is sent as it is, numbered from 1000)
//   many=N          N windows titled "window I", each answering with its title
//                   and initial_state, stacked in that order (I from 1), with
//                   uuids as long as KWin's: "{I-0000-4000-8000-000000000000}",
//                   I in 8 decimal digits
//   late=UUID       a window announced only once the client asks for its first
//                   window
//   pause=MS        when the client asks for its first window, read nothing for
//                   MS milliseconds, as a busy compositor may not
// and, in a window's answer:
//   title=BYTES     title_changed
//   unmapped        unmapped (the window has gone)
//   initial_state   initial_state (its state is complete)
//   stall           stop answering: read nothing and send nothing more until
//                   standard input closes, then end
// Before any window, stall stops answering the bind itself.
//
// Exit status 2 for bad arguments, 1 when the socket cannot be made.
#include <poll.h>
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

std::vector<Window> windows;  // the first announced_count on the bind, the rest late
std::size_t announced_count = 0;
std::vector<std::string> stacking;  // uuids, bottom first
bool stall_on_bind = false;
bool late_sent = false;
int pause_milliseconds = 0;
std::uint32_t offered_version = 16;

[[noreturn]] void StallUntilInputCloses(wl_client* client) {
  wl_client_flush(client);
  tools::StallUntilInputCloses();
}

// libwayland-server (before 1.23) holds 4 KiB of events for a client and drops
// the client when that is full and the socket takes nothing more, which
// thousands of windows announced at once can do before the client reads them.
// KWin paces nothing either, but its clients read as the events come; so that
// this compositor fails only where a test means it to, it waits for the socket
// to take more every 64 events (less than 4 KiB of these).
void Paced(wl_client* client) {
  static unsigned events = 0;
  if (++events % 64 != 0) return;
  tools::SendQueued(client);
}

std::uint32_t NumberOf(std::size_t index) { return static_cast<std::uint32_t>(index + 1); }

void AnnounceWindow(wl_resource* list, std::size_t index) {
  Paced(wl_resource_get_client(list));
  if (wl_resource_get_version(list) >= 13) {
    wl_resource_post_event(list, plasma_management::kWindowWithUuid, NumberOf(index),
                           windows[index].uuid.c_str());
  } else {
    wl_resource_post_event(list, plasma_management::kWindow, NumberOf(index));
  }
}

// A stacked uuid's window number; uuids of no window get numbers no window has.
std::uint32_t StackedNumber(std::size_t place) {
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (windows[i].uuid == stacking[place]) return NumberOf(i);
  }
  return static_cast<std::uint32_t>(1000 + place);
}

void Answer(wl_client* client, wl_resource* list, std::uint32_t id, const Window* scripted) {
  if (pause_milliseconds > 0) {
    usleep(static_cast<useconds_t>(pause_milliseconds) * 1000);
    pause_milliseconds = 0;
  }
  // Windows that appear while the client asks for the others.
  if (!late_sent) {
    late_sent = true;
    for (std::size_t i = announced_count; i < windows.size(); ++i) AnnounceWindow(list, i);
  }

  wl_resource* window = wl_resource_create(client, &org_kde_plasma_window_interface,
                                           wl_resource_get_version(list), id);
  if (window == nullptr) return wl_client_post_no_memory(client);
  if (scripted == nullptr) {
    wl_resource_post_event(window, plasma_window::kUnmapped);
    wl_resource_post_event(window, plasma_window::kInitialState);
    return;
  }
  for (const Step& step : scripted->answer) {
    Paced(client);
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

void GetWindowByUuid(wl_client* client, wl_resource* list, std::uint32_t id, const char* uuid) {
  const Window* scripted = nullptr;
  for (const Window& candidate : windows) {
    if (candidate.uuid == uuid) {
      scripted = &candidate;
      break;
    }
  }
  Answer(client, list, id, scripted);
}

void GetWindow(wl_client* client, wl_resource* list, std::uint32_t id, std::uint32_t number) {
  Answer(client, list, id,
         number >= 1 && number <= windows.size() ? &windows[number - 1] : nullptr);
}

void GetStackingOrder(wl_client* client, wl_resource* list, std::uint32_t id) {
  wl_resource* order = wl_resource_create(client, &org_kde_plasma_stacking_order_interface,
                                          wl_resource_get_version(list), id);
  if (order == nullptr) return wl_client_post_no_memory(client);
  for (const std::string& uuid : stacking) {
    Paced(client);
    wl_resource_post_event(order, plasma_stacking_order::kWindow, uuid.c_str());
  }
  wl_resource_post_event(order, plasma_stacking_order::kDone);
  wl_resource_destroy(order);
}

void ShowDesktop(wl_client*, wl_resource*, std::uint32_t) {}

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
  if (stall_on_bind) StallUntilInputCloses(client);
  for (std::size_t i = 0; i < announced_count; ++i) AnnounceWindow(list, i);
  if (version >= 11 && version <= 16) {
    wl_array numbers;
    wl_array_init(&numbers);
    for (std::size_t place = 0; place < stacking.size(); ++place) {
      auto* number = static_cast<std::uint32_t*>(wl_array_add(&numbers, sizeof(std::uint32_t)));
      if (number == nullptr) return wl_client_post_no_memory(client);
      *number = StackedNumber(place);
    }
    wl_resource_post_event(list, plasma_management::kStackingOrderChanged, &numbers);
    wl_array_release(&numbers);
  }
  if (version >= 12 && version <= 16) {
    std::string text;
    for (const std::string& uuid : stacking) text.append(text.empty() ? "" : ";").append(uuid);
    wl_resource_post_event(list, plasma_management::kStackingOrderUuidChanged, text.c_str());
  }
}

std::vector<std::string> SplitStacking(const std::string& text) {
  std::vector<std::string> uuids;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) uuids.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return uuids;
}

bool ParseCount(const std::string& text, long& count) {
  char* end = nullptr;
  count = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && count >= 0;
}

bool ParseStep(const std::string& argument, std::vector<Window>& late) {
  const auto value = [&](const char* prefix, std::string& text) {
    const std::size_t length = std::strlen(prefix);
    if (argument.compare(0, length, prefix) != 0) return false;
    text = argument.substr(length);
    return true;
  };
  std::string text;
  long count = 0;
  if (value("window=", text)) {
    windows.push_back({text, {}});
  } else if (value("stacking=", text)) {
    stacking = SplitStacking(text);
  } else if (value("late=", text)) {
    late.push_back({text, {}});
  } else if (value("pause=", text)) {
    if (!ParseCount(text, count)) return false;
    pause_milliseconds = static_cast<int>(count);
  } else if (value("many=", text)) {
    if (!ParseCount(text, count)) return false;
    stacking.clear();
    for (long i = 1; i <= count; ++i) {
      const std::string number = std::to_string(i);
      char uuid[64];
      std::snprintf(uuid, sizeof uuid, "{%08ld-0000-4000-8000-000000000000}", i);
      windows.push_back({uuid, {{Kind::kTitle, std::string("window ").append(number)},
                                {Kind::kInitialState, ""}}});
      stacking.push_back(uuid);
    }
  } else if (argument == "stall" && windows.empty()) {
    stall_on_bind = true;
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
  std::vector<Window> late;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--version=", 0) == 0) {
      offered_version = static_cast<std::uint32_t>(std::strtoul(argv[i] + 10, nullptr, 10));
      if (offered_version < 1 || offered_version > kPlasmaWindowManagementTableVersion) {
        std::fprintf(stderr, "plasma_compositor: bad version: %s\n", argv[i]);
        return 2;
      }
    } else if (!ParseStep(argument, late)) {
      std::fprintf(stderr, "plasma_compositor: bad argument: %s\n", argv[i]);
      return 2;
    }
  }
  announced_count = windows.size();
  windows.insert(windows.end(), late.begin(), late.end());
  return tools::ServeUntilInputCloses("plasma_compositor", [](wl_display* display) {
    wl_global_create(display, &org_kde_plasma_window_management_interface,
                     static_cast<int>(offered_version), nullptr, BindList);
  });
}
