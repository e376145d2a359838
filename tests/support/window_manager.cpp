#include "support/window_manager.h"

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace quorvane::testing {
namespace {

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace

WindowManager::WindowManager(const std::string& name, const std::string& display)
    : display_(display), home_(MakeTempDir()) {
  std::vector<std::string> argv;
  if (name == "openbox" || name == "icewm" || name == "metacity" || name == "fluxbox") {
    argv = {name};
  } else if (name == "i3") {
    // Without its version line i3 takes the file for an old one and converts it,
    // adding a bar that starts programs of its own.
    WriteFile(home_ + "/i3.conf", "# i3 config file (v4)\nfont pango:monospace 8\n");
    argv = {"i3", "-c", home_ + "/i3.conf"};
  } else if (name == "xfwm4") {
    StartBus();
    argv = {"xfwm4", "--compositor=off", "--sm-client-disable"};
  } else if (name == "mutter") {
    StartBus();
    argv = {"mutter", "--x11", "--replace", "--sm-disable"};
  } else if (name == "ctwm") {
    // -W: no welcome window over the desktop while it starts.
    argv = {"ctwm", "-W"};
  } else if (name == "fvwm") {
    argv = {"fvwm"};
  } else if (name == "twm" || name == "twm placing by hand") {
    // Without RandomPlacement twm waits for the mouse to place each new window,
    // holding the server grabbed meanwhile.
    WriteFile(home_ + "/twmrc", name == "twm" ? "RandomPlacement\n" : "\n");
    argv = {"twm", "-f", home_ + "/twmrc"};
    announces_itself_ = false;
  } else {
    throw std::invalid_argument("unknown window manager " + name);
  }
  RunOptions options;
  // exec keeps the PID the manager's; its chatter goes to a file, so that it never
  // fills a pipe nobody reads.
  options.argv = {"/bin/sh", "-c", "exec \"$@\" >\"$HOME/manager.log\" 2>&1", "sh"};
  options.argv.insert(options.argv.end(), argv.begin(), argv.end());
  options.env = Environment();
  manager_ = std::make_unique<ChildProcess>(options);
}

WindowManager::~WindowManager() {
  programs_.clear();
  manager_.reset();
  bus_.reset();
  RemoveTree(home_);
}

void WindowManager::StartBus() {
  RunOptions bus;
  bus.argv = {"dbus-daemon", "--session", "--nofork", "--print-address=1",
              "--address=unix:path=" + home_ + "/bus"};
  bus_ = std::make_unique<ChildProcess>(bus);
  const std::optional<std::string> address = bus_->ReadLine(60);
  if (!address) throw std::runtime_error("the D-Bus session bus did not start");
  bus_env_ = {"DBUS_SESSION_BUS_ADDRESS=" + *address};
}

void WindowManager::Quit() {
  manager_->Signal(SIGTERM);
  manager_->Wait(60);
}

std::vector<std::string> WindowManager::Environment() const {
  std::vector<std::string> env = {"DISPLAY=" + display_, "HOME=" + home_,
                                  "XDG_RUNTIME_DIR=" + home_, "XDG_CONFIG_HOME=" + home_,
                                  // GTK would otherwise look for an accessibility bus.
                                  "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"};
  env.insert(env.end(), bus_env_.begin(), bus_env_.end());
  return env;
}

void WindowManager::StartProgram(std::vector<std::string> argv) {
  RunOptions options;
  options.argv = std::move(argv);
  options.env = Environment();
  programs_.push_back(std::make_unique<ChildProcess>(options));
}

std::string WindowManager::Log() const { return ReadFileBytes(home_ + "/manager.log"); }

}  // namespace quorvane::testing
