// wayland_toplevels: opens mapped xdg-shell toplevels on the compositor that
// WAYLAND_DISPLAY names, prints "ready", and keeps them until its standard input
// closes.
//
//   wayland_toplevels [--churn] WINDOW...
//
// WINDOW is "title=BYTES" (the title is BYTES exactly, invalid UTF-8 and
// control characters included) or "untitled" (no title is ever set). The windows
// are mapped one after the other, in the order given, each with a 32x32 shm
// buffer of its own.
//
// While it waits, a line "close N" on standard input destroys the N-th window
// (from 1) and is answered by "closed N" once the compositor has seen it go.
// With --churn it maps and destroys a window titled "churn" over and over; the
// window has a fixed size, so that a tiling compositor floats it rather than
// resizing the other windows each time.
//
// Exit status 2 for bad arguments, 1 when the compositor fails.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "xdg-shell-client-protocol.h"

namespace {

constexpr int kSide = 32;
constexpr int kStride = kSide * 4;
constexpr int kBufferBytes = kStride * kSide;

struct Globals {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wm_base = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    globals->compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    globals->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    globals->wm_base =
        static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnPing(void*, xdg_wm_base* wm_base, uint32_t serial) { xdg_wm_base_pong(wm_base, serial); }
const xdg_wm_base_listener kWmBaseListener = {OnPing};

struct Window {
  wl_surface* surface = nullptr;
  xdg_surface* shell_surface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_buffer* buffer = nullptr;
  bool configured = false;
  uint32_t serial = 0;
};

void OnSurfaceConfigure(void* data, xdg_surface* shell_surface, uint32_t serial) {
  auto* window = static_cast<Window*>(data);
  window->configured = true;
  window->serial = serial;
  // A mapped window answers every later configure at once, as a real client
  // does: a compositor may drop a client that leaves them unanswered.
  if (window->buffer) {
    xdg_surface_ack_configure(shell_surface, serial);
    wl_surface_commit(window->surface);
  }
}
const xdg_surface_listener kSurfaceListener = {OnSurfaceConfigure};

void OnToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void OnToplevelClose(void*, xdg_toplevel*) {}
void OnToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void OnToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose,
                                                 OnToplevelBounds, OnToplevelCapabilities};

class Client {
 public:
  Client() {
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) throw std::runtime_error("cannot connect to the compositor");
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, &globals_);
    RoundTrip();
    if (!globals_.compositor || !globals_.shm || !globals_.wm_base) {
      throw std::runtime_error("the compositor lacks wl_compositor, wl_shm or xdg_wm_base");
    }
    xdg_wm_base_add_listener(globals_.wm_base, &kWmBaseListener, nullptr);
  }

  ~Client() {
    for (auto& window : windows_) Destroy(window);
    if (globals_.wm_base) xdg_wm_base_destroy(globals_.wm_base);
    if (globals_.shm) wl_shm_destroy(globals_.shm);
    if (globals_.compositor) wl_compositor_destroy(globals_.compositor);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
  }

  void RoundTrip() {
    if (wl_display_roundtrip(display_) < 0) throw std::runtime_error("lost the compositor");
  }

  // Maps a window; returns once the compositor has its first buffer.
  // A fixed-size window floats on a tiling compositor.
  void Open(const std::optional<std::string>& title, bool fixed_size = false) {
    auto window = std::make_unique<Window>();
    window->surface = wl_compositor_create_surface(globals_.compositor);
    window->shell_surface = xdg_wm_base_get_xdg_surface(globals_.wm_base, window->surface);
    xdg_surface_add_listener(window->shell_surface, &kSurfaceListener, window.get());
    window->toplevel = xdg_surface_get_toplevel(window->shell_surface);
    xdg_toplevel_add_listener(window->toplevel, &kToplevelListener, nullptr);
    if (title) xdg_toplevel_set_title(window->toplevel, title->c_str());
    if (fixed_size) {
      xdg_toplevel_set_min_size(window->toplevel, kSide, kSide);
      xdg_toplevel_set_max_size(window->toplevel, kSide, kSide);
    }
    wl_surface_commit(window->surface);
    while (!window->configured) {
      if (wl_display_dispatch(display_) < 0) throw std::runtime_error("lost the compositor");
    }
    xdg_surface_ack_configure(window->shell_surface, window->serial);
    window->buffer = NewBuffer();
    wl_surface_attach(window->surface, window->buffer, 0, 0);
    wl_surface_damage(window->surface, 0, 0, kSide, kSide);
    wl_surface_commit(window->surface);
    RoundTrip();
    windows_.push_back(std::move(window));
  }

  bool Close(std::size_t number) {
    if (number == 0 || number > windows_.size() || !windows_[number - 1]) return false;
    Destroy(windows_[number - 1]);
    RoundTrip();
    return true;
  }

  void CloseLast() {
    Destroy(windows_.back());
    windows_.pop_back();
    RoundTrip();
  }

  wl_display* display() const { return display_; }

 private:
  // A pool of its own for every buffer: a compositor may defer growing a pool
  // whose buffers are in use.
  wl_buffer* NewBuffer() {
    const int memory = memfd_create("wayland_toplevels", MFD_CLOEXEC);
    if (memory < 0 || ftruncate(memory, kBufferBytes) != 0) {
      if (memory >= 0) close(memory);
      throw std::runtime_error("cannot make shared memory");
    }
    wl_shm_pool* pool = wl_shm_create_pool(globals_.shm, memory, kBufferBytes);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, kSide, kSide, kStride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the memory; neither the pool nor the descriptor is needed.
    wl_shm_pool_destroy(pool);
    close(memory);
    return buffer;
  }

  static void Destroy(std::unique_ptr<Window>& window) {
    if (!window) return;
    xdg_toplevel_destroy(window->toplevel);
    xdg_surface_destroy(window->shell_surface);
    wl_surface_destroy(window->surface);
    wl_buffer_destroy(window->buffer);
    window.reset();
  }

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  Globals globals_;
  std::vector<std::unique_ptr<Window>> windows_;
};

// Answers the commands in the complete lines of input, and drops them.
void RunCommands(Client& client, std::string& input) {
  std::size_t end;
  while ((end = input.find('\n')) != std::string::npos) {
    const std::string line = input.substr(0, end);
    input.erase(0, end + 1);
    if (line.rfind("close ", 0) == 0) {
      const std::size_t number = std::stoul(line.substr(6));
      if (client.Close(number)) std::printf("closed %zu\n", number);
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool churn = false;
  std::vector<std::optional<std::string>> titles;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--churn") {
      churn = true;
    } else if (argument == "untitled") {
      titles.emplace_back();
    } else if (argument.rfind("title=", 0) == 0) {
      titles.emplace_back(argument.substr(6));
    } else {
      std::fprintf(stderr, "wayland_toplevels: bad argument: %s\n", argv[i]);
      return 2;
    }
  }
  try {
    Client client;
    for (const auto& title : titles) client.Open(title);
    std::printf("ready\n");
    std::fflush(stdout);

    std::string input;
    for (;;) {
      if (churn) {
        client.Open(std::string("churn"), /*fixed_size=*/true);
        client.CloseLast();
      }
      // A full socket is no failure: what is left goes out once it drains.
      const bool flushed = wl_display_flush(client.display()) >= 0;
      if (!flushed && errno != EAGAIN) throw std::runtime_error("lost the compositor");
      pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0},
                         {wl_display_get_fd(client.display()),
                          static_cast<short>(flushed ? POLLIN : POLLIN | POLLOUT), 0}};
      if (poll(waits, 2, churn ? 0 : -1) < 0) continue;
      if (waits[0].revents) {
        char chunk[256];
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) break;
        input.append(chunk, static_cast<std::size_t>(n));
        RunCommands(client, input);
      }
      if ((waits[1].revents & ~POLLOUT) && wl_display_dispatch(client.display()) < 0) {
        throw std::runtime_error("lost the compositor");
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "wayland_toplevels: %s\n", error.what());
    return 1;
  }
  return 0;
}
