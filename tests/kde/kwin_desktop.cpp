#include "kde/kwin_desktop.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include "support/x_display_files.h"

namespace quorvane::testing {
namespace {

// A loaded 2-core machine may take a long while to bring KWin, Xwayland and a
// program up; these are the longest the tests wait for them.
constexpr auto kStartTimeout = std::chrono::seconds(90);

bool TimeLeft(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::steady_clock::now() < deadline;
}
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
}

// A session bus with no service directories: nothing on it starts other
// programs (portals, accessibility) that would outlive the test.
std::string BusConfiguration(const std::string& socket_path) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:path=" + socket_path + "</listen>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

// argv run with its standard output and error appended to log.
std::vector<std::string> Logged(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<std::string> shell = {"sh", "-c", "exec \"$0\" \"$@\" >>'" + log + "' 2>&1"};
  shell.insert(shell.end(), argv.begin(), argv.end());
  return shell;
}

// The parent pid, command name and arguments of a process; empty name when it
// is gone.
struct ProcessFacts {
  int parent = -1;
  std::string name;
  std::vector<std::string> arguments;
};
ProcessFacts FactsOf(int pid) {
  ProcessFacts facts;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return facts;
  // pid (comm) state ppid ...: comm may hold spaces and parentheses.
  const std::size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return facts;
  facts.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  std::string state;
  rest >> state >> facts.parent;
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  for (std::string argument; std::getline(cmdline, argument, '\0');) {
    facts.arguments.push_back(argument);
  }
  return facts;
}

// The major version of the KWin at program (its --version: "kwin 6.3.6"); 0
// when it does not say.
int KWinMajorVersion(const std::string& program) {
  RunOptions options;
  options.argv = {program, "--version"};
  options.env = {"WAYLAND_DISPLAY=", "DISPLAY=", "QT_QPA_PLATFORM=offscreen"};
  options.timeout_seconds = 30;
  const RunResult result = RunProcess(options);
  const std::string text = result.out + result.err;
  const std::size_t at = text.find("kwin ");
  if (at == std::string::npos) return 0;
  return std::atoi(text.c_str() + at + 5);
}

// The Xwayland that process parent started: its pid and display; -1 when none.
std::pair<int, std::string> XwaylandOf(int parent) {
  for (const std::string& entry : ListDirectory("/proc")) {
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(entry);
    const ProcessFacts facts = FactsOf(pid);
    if (facts.parent != parent || facts.name != "Xwayland") continue;
    for (const std::string& argument : facts.arguments) {
      if (argument.size() > 1 && argument[0] == ':') return {pid, argument};
    }
  }
  return {-1, ""};
}

}  // namespace

const std::string& InstalledPrefix() {
  struct Prefix {
    Prefix() : path(MakeTempDir()) {
      RunOptions options;
      options.argv = {"cmake", "--install", QUORVANE_BUILD_DIR, "--prefix", path};
      options.env = {"DESTDIR="};
      const RunResult install = RunProcess(options);
      if (install.exit_code != 0) {
        throw std::runtime_error("cmake --install failed: " + install.out + install.err);
      }
    }
    ~Prefix() { RemoveTree(path); }
    std::string path;
  };
  static const Prefix prefix;
  return prefix.path;
}

KWinDesktop::KWinDesktop(const std::string& data_directories, const std::string& window_rules)
    : directory_(MakeTempDir()), runtime_directory_(directory_ + "/run") {
  const std::string home = directory_ + "/home";
  for (const std::string& path :
       {runtime_directory_, home, home + "/.config", directory_ + "/bin"}) {
    if (::mkdir(path.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + path);
  }
  if (!window_rules.empty()) WriteFile(home + "/.config/kwinrulesrc", window_rules);
  // KWin finds desktop entries only through a menu, which a desktop installs
  // (Debian 12's KDE libraries bring one, a bare Debian 13 none): the smallest
  // that takes in every entry.
  if (::mkdir((home + "/.config/menus").c_str(), 0700) != 0) {
    throw std::runtime_error("cannot make " + home + "/.config/menus");
  }
  WriteFile(home + "/.config/menus/applications.menu",
            "<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/>"
            "<Include><All/></Include></Menu>\n");

  WriteFile(directory_ + "/bus.conf", BusConfiguration(directory_ + "/bus"));
  RunOptions bus;
  bus.argv = {"dbus-daemon", "--nofork", "--print-address", "--config-file=" + directory_ + "/bus.conf"};
  bus_ = std::make_unique<ChildProcess>(bus);
  const auto address = bus_->ReadLine(60);
  if (!address || address->empty()) {
    throw std::runtime_error("dbus-daemon did not start: " + bus_->Wait(5).err);
  }
  bus_address_ = *address;

  // The packaged kwin_wayland carries a file capability that a container may
  // refuse to exec; a plain copy has none. It keeps its name, by which KWin
  // finds its own platform plugin.
  RunOptions copy;
  copy.argv = {"cp", "/usr/bin/kwin_wayland", directory_ + "/bin/kwin_wayland"};
  const RunResult copied = RunProcess(copy);
  if (copied.exit_code != 0) throw std::runtime_error("cannot copy kwin_wayland: " + copied.err);
  major_version_ = KWinMajorVersion(directory_ + "/bin/kwin_wayland");
  // KWin 6 opens its display's sockets only in a directory root or its user owns.
  EnsureX11SocketDirectory();

  RunOptions kwin;
  kwin.argv = Logged({directory_ + "/bin/kwin_wayland", "--virtual", "--xwayland", "--socket",
                      socket_, "--no-lockscreen", "--no-global-shortcuts", "--width", "1280",
                      "--height", "800"},
                     directory_ + "/kwin.log");
  kwin.env = {"XDG_RUNTIME_DIR=" + runtime_directory_, "HOME=" + home,
              "XDG_CONFIG_HOME=" + home + "/.config", "XDG_CACHE_HOME=" + home + "/.cache",
              "XDG_DATA_HOME=" + home + "/.local/share", "XDG_DATA_DIRS=" + data_directories,
              "DBUS_SESSION_BUS_ADDRESS=" + bus_address_, "KWIN_COMPOSE=Q", "WAYLAND_DISPLAY=",
              "DISPLAY="};
  kwin_ = std::make_unique<ChildProcess>(kwin);

  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  const auto fail = [&](const std::string& what) {
    throw std::runtime_error(what + "; KWin's log:\n" + ReadFileBytes(directory_ + "/kwin.log"));
  };
  const std::string socket_path = runtime_directory_ + "/" + socket_;
  struct stat status;
  while (::stat(socket_path.c_str(), &status) != 0) {
    if (!TimeLeft(deadline)) fail("KWin did not open its socket");
    Pause();
  }
  if (major_version_ >= 6) {
    // The display KWin holds; the first client below starts its Xwayland.
    std::string display;
    while ((display = DisplayLockedBy(kwin_->pid())).empty()) {
      if (!TimeLeft(deadline)) fail("KWin did not open an X display");
      Pause();
    }
    x_display_ = display;
  } else {
    while (x_display_.empty()) {
      if (!TimeLeft(deadline)) fail("KWin did not start Xwayland");
      std::tie(xwayland_pid_, x_display_) = XwaylandOf(kwin_->pid());
      if (x_display_.empty()) Pause();
    }
  }
  // KWin is its Xwayland's window manager once it names itself on the root.
  for (;;) {
    RunOptions check;
    check.argv = {"xprop", "-display", x_display_, "-root", "_NET_SUPPORTING_WM_CHECK"};
    check.timeout_seconds = 30;
    if (RunProcess(check).out.find("window id") != std::string::npos) break;
    if (!TimeLeft(deadline)) fail("KWin did not manage Xwayland's windows");
    Pause();
  }
  if (xwayland_pid_ < 0) xwayland_pid_ = XwaylandOf(kwin_->pid()).first;
  WaitForCaptions({});
}

KWinDesktop::~KWinDesktop() {
  Thaw();
  kwin_->Signal(SIGTERM);
  kwin_->Wait(20);  // SIGKILL after that
  // KWin ends its Xwayland as it quits; one left over is ended by its pid.
  if (xwayland_pid_ > 0 && FactsOf(xwayland_pid_).name == "Xwayland") {
    ::kill(xwayland_pid_, SIGKILL);
  }
  bus_.reset();
  RemoveTree(directory_);
}

std::vector<std::string> KWinDesktop::ClientEnvironment() const {
  const std::string home = directory_ + "/home";
  // WAYLAND_SOCKET stays unset: libwayland fails on an empty one.
  return {"XDG_RUNTIME_DIR=" + runtime_directory_, "WAYLAND_DISPLAY=" + socket_,
          "DISPLAY=" + x_display_,
          "DBUS_SESSION_BUS_ADDRESS=" + bus_address_, "HOME=" + home,
          "XDG_CONFIG_HOME=" + home + "/.config", "XDG_CACHE_HOME=" + home + "/.cache",
          // No accessibility bus and no settings daemon for the toolkits to start.
          "NO_AT_BRIDGE=1", "QT_ACCESSIBILITY=0", "GSETTINGS_BACKEND=memory"};
}

const std::string& KWinDesktop::directory() const { return directory_; }

void KWinDesktop::Freeze() { kwin_->Signal(SIGSTOP); }

void KWinDesktop::Thaw() { kwin_->Signal(SIGCONT); }

void KWinDesktop::WaitForCaptions(const std::vector<std::string>& captions) const {
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  std::string last;
  for (;;) {
    try {
      const std::vector<KWinWindow> windows = KWinStackingOrder(bus_address_);
      last.clear();
      for (const KWinWindow& window : windows) last += " \"" + window.caption + "\"";
      const bool all = std::all_of(captions.begin(), captions.end(), [&](const std::string& c) {
        return std::any_of(windows.begin(), windows.end(),
                           [&](const KWinWindow& window) { return window.caption == c; });
      });
      if (all) return;
    } catch (const std::runtime_error& error) {
      last = error.what();  // KWin may not be on the bus yet
    }
    if (!TimeLeft(deadline)) {
      throw std::runtime_error("KWin did not show every window; it has:" + last +
                               "\nKWin's log:\n" + ReadFileBytes(directory_ + "/kwin.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

std::vector<KWinWindow> KWinDesktop::SettledStackingOrder() const {
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  std::vector<KWinWindow> previous = KWinStackingOrder(bus_address_);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<KWinWindow> current = KWinStackingOrder(bus_address_);
    if (current == previous) return current;
    if (!TimeLeft(deadline)) throw std::runtime_error("KWin's stacking order keeps changing");
    previous = std::move(current);
  }
}

DesktopProgram::DesktopProgram(const KWinDesktop& desktop, const std::vector<std::string>& argv,
                               const std::vector<std::string>& environment) {
  RunOptions options;
  options.argv = Logged(argv, desktop.directory() + "/programs.log");
  options.env = desktop.ClientEnvironment();
  options.env.insert(options.env.end(), environment.begin(), environment.end());
  process_ = std::make_unique<ChildProcess>(options);
}

WaylandWindowsOnKWin::WaylandWindowsOnKWin(const KWinDesktop& desktop,
                                           const std::vector<std::string>& titles, bool churn) {
  RunOptions options;
  options.argv = {WAYLAND_TOPLEVELS_BINARY};
  if (churn) options.argv.push_back("--churn");
  for (const std::string& title : titles) options.argv.push_back("title=" + title);
  options.env = desktop.ClientEnvironment();
  tool_ = std::make_unique<ChildProcess>(options);
  if (tool_->ReadLine(std::chrono::duration<double>(kStartTimeout).count()) != "ready") {
    throw std::runtime_error("wayland_toplevels did not open its windows: " + tool_->Wait(5).err);
  }
}

WaylandWindowsOnKWin::~WaylandWindowsOnKWin() {
  tool_->CloseStdin();
  tool_->Wait(10);
}

QuorvaneRun RunQuorvaneOnKWin(const KWinDesktop& desktop, const std::string& program,
                              const std::vector<std::string>& environment) {
  const std::string directory = MakeTempDir();
  RunOptions options;
  options.argv = {program};
  options.env = desktop.ClientEnvironment();
  options.env.insert(options.env.end(), environment.begin(), environment.end());
  options.cwd = directory;
  options.timeout_seconds = 60;
  QuorvaneRun run;
  run.process = RunProcess(options);
  run.files = ListDirectory(directory);
  run.report = ReadFileBytes(directory + "/Quorvane1.txt");
  RemoveTree(directory);
  return run;
}

}  // namespace quorvane::testing
