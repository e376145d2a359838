/*
 * Starts headless compositors as child processes, each in a private runtime directory, and runs
 * window-opening clients and quorvane against them. A factory makes the directory, sets up the
 * command and environment, spawns the process and returns only after a socket has appeared or the
 * program has printed "ready". The waits fill in socket_ and x_display_, from which
 * ClientEnvironment() builds what a client needs, so clients come after the waits. A start that
 * fails throws with the compositor's log or standard error, and the destructor still cleans up.
 */
#include "wayland/wayland_desktop.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>

#include "support/x_display_files.h"

namespace quorvane::testing {
namespace {

// Limits each wait separately, not the whole start: sway with Xwayland may take 20 seconds to open
// its socket and another 20 to hold a display before the start fails. Replies from the window tool
// get the same limit.
constexpr double kStartSeconds = 20;

// The user a compositor runs as when the tests run as root: sway will not run
// as root, and CI runs as root.
constexpr unsigned kNobody = 65534;

// Leaves argv alone unless the tests run as root; then {"weston", "--no-config"} becomes
// {"setpriv", ..., "--clear-groups", "weston", "--no-config"}. The ids written out here must equal
// kNobody, to whom the runtime directory is given.
std::vector<std::string> AsCompositorUser(std::vector<std::string> argv) {
  if (::geteuid() != 0) return argv;
  // setpriv (util-linux) changes the user and execs the program in the same
  // process, so the pid stays the compositor's.
  argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return argv;
}

// A runtime directory of mode 0700 that the compositor's user owns. Under
// /tmp, which every user can reach, whatever TMPDIR says.
std::string MakeRuntimeDirectory() {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char path[] = "/tmp/quorvane-wayland-XXXXXX";
  if (::mkdtemp(path) == nullptr) throw std::runtime_error("mkdtemp failed");
  // With mode 0700 a directory still owned by root would be closed to the compositor running as
  // nobody.
  if (::geteuid() == 0 && ::chown(path, kNobody, kNobody) != 0) {
    throw std::runtime_error("cannot give the runtime directory to nobody");
  }
  return path;
}

void WriteFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  std::fputs(text.c_str(), file);
  std::fclose(file);
  if (::geteuid() == 0) ::chown(path.c_str(), kNobody, kNobody);
}

// "wayland-N" for the first socket the directory holds; empty when none.
std::string SocketIn(const std::string& directory) {
  for (const std::string& name : ListDirectory(directory)) {
    struct stat status;
    // The type test passes over wayland-1.lock, the regular file libwayland keeps beside the
    // socket wayland-1; the prefix passes over other sockets, such as sway's own for swaymsg.
    if (::stat((directory + "/" + name).c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
        name.rfind("wayland-", 0) == 0) {
      return name;
    }
  }
  return "";
}

}  // namespace

std::unique_ptr<Compositor> Compositor::Sway(bool xwayland) {
  std::unique_ptr<Compositor> sway(new Compositor);
  sway->runtime_directory_ = MakeRuntimeDirectory();
  // A reference into the object the unique_ptr owns, so it holds until the return, and handing the
  // pointer to the caller moves no string.
  const std::string& directory = sway->runtime_directory_;
  if (xwayland) EnsureX11SocketDirectory();
  // A churning window takes no focus from the others, so they get no events
  // from it: sway drops a client that falls behind on its events.
  WriteFile(directory + "/config", std::string(xwayland ? "xwayland enable\n" : "xwayland disable\n") +
                                       "no_focus [title=\"^churn$\"]\n");
  RunOptions options;
  // sway picks its socket's name itself; its log goes to a file, where it
  // cannot fill a pipe nobody reads.
  options.argv = AsCompositorUser(
      {"sh", "-c", "exec sway -c \"$1/config\" >\"$1/log\" 2>&1", "sh", directory});
  // Headless output and pixman rendering need neither a screen nor a GPU. HOME points into the
  // private directory, and the empty display variables keep sway from opening as a window inside
  // the session the tests run in.
  options.env = {"XDG_RUNTIME_DIR=" + directory, "HOME=" + directory, "WLR_BACKENDS=headless",
                 "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "WAYLAND_DISPLAY=",
                 "DISPLAY="};
  // The shell execs sway too, so pid() is sway's own: WaitForXDisplay looks for that pid, and
  // tests stop and kill it.
  sway->process_ = std::make_unique<ChildProcess>(options);
  sway->as_nobody_ = ::geteuid() == 0;
  // socket_ is still empty here, so the first wayland- socket to appear is taken, whatever number
  // sway gave it.
  sway->WaitForSocket(directory + "/log");
  if (xwayland) sway->WaitForXDisplay(directory + "/log");
  return sway;
}

// Goes through the same steps as Sway() but without the change of user, so as_nobody_ stays false
// and AsClient() returns its argument unchanged.
std::unique_ptr<Compositor> Compositor::Labwc() {
  std::unique_ptr<Compositor> labwc(new Compositor);
  labwc->runtime_directory_ = MakeRuntimeDirectory();
  const std::string& directory = labwc->runtime_directory_;
  EnsureX11SocketDirectory();
  // labwc runs as the tests' user, root too: the directory is its own.
  if (::geteuid() == 0 && ::chown(directory.c_str(), 0, 0) != 0) {
    throw std::runtime_error("cannot take the runtime directory back");
  }
  // Must exist before the start, since -C names it. It is left empty, so labwc reads no settings
  // from it.
  const std::string configuration = directory + "/labwc";
  if (::mkdir(configuration.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + configuration);
  RunOptions options;
  options.argv = {"sh", "-c", "exec labwc -C \"$1/labwc\" >\"$1/log\" 2>&1", "sh", directory};
  options.env = {"XDG_RUNTIME_DIR=" + directory, "HOME=" + directory,
                 "XDG_CONFIG_HOME=" + directory, "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                 "WLR_LIBINPUT_NO_DEVICES=1", "WAYLAND_DISPLAY=", "DISPLAY="};
  labwc->process_ = std::make_unique<ChildProcess>(options);
  labwc->WaitForSocket(directory + "/log");
  labwc->WaitForXDisplay(directory + "/log");
  return labwc;
}

// Asks every 20 ms for the display locked by pid(), so process_ must be set first. Until it
// returns, x_display_ is empty and ClientEnvironment() gives no DISPLAY.
void Compositor::WaitForXDisplay(const std::string& log) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kStartSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    x_display_ = DisplayLockedBy(pid());
    if (!x_display_.empty()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("the compositor held no X display: " + ReadFileBytes(log));
}

std::vector<std::string> Compositor::AsClient(const std::vector<std::string>& argv) const {
  return as_nobody_ ? AsCompositorUser(argv) : argv;
}

// sway adds its user and process ids to the name, so only the prefix is matched. The directory
// serves a single compositor, so the first match is the right one.
std::string Compositor::SwaySocket() const {
  for (const std::string& name : ListDirectory(runtime_directory_)) {
    if (name.rfind("sway-ipc.", 0) == 0) return runtime_directory_ + "/" + name;
  }
  return "";
}

std::pair<int, int> SwayVersion() {
  // A static local: sway is run once per test program, on the first call, and later calls return
  // the stored pair.
  static const std::pair<int, int> version = [] {
    RunOptions options;
    options.argv = {"sway", "--version"};
    const RunResult result = RunProcess(options);
    int major = 0, minor = 0;
    const std::size_t at = result.out.find("version ");
    // "sway version 1.10.1" gives {1, 10}, as the scan stops after the second number. Text that
    // does not match leaves the zeros in place.
    if (at != std::string::npos) std::sscanf(result.out.c_str() + at, "version %d.%d", &major, &minor);
    return std::make_pair(major, minor);
  }();
  return version;
}

// Pairs compare number by number, so {1, 7} is below {1, 10}, which a decimal or text comparison
// would turn round. An unknown version, {0, 0}, counts as not sharing the list.
bool SwaySharesExtList() { return SwayVersion() >= std::make_pair(1, 10); }

std::unique_ptr<Compositor> Compositor::Weston() {
  std::unique_ptr<Compositor> weston(new Compositor);
  weston->runtime_directory_ = MakeRuntimeDirectory();
  const std::string& directory = weston->runtime_directory_;
  // Chosen before the start and passed as --socket, so WaitForSocket accepts this name and no
  // other.
  weston->socket_ = "wayland-weston";
  RunOptions options;
  options.argv = AsCompositorUser({"weston", "--backend=headless-backend.so", "--no-config",
                                   "--socket=" + weston->socket_, "--log=" + directory + "/log"});
  options.env = {"XDG_RUNTIME_DIR=" + directory, "HOME=" + directory, "WAYLAND_DISPLAY=",
                 "DISPLAY="};
  weston->process_ = std::make_unique<ChildProcess>(options);
  weston->WaitForSocket(directory + "/log");
  return weston;
}

std::unique_ptr<Compositor> Compositor::Scripted(const std::vector<std::string>& arguments) {
  return Tool(TOPLEVEL_COMPOSITOR_BINARY, arguments);
}

std::unique_ptr<Compositor> Compositor::Plasma(const std::vector<std::string>& arguments) {
  return Tool(PLASMA_COMPOSITOR_BINARY, arguments);
}

// Relies on a line from the program instead of polling for a socket: the first line of its output
// has to be exactly "ready". It runs as the tests' user, without setpriv.
std::unique_ptr<Compositor> Compositor::Tool(const std::string& program,
                                             const std::vector<std::string>& arguments) {
  std::unique_ptr<Compositor> scripted(new Compositor);
  scripted->runtime_directory_ = MakeRuntimeDirectory();
  scripted->socket_ = "wayland-scripted";
  RunOptions options;
  options.argv = {program};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  // The program listens where its clients will look, so it gets their environment. socket_ and
  // runtime_directory_ must therefore be set before this line.
  options.env = scripted->ClientEnvironment();
  scripted->process_ = std::make_unique<ChildProcess>(options);
  const auto line = scripted->process_->ReadLine(kStartSeconds);
  if (line != "ready") {
    throw std::runtime_error(program + " did not start: " + scripted->process_->Wait(5).err);
  }
  return scripted;
}

// Takes the socket's presence as the sign that the compositor is up. With socket_ empty any name
// will do and is stored, "wayland-1" for instance; with a name set, the wait goes on until that
// very name appears.
void Compositor::WaitForSocket(const std::string& log) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kStartSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string found = SocketIn(runtime_directory_);
    if (!found.empty() && (socket_.empty() || found == socket_)) {
      socket_ = found;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("the compositor did not start: " + ReadFileBytes(log));
}

// The process goes first, since a live compositor could still write into the directory being
// removed. This also runs when a wait throws inside a factory, as the unique_ptr there already
// owns the object.
Compositor::~Compositor() {
  process_.reset();  // SIGKILL reaches a stopped process too
  RemoveTree(runtime_directory_);
}

std::vector<std::string> Compositor::ClientEnvironment() const {
  std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime_directory_,
                                          "WAYLAND_DISPLAY=" + socket_};
  if (!x_display_.empty()) environment.push_back("DISPLAY=" + x_display_);
  return environment;
}

// Returns once the tool has printed "ready", so a test can list the windows straight away. The
// compositor must have finished its own start, because its socket name is copied into the
// environment here.
WaylandWindows::WaylandWindows(const Compositor& compositor,
                               const std::vector<std::optional<std::string>>& titles,
                               bool churn) {
  RunOptions options;
  options.argv = {WAYLAND_TOPLEVELS_BINARY};
  if (churn) options.argv.push_back("--churn");
  // An empty title and no title stay apart: "" becomes "title=", nullopt becomes "untitled".
  for (const auto& title : titles) options.argv.push_back(title ? "title=" + *title : "untitled");
  options.env = compositor.ClientEnvironment();
  tool_ = std::make_unique<ChildProcess>(options);
  if (tool_->ReadLine(kStartSeconds) != "ready") {
    throw std::runtime_error("wayland_toplevels did not open its windows: " + tool_->Wait(5).err);
  }
}

// A paused client could not notice its input closing and the wait would run out, so it is
// continued first; SIGCONT does nothing to a client that is running.
WaylandWindows::~WaylandWindows() {
  Resume();
  tool_->CloseStdin();
  tool_->Wait(10);
}

// Commands and replies are single lines in step: "close 2" must be answered by "closed 2". Between
// Pause() and Resume() the client cannot answer, so the call would fail.
void WaylandWindows::Close(int number) {
  tool_->WriteStdin("close " + std::to_string(number) + "\n");
  if (tool_->ReadLine(kStartSeconds) != "closed " + std::to_string(number)) {
    throw std::runtime_error("wayland_toplevels did not close window " + std::to_string(number));
  }
}

void WaylandWindows::Pause() { tool_->Signal(SIGSTOP); }

void WaylandWindows::Resume() { tool_->Signal(SIGCONT); }

RunOptions WaylandQuorvaneOptions(const DesktopEnvironment& desktop, const std::string& directory,
                                  const std::vector<std::string>& arguments) {
  RunOptions options;
  options.argv = {QuorvaneBinary()};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  // An explicit name wins over the compositor's socket. With neither, the variable is passed
  // empty.
  std::string wayland_display = desktop.wayland_display;
  if (wayland_display.empty() && desktop.compositor) wayland_display = desktop.compositor->socket();
  // libwayland prefers an open connection named by WAYLAND_SOCKET to WAYLAND_DISPLAY, so a value
  // from the tests' own session must not get through.
  options.env = {"WAYLAND_DISPLAY=" + wayland_display, "WAYLAND_SOCKET=",
                 "DISPLAY=" + desktop.x_display};
  options.env.push_back(
      "XDG_RUNTIME_DIR=" + (desktop.compositor ? desktop.compositor->runtime_directory() : "/tmp"));
  options.cwd = directory;
  options.timeout_seconds = 60;
  return options;
}

QuorvaneRun RunQuorvaneOn(const DesktopEnvironment& desktop,
                          const std::vector<std::string>& arguments) {
  const std::string directory = MakeTempDir();
  QuorvaneRun run;
  run.process = RunProcess(WaylandQuorvaneOptions(desktop, directory, arguments));
  // Listing and report have to be read before the directory is removed. The directory is fresh, so
  // the report's number is 1.
  run.files = ListDirectory(directory);
  run.report = ReadFileBytes(directory + "/Quorvane1.txt");
  RemoveTree(directory);
  return run;
}

QuorvaneRun RunQuorvaneOn(const Compositor& compositor,
                          const std::vector<std::string>& arguments) {
  return RunQuorvaneOn(DesktopEnvironment{&compositor, "", ""}, arguments);
}

// Runs quorvane with tracing on, then replays its standard error line by line, gathering each
// toplevel's last title and whether it closed. If "foot" and "edit" are announced and "edit" then
// closes, the result is {"foot"}.
std::vector<std::string> TitlesAsAnnounced(const Compositor& compositor) {
  const std::string directory = MakeTempDir();
  RunOptions options = WaylandQuorvaneOptions(DesktopEnvironment{&compositor, "", ""}, directory);
  options.env.push_back("WAYLAND_DEBUG=client");
  const RunResult run = RunProcess(options);
  RemoveTree(directory);
  // Events the client received, as libwayland 1.21 writes them
  //   [  123.456] zwlr_foreign_toplevel_manager_v1@3.toplevel(new id zwlr_..._v1@4278190080)
  //   [  123.456] zwlr_foreign_toplevel_handle_v1@4278190080.title("foot")
  // and from 1.23 on with "#" for "@" and the queue's name before the object.
  // Requests it sent have "-> " before them.
  const std::regex announced(R"(\.toplevel\(new id [a-z0-9_]+[@#]([0-9]+)\))");
  // The re delimiter is needed because the pattern itself contains )", which would end a plain raw
  // string. The greedy group and the anchor at the end keep quotes inside a title: title("a "b"
  // c") gives a "b" c. _handle_v1 fits the ext and the wlr protocol alike.
  const std::regex titled(R"re(_handle_v1[@#]([0-9]+)\.title\("(.*)"\)\s*$)re");
  const std::regex closed(R"(_handle_v1[@#]([0-9]+)\.closed\(\))");
  struct Toplevel {
    std::optional<std::string> title;
    bool closed = false;
  };
  // Kept beside the map because the map sorts ids as text, where "10" comes before "9".
  std::vector<std::string> order;  // object ids, as announced
  std::map<std::string, Toplevel> toplevels;
  std::size_t start = 0;
  while (start < run.err.size()) {
    std::size_t end = run.err.find('\n', start);
    // A last line without a newline still counts; start then passes the end and the loop stops.
    if (end == std::string::npos) end = run.err.size();
    const std::string line = run.err.substr(start, end - start);
    start = end + 1;
    if (line.find("-> ") != std::string::npos) continue;
    std::smatch match;
    if (std::regex_search(line, match, announced)) {
      order.push_back(match[1]);
      toplevels[match[1]] = Toplevel{};
    } else if (std::regex_search(line, match, titled)) {
      // A later title replaces the earlier one. An id that was never announced may get an entry
      // here, but it is not in order and so never reaches the result.
      toplevels[match[1]].title = match[2];
    } else if (std::regex_search(line, match, closed)) {
      toplevels[match[1]].closed = true;
    }
  }
  std::vector<std::string> titles;
  for (const std::string& id : order) {
    const Toplevel& toplevel = toplevels[id];
    if (toplevel.title && !toplevel.closed) titles.push_back(*toplevel.title);
  }
  return titles;
}

std::string HandleText(std::uint32_t handle) {
  // Eight digits and the terminating null: 0x1A2B becomes "00001A2B".
  char text[9];
  std::snprintf(text, sizeof text, "%08X", handle);
  return text;
}

}  // namespace quorvane::testing
