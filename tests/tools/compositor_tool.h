// What the tests' own compositors share: listening where WAYLAND_DISPLAY names,
// saying "ready", serving until standard input closes, sending at the pace the
// client reads, and standing silent on cue.
#ifndef QUORVANE_TESTS_TOOLS_COMPOSITOR_TOOL_H_
#define QUORVANE_TESTS_TOOLS_COMPOSITOR_TOOL_H_

#include <poll.h>
#include <unistd.h>
#include <wayland-server-core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quorvane::tools {

// Reads nothing from the clients and sends nothing more until standard input
// closes, then ends the process.
[[noreturn]] inline void StallUntilInputCloses() {
  char chunk[256];
  while (read(STDIN_FILENO, chunk, sizeof chunk) > 0) {
  }
  _exit(0);
}

// Sends what libwayland holds for client once the socket takes more (5 s at
// most): libwayland-server before 1.23 holds 4 KiB for a client and drops the
// client when that is full and the socket takes nothing more.
inline void SendQueued(wl_client* client) {
  pollfd socket{wl_client_get_fd(client), POLLOUT, 0};
  poll(&socket, 1, 5000);
  wl_client_flush(client);
}

inline int TerminateOnInputEnd(int fd, std::uint32_t, void* display) {
  char chunk[256];
  if (read(fd, chunk, sizeof chunk) <= 0) wl_display_terminate(static_cast<wl_display*>(display));
  return 0;
}

// Listens on WAYLAND_DISPLAY in XDG_RUNTIME_DIR, has add_globals(display) offer
// the compositor's globals, prints "ready" and serves until standard input
// closes. Returns the exit status: 2 without WAYLAND_DISPLAY, 1 when the socket
// cannot be made. program names the compositor in messages.
template <class AddGlobals>
int ServeUntilInputCloses(const char* program, AddGlobals add_globals) {
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  if (socket == nullptr || *socket == '\0') {
    std::fprintf(stderr, "%s: WAYLAND_DISPLAY is not set\n", program);
    return 2;
  }
  wl_display* display = wl_display_create();
  if (wl_display_add_socket(display, socket) != 0) {
    std::fprintf(stderr, "%s: cannot listen on %s\n", program, socket);
    wl_display_destroy(display);
    return 1;
  }
  add_globals(display);
  wl_event_source* input = wl_event_loop_add_fd(wl_display_get_event_loop(display), STDIN_FILENO,
                                                WL_EVENT_READABLE, TerminateOnInputEnd, display);
  std::printf("ready\n");
  std::fflush(stdout);
  wl_display_run(display);
  wl_event_source_remove(input);
  wl_display_destroy_clients(display);
  wl_display_destroy(display);
  return 0;
}

}  // namespace quorvane::tools

#endif  // QUORVANE_TESTS_TOOLS_COMPOSITOR_TOOL_H_
