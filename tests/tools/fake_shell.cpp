// fake_shell: owns GNOME Shell's bus name on the session bus and answers the
// extension's GetWindows as told, for what no real Shell can be made to say:
// an error reply of any name and text, or a window list of any content; or,
// with no extension answering, the Shell's GetExtensionInfo of
// window-list@quorvane with any state and error text (a state "none" answers
// as for an extension the Shell does not know).
//
//   fake_shell error NAME MESSAGE
//   fake_shell windows [ID XID TITLE]...
//   fake_shell extension STATE ERROR
//
// Prints "ready" once the name is its own and the object answers; ends when
// its standard input closes. Exit status 2 for bad arguments, 1 when the bus
// fails.
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Window {
  std::uint64_t id;
  std::uint32_t x_window;
  const char* title;
};

struct Script {
  bool extension_state = false;
  const char* state = nullptr;
  bool error = false;
  const char* name = nullptr;
  const char* message = nullptr;
  std::vector<Window> windows;
};

int GetWindows(sd_bus_message* call, void* data, sd_bus_error*) noexcept {
  const Script& script = *static_cast<const Script*>(data);
  if (script.error) {
    const sd_bus_error error = SD_BUS_ERROR_MAKE_CONST(script.name, script.message);
    return sd_bus_reply_method_error(call, &error);
  }
  sd_bus_message* reply = nullptr;
  int result = sd_bus_message_new_method_return(call, &reply);
  if (result >= 0) result = sd_bus_message_open_container(reply, 'a', "(tus)");
  for (const Window& window : script.windows) {
    if (result >= 0) {
      result = sd_bus_message_append(reply, "(tus)", window.id, window.x_window, window.title);
    }
  }
  if (result >= 0) result = sd_bus_message_close_container(reply);
  if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return result;
}

int GetExtensionInfo(sd_bus_message* call, void* data, sd_bus_error*) noexcept {
  const Script& script = *static_cast<const Script*>(data);
  const char* uuid = nullptr;
  int result = sd_bus_message_read(call, "s", &uuid);
  sd_bus_message* reply = nullptr;
  if (result >= 0) result = sd_bus_message_new_method_return(call, &reply);
  if (result >= 0) result = sd_bus_message_open_container(reply, 'a', "{sv}");
  if (result >= 0 && std::strcmp(uuid, "window-list@quorvane") == 0 &&
      std::strcmp(script.state, "none") != 0) {
    result = sd_bus_message_append(reply, "{sv}{sv}{sv}", "uuid", "s", uuid, "state", "d",
                                   std::strtod(script.state, nullptr), "error", "s",
                                   script.message);
  }
  if (result >= 0) result = sd_bus_message_close_container(reply);
  if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return result;
}

const sd_bus_vtable kExtensions[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetExtensionInfo", "s", "a{sv}", GetExtensionInfo, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kWindowList[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetWindows", "", "a(tus)", GetWindows, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

int Usage() {
  std::fprintf(stderr,
               "usage: fake_shell error NAME MESSAGE\n"
               "       fake_shell windows [ID XID TITLE]...\n"
               "       fake_shell extension STATE ERROR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Script script;
  if (argc == 4 && std::strcmp(argv[1], "error") == 0) {
    script.error = true;
    script.name = argv[2];
    script.message = argv[3];
  } else if (argc == 4 && std::strcmp(argv[1], "extension") == 0) {
    script.extension_state = true;
    script.state = argv[2];
    script.message = argv[3];
  } else if (argc >= 2 && std::strcmp(argv[1], "windows") == 0 && (argc - 2) % 3 == 0) {
    for (int i = 2; i < argc; i += 3) {
      script.windows.push_back({std::strtoull(argv[i], nullptr, 0),
                                static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 0)),
                                argv[i + 2]});
    }
  } else {
    return Usage();
  }

  sd_bus* bus = nullptr;
  int result = sd_bus_open_user(&bus);
  if (result >= 0 && script.extension_state) {
    result = sd_bus_add_object_vtable(bus, nullptr, "/org/gnome/Shell",
                                      "org.gnome.Shell.Extensions", kExtensions, &script);
  } else if (result >= 0) {
    result = sd_bus_add_object_vtable(bus, nullptr, "/org/quorvane/WindowList",
                                      "org.quorvane.WindowList", kWindowList, &script);
  }
  if (result >= 0) result = sd_bus_request_name(bus, "org.gnome.Shell", 0);
  if (result < 0) {
    std::fprintf(stderr, "fake_shell: %s\n", std::strerror(-result));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  for (;;) {
    result = sd_bus_process(bus, nullptr);
    if (result < 0) break;
    if (result > 0) continue;
    pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                     {STDIN_FILENO, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) {
      char byte;
      if (::read(STDIN_FILENO, &byte, 1) <= 0) break;
    }
  }
  sd_bus_flush_close_unref(bus);
  return result < 0 ? 1 : 0;
}
