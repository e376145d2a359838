/*
 * Runs a headless GNOME Shell or mutter on private buses in a temporary directory, and runs client
 * programs against it. The constructor prepares directories, installation, extensions and
 * settings, then starts the buses and the compositor, since later steps need the paths and
 * addresses set by earlier ones. It then polls until the compositor can serve clients. The other
 * methods hand their programs an environment built by ClientEnvironment from the socket, bus
 * addresses and X display the constructor found, and those that wait for a result poll against a
 * deadline. The destructor takes things down in reverse: clients, compositor, buses, directory.
 */
#include "gnome/gnome_session.h"

#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/x_display_files.h"

namespace quorvane::testing {
namespace {

// A loaded 2-core machine starts a Shell in seconds; this is the bound.
constexpr double kStartSeconds = 120;
// A bare name, not a path: the compositor makes it under XDG_RUNTIME_DIR, and a client finds it
// through the same two variables.
constexpr char kSocket[] = "gnome-wl";

// Replaces what the file held. A file that would not open leaves the stream failed, so the one
// check after the write covers that too.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
}

// Makes a single level: the parent must exist, and a directory already there is an error, so
// callers list parents before children.
void MakeDirectory(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) throw std::runtime_error("cannot make " + path);
}

// The first line of a file, or "" when it cannot be read.
std::string FirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  // On a stream that did not open, getline leaves the string empty, so a process that ended after
  // /proc was listed is passed over by the caller.
  std::getline(file, line);
  return line;
}

// The display of the Xwayland that process pid started ("" while there is
// none): its first argument, as mutter gives it.
std::string XwaylandDisplayOf(int pid) {
  for (const std::string& entry : ListDirectory("/proc")) {
    // Only the all-digit names in /proc are processes.
    if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = FirstLine("/proc/" + entry + "/stat");
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last one. "812 (Xwayland) S 790 ..." gives state S and parent
    // 790.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(Xwayland)") == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != pid) {
      continue;
    }
    // Arguments are separated by NUL bytes: in "Xwayland\0:1\0-rootless" the first NUL is at 8,
    // and the C string that starts at 9 ends at the next NUL, giving ":1". A process without a
    // command line has no NUL and is skipped.
    const std::string cmdline = ReadFileBytes("/proc/" + entry + "/cmdline");
    const std::size_t first = cmdline.find('\0');
    if (first == std::string::npos) continue;
    return std::string(cmdline.c_str() + first + 1);
  }
  return "";
}

// The major version of the installed GNOME Shell ("GNOME Shell 48.7"); 0 when
// it does not say.
int InstalledShellMajorVersion() {
  RunOptions options;
  options.argv = {"gnome-shell", "--version"};
  options.timeout_seconds = 30;
  const RunResult result = RunProcess(options);
  const std::string prefix = "GNOME Shell ";
  const std::size_t at = result.out.find(prefix);
  // atoi stops at the dot, so "GNOME Shell 48.7" gives 48.
  return at == std::string::npos ? 0 : std::atoi(result.out.c_str() + at + prefix.size());
}

// Read from the steady clock, so a change of the wall clock cannot move a deadline. The value has
// meaning only against another one from here.
double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Returns once the compositor is ready for clients, and throws with the failing step's output or
// log where there is one.
GnomeSession::GnomeSession(const Options& options) {
  directory_ = MakeTempDir();
  ::chmod(directory_.c_str(), 0700);
  // Holds the Wayland socket, the session bus socket and Xwayland's authority file. It starts out
  // empty, so what the waits below find there belongs to this session.
  const std::string runtime = directory_ + "/run";
  const std::string home = directory_ + "/home";
  // A prefix given by the caller is used as it stands, without installing into it; the destructor
  // removes only directory_.
  prefix_ = options.installed_prefix.empty() ? directory_ + "/prefix" : options.installed_prefix;
  MakeDirectory(runtime, 0700);
  // The empty part comes first because it makes home itself, which the others need.
  for (const char* part : {"", "/.config", "/.config/glib-2.0", "/.config/glib-2.0/settings"}) {
    MakeDirectory(home + part, 0700);
  }
  // mutter starts Xwayland only when /tmp/.X11-unix is writable by everyone
  // and sticky.
  EnsureX11SocketDirectory();

  if (options.installed_prefix.empty()) {
    RunOptions install;
    install.argv = {"cmake", "--install", QUORVANE_BUILD_DIR, "--prefix", prefix_};
    const RunResult installed = RunProcess(install);
    if (installed.exit_code != 0) {
      throw std::runtime_error("cmake --install failed: " + installed.err);
    }
  }

  // Done before the compositor starts, so that the Shell meets the altered versions when it loads
  // the extension. The edit lands in prefix_, whichever prefix that is.
  if (options.extension_out_of_date) {
    const std::string metadata =
        prefix_ + "/share/gnome-shell/extensions/window-list@quorvane/metadata.json";
    std::string text = ReadFileBytes(metadata);
    const std::size_t list = text.find("\"shell-version\": [");
    // When the key is missing, this search starts at npos and fails as well.
    const std::size_t end = text.find(']', list);
    if (list == std::string::npos || end == std::string::npos) {
      throw std::runtime_error("no Shell versions in " + metadata + ": " + text);
    }
    // The span runs from the key through the closing bracket, so "shell-version": ["47", "48"] as
    // a whole becomes "shell-version": ["1"], and the rest of the metadata stays.
    text.replace(list, end + 1 - list, "\"shell-version\": [\"1\"]");
    WriteFile(metadata, text);
  }

  std::vector<std::string> enabled;
  if (options.enable_extension) enabled.push_back("window-list@quorvane");
  // This extension goes into the session's own data home, not the prefix, so an installed prefix
  // is left without it.
  if (options.introspection) {
    const std::string uuid = "introspection@quorvane-tests";
    const std::string extension = home + "/.local/share/gnome-shell/extensions/" + uuid;
    for (const char* part : {"/.local", "/.local/share", "/.local/share/gnome-shell",
                             "/.local/share/gnome-shell/extensions"}) {
      MakeDirectory(home + part, 0700);
    }
    MakeDirectory(extension, 0700);
    // Shell 43 and 44 load the imports form, 45 and later only ES modules.
    const std::string source = QUORVANE_SOURCE_DIR "/tests/gnome/" + uuid;
    // Its metadata is made by the build, naming the Shell versions found there.
    WriteFile(extension + "/metadata.json",
              ReadFileBytes(QUORVANE_BUILD_DIR "/gnome-shell/" + uuid + "/metadata.json"));
    // A version that could not be read counts as 0 and so takes the imports form.
    WriteFile(extension + "/extension.js",
              ReadFileBytes(source + (shell_major_version() < 45 ? "/extension-imports.js"
                                                                  : "/extension-module.js")));
    enabled.push_back(uuid);
  }
  // GSETTINGS_BACKEND=keyfile reads this instead of dconf.
  std::string list;
  // Builds the inside of a GVariant string array, with a comma before all but the first:
  // 'window-list@quorvane', 'introspection@quorvane-tests'.
  for (const std::string& uuid : enabled) list += (list.empty() ? "'" : ", '") + uuid + "'";
  // An empty array in GVariant text has no type to infer, hence the spelled-out "@as []".
  WriteFile(home + "/.config/glib-2.0/settings/keyfile",
            "[org/gnome/shell]\nenabled-extensions=" +
                (list.empty() ? std::string("@as []") : "[" + list + "]") + "\n");

  // The Shell asks logind on the system bus and gives up without one; any bus
  // that answers will do.
  const auto start_bus = [&](const std::string& socket, std::string& address) {
    RunOptions bus;
    // The daemon prints its address once it listens, so reading that line both waits for the start
    // and fetches the address. With --nofork the child stays the daemon itself, and ending the
    // child ends the bus.
    bus.argv = {"dbus-daemon", "--session", "--nofork", "--print-address",
                "--address=unix:path=" + socket};
    auto process = std::make_unique<ChildProcess>(bus);
    const auto line = process->ReadLine(kStartSeconds);
    if (!line) throw std::runtime_error("dbus-daemon did not start: " + process->Wait(5).err);
    address = *line;
    return process;
  };
  std::string system_bus_address;
  // Both buses come before the compositor, whose environment names their addresses. The one
  // standing in for the system bus runs the session configuration too.
  system_bus_ = start_bus(directory_ + "/system_bus", system_bus_address);
  session_bus_ = start_bus(runtime + "/bus", session_bus_address_);

  const std::string log = directory_ + "/compositor.log";
  const std::string program =
      options.compositor == Compositor::kGnomeShell ? "gnome-shell" : "mutter";
  // The paths reach sh as $1 to $3, so they need no quoting. exec puts the compositor in the
  // shell's place: the child's pid is then the parent that XwaylandDisplayOf looks for, and
  // signals reach the compositor directly.
  RunOptions compositor;
  // Its log goes to a file, where it cannot fill a pipe nobody reads.
  compositor.argv = {"sh", "-c",
                     "exec \"$1\" --headless --wayland --virtual-monitor 1280x800 "
                     "--wayland-display \"$2\" >\"$3\" 2>&1",
                     "sh", program, kSocket, log};
  // The XDG homes spelled out, so that no setting of the caller's moves the
  // keyfile or the extensions elsewhere.
  compositor.env = {"HOME=" + home,
                    "XDG_CONFIG_HOME=" + home + "/.config",
                    "XDG_DATA_HOME=" + home + "/.local/share",
                    "XDG_CACHE_HOME=" + home + "/.cache",
                    "XDG_RUNTIME_DIR=" + runtime,
                    "XDG_DATA_DIRS=" + prefix_ + "/share:/usr/local/share:/usr/share",
                    "GSETTINGS_BACKEND=keyfile",
                    "DBUS_SESSION_BUS_ADDRESS=" + session_bus_address_,
                    "DBUS_SYSTEM_BUS_ADDRESS=" + system_bus_address,
                    "NO_AT_BRIDGE=1",
                    "WAYLAND_DISPLAY=",
                    "WAYLAND_SOCKET=",
                    "DISPLAY="};
  compositor_ = std::make_unique<ChildProcess>(compositor);

  // One deadline for all the waits below: if the socket takes 100 seconds, 20 are left for the
  // rest.
  const double deadline = Seconds() + kStartSeconds;
  // The log is read at the moment of failure, so the message holds what the compositor wrote up to
  // then.
  const auto fail = [&](const std::string& what) {
    throw std::runtime_error(program + ": " + what + "; its log:\n" + ReadFileBytes(log));
  };
  // The condition is tested before the clock, so one that already holds succeeds even past the
  // deadline. The clock is not looked at while a probe runs.
  const auto wait_for = [&](const std::string& what, auto ready) {
    while (!ready()) {
      if (Seconds() > deadline) fail(what + " did not happen in time");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  };
  wait_for("the Wayland socket", [&] {
    struct stat status;
    return ::stat((runtime + "/" + kSocket).c_str(), &status) == 0;
  });
  // The display and the authority file may appear in different rounds, and clients need both. The
  // file's name ends in a part not known beforehand, so it is found by its prefix.
  wait_for("Xwayland's start", [&] {
    x_display_ = XwaylandDisplayOf(compositor_pid());
    for (const std::string& name : ListDirectory(runtime)) {
      if (name.rfind(".mutter-Xwaylandauth.", 0) == 0) x_authority_ = runtime + "/" + name;
    }
    return !x_display_.empty() && !x_authority_.empty();
  });
  // Xwayland can take clients before mutter manages its windows. xprop may exit with 0 although
  // the property is not set, so its text is tested too. From here on ClientEnvironment is
  // complete.
  wait_for("the window manager on the X display", [&] {
    RunOptions probe;
    probe.argv = {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"};
    probe.env = ClientEnvironment();
    const RunResult result = RunProcess(probe);
    return result.exit_code == 0 && result.out.find("window id") != std::string::npos;
  });
  // Plain mutter is ready at this point; the Shell still has its extensions to load.
  if (options.compositor == Compositor::kGnomeShell) {
    // The extension answers gdbus, if only with a refusal, once it is enabled;
    // one out of date never does, and the Shell's word on it is the sign;
    // without it, the Shell's name on the bus.
    wait_for("the Shell's start", [&] {
      // The state is a double inside a variant, which gdbus prints as <4.0>.
      if (options.extension_out_of_date) {
        RunOptions probe;
        probe.argv = {"gdbus", "call", "--session", "--dest", "org.gnome.Shell",
                      "--object-path", "/org/gnome/Shell", "--method",
                      "org.gnome.Shell.Extensions.GetExtensionInfo", "window-list@quorvane"};
        probe.env = ClientEnvironment();
        return RunProcess(probe).out.find("'state': <4.0>") != std::string::npos;
      }
      // A refusal can come only from the extension's object being there, so AccessDenied means it
      // is up; before that gdbus reports another error.
      if (options.enable_extension) {
        return CallExtensionWithGdbus().err.find("AccessDenied") != std::string::npos;
      }
      RunOptions probe;
      probe.argv = {"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                    "--object-path", "/org/freedesktop/DBus", "--method",
                    "org.freedesktop.DBus.NameHasOwner", "org.gnome.Shell"};
      probe.env = ClientEnvironment();
      return RunProcess(probe).out == "(true,)\n";
    });
  }
}

// Clients go first, while their compositor still runs, and the directory last, since the sockets
// and logs of all the others lie in it.
GnomeSession::~GnomeSession() {
  programs_.clear();  // SIGKILL, reaped
  if (compositor_) {
    // Ended gently, it ends its Xwayland too.
    compositor_->Signal(SIGCONT);
    // SIGCONT went first because a stopped process does not act on SIGTERM until it is continued.
    compositor_->Signal(SIGTERM);
    compositor_->Wait(30);
    compositor_.reset();
  }
  // The buses outlive the compositor, which is connected to them until it ends.
  session_bus_.reset();
  system_bus_.reset();
  RemoveTree(directory_);
}

// The display and authority are empty until the constructor has found Xwayland, so X programs can
// use this only after that wait.
std::vector<std::string> GnomeSession::ClientEnvironment() const {
  return {"WAYLAND_DISPLAY=" + std::string(kSocket),
          "XDG_RUNTIME_DIR=" + directory_ + "/run",
          "DBUS_SESSION_BUS_ADDRESS=" + session_bus_address_,
          "DISPLAY=" + x_display_,
          "XAUTHORITY=" + x_authority_,
          "HOME=" + directory_ + "/home",
          "NO_AT_BRIDGE=1"};
}

std::vector<std::string> GnomeSession::ClientEnvironmentWith(
    const std::vector<std::string>& env) const {
  // A variable given in env takes the place of the session's, so that each
  // name stands once in what the program is handed.
  std::vector<std::string> merged;
  for (const std::string& variable : ClientEnvironment()) {
    // The name keeps its "=", so a given "DISPLAY=:9" replaces DISPLAY and leaves WAYLAND_DISPLAY
    // alone.
    const std::string name = variable.substr(0, variable.find('=') + 1);
    if (std::none_of(env.begin(), env.end(),
                     [&](const std::string& given) { return given.rfind(name, 0) == 0; })) {
      merged.push_back(variable);
    }
  }
  // Variables the session does not set are added here as well.
  merged.insert(merged.end(), env.begin(), env.end());
  return merged;
}

// A file of the same name is replaced, and the file goes with the session's directory. Directories
// within name must exist already.
std::string GnomeSession::WriteFileInSession(const std::string& name,
                                             const std::string& text) const {
  const std::string path = directory_ + "/" + name;
  WriteFile(path, text);
  return path;
}

// Returns at once, without waiting for a window; the WaitFor methods and XWindowNamed do that. The
// program is held until the destructor ends it.
void GnomeSession::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env) {
  RunOptions options;
  // After the shift, "$@" is the program and its arguments. The log is opened for appending
  // because all started programs share it, and exec makes the child the program itself, so that
  // killing the child kills the program.
  options.argv = {"sh", "-c", "log=$1; shift; exec \"$@\" >>\"$log\" 2>&1", "sh",
                  directory_ + "/programs.log"};
  options.argv.insert(options.argv.end(), argv.begin(), argv.end());
  options.env = ClientEnvironmentWith(env);
  programs_.push_back(std::make_unique<ChildProcess>(options));
}

// An empty program name stands for the installed quorvane. Values in env override the session's.
QuorvaneRun GnomeSession::RunQuorvane(const std::string& program,
                                      const std::vector<std::string>& env) const {
  RunOptions options;
  options.argv = {program.empty() ? InstalledQuorvane() : program};
  options.env = ClientEnvironmentWith(env);
  options.timeout_seconds = 60;
  return RunInFreshDirectory(options);
}

// Runs quorvane anew for each look, since one run lists the windows once. Running out of time
// records a test failure but does not throw: the caller gets the last run and goes on to its own
// checks.
QuorvaneRun GnomeSession::WaitForListing(const std::function<bool(const std::string&)>& ready,
                                          const std::string& what) const {
  const double deadline = Seconds() + kStartSeconds;
  for (;;) {
    QuorvaneRun run = RunQuorvane();
    if (ready(run.process.out)) return run;
    if (Seconds() > deadline) {
      ADD_FAILURE() << "never listed: " << what << "\nlast listing:\n"
                    << run.process.out << run.process.err;
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Looks for the text anywhere in the listing, so part of a line matches too; a line from
// TopLevelLine brings its CR LF and so fixes the end.
QuorvaneRun GnomeSession::WaitForLine(const std::string& line) const {
  return WaitForListing(
      [&](const std::string& listing) { return listing.find(line) != std::string::npos; }, line);
}

// Compares where each text first occurs. Two equal texts share one position and can never satisfy
// this.
QuorvaneRun GnomeSession::WaitForLineAbove(const std::string& first,
                                           const std::string& second) const {
  return WaitForListing(
      [&](const std::string& listing) {
        const std::size_t above = listing.find(first);
        const std::size_t below = listing.find(second);
        return above != std::string::npos && below != std::string::npos && above < below;
      },
      first + " above " + second);
}

// Waits until exactly one managed window bears the name, and throws if that does not come about in
// time.
std::uint32_t GnomeSession::XWindowNamed(const std::string& name) const {
  std::string pattern = "^";
  for (const char c : name) {
    // xdotool takes a regular expression, so special characters are escaped and the ends anchored:
    // "a.b" becomes "^a\.b$" and matches that whole title alone.
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  // mutter 44 and later draw frames in an X client of their own, whose frame
  // windows carry the program's title too: the program's window is the one
  // that mutter has given WM_STATE.
  const double deadline = Seconds() + kStartSeconds;
  std::string last;
  for (;;) {
    RunOptions search;
    search.argv = {"xdotool", "search", "--sync", "--name", pattern + "$"};
    search.env = ClientEnvironment();
    search.timeout_seconds = kStartSeconds;
    const RunResult found = RunProcess(search);
    // Gathered afresh in each round, because windows may come, go or become managed between two
    // searches.
    std::vector<std::uint32_t> managed;
    std::size_t start = 0;
    for (std::size_t end; (end = found.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::string id = found.out.substr(start, end - start);
      RunOptions state;
      state.argv = {"xprop", "-id", id, "WM_STATE"};
      state.env = ClientEnvironment();
      // xprop prints "window state:" only where WM_STATE is set, which leaves out the frame
      // windows.
      if (RunProcess(state).out.find("window state:") != std::string::npos) {
        managed.push_back(static_cast<std::uint32_t>(std::stoul(id)));
      }
    }
    // None means that mutter has not managed the window yet; two or more leave the choice open, as
    // when an earlier window of the same title is still closing. Both cases search again.
    if (managed.size() == 1) return managed.front();
    last = found.out + found.err;
    if (Seconds() > deadline) {
      throw std::runtime_error("not one managed X window named " + name + ": " + last);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Keyed by title: of several windows with one title, the last printed stays, and windows without a
// title share the key "".
std::map<std::string, std::uint64_t> GnomeSession::MutterWindowIds() const {
  // gjs prints "id<TAB>title" lines of the Shell's answer, a{ta{sv}}.
  RunOptions call;
  call.argv = {"gjs", "-c",
               "const {Gio} = imports.gi;"
               "const [windows] = Gio.DBus.session.call_sync('org.gnome.Shell',"
               " '/org/gnome/Shell/Introspect', 'org.gnome.Shell.Introspect', 'GetWindows',"
               " null, null, Gio.DBusCallFlags.NONE, 30000, null).deepUnpack();"
               "for (const id in windows)"
               " print(`${id}\\t${windows[id].title?.deepUnpack() ?? ''}`);"};
  call.env = ClientEnvironment();
  const RunResult result = RunProcess(call);
  if (result.exit_code != 0) throw std::runtime_error("Introspect.GetWindows failed: " + result.err);
  std::map<std::string, std::uint64_t> ids;
  std::size_t start = 0;
  for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = result.out.substr(start, end - start);
    const std::size_t tab = line.find('\t');
    // A title with a line break in it spreads over two lines, and the second has no id to read.
    if (tab == std::string::npos) continue;
    // Split at the first tab, so a title may hold tabs of its own. The ids are read as 64-bit
    // numbers.
    ids[line.substr(tab + 1)] = std::stoull(line.substr(0, tab));
  }
  return ids;
}

std::vector<std::string> GnomeSession::MutterStackingTitles() const {
  // The Shell's Eval, open in unsafe mode: mutter's own stacking order of the
  // windows that have actors, top first, one title a line.
  RunOptions call;
  // The script throws when Eval reports failure, which makes gjs exit with an error that the test
  // of the exit code below picks up.
  call.argv = {"gjs", "-c",
               "const {Gio, GLib} = imports.gi;"
               // Eval answers its script's value as JSON.
               "const script = 'global.display.sort_windows_by_stacking("
               "global.get_window_actors().map(a => a.get_meta_window())).reverse()"
               ".map(w => w.get_title() ?? \"\")';"
               "const [ok, json] = Gio.DBus.session.call_sync('org.gnome.Shell',"
               " '/org/gnome/Shell', 'org.gnome.Shell', 'Eval',"
               " new GLib.Variant('(s)', [script]), null, Gio.DBusCallFlags.NONE, 30000,"
               " null).deepUnpack();"
               "if (!ok) throw new Error(json);"
               "for (const title of JSON.parse(json)) print(title);"};
  call.env = ClientEnvironment();
  const RunResult result = RunProcess(call);
  if (result.exit_code != 0) throw std::runtime_error("Shell.Eval failed: " + result.err);
  std::vector<std::string> titles;
  std::size_t start = 0;
  for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
    // A window without a title keeps its place as an empty string, so positions still match the
    // stacking order.
    titles.push_back(result.out.substr(start, end - start));
  }
  return titles;
}

// Hands back the result unchecked, because a refusal is an answer callers look for: the
// constructor takes AccessDenied as its sign of readiness.
RunResult GnomeSession::CallExtensionWithGdbus() const {
  RunOptions call;
  call.argv = {"gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path",
               "/org/quorvane/WindowList", "--method", "org.quorvane.WindowList.GetWindows"};
  call.env = ClientEnvironment();
  return RunProcess(call);
}

int GnomeSession::shell_major_version() {
  // A static local, so gnome-shell --version runs once per test process, and a 0 from a failed
  // reading is kept as well.
  static const int version = InstalledShellMajorVersion();
  return version;
}

// The line as the listing has it, for WaitForLine and WaitForLineAbove: "Editor" with 0x1A0000B
// gives "*Editor:01A0000B" and CR LF.
std::string TopLevelLine(const std::string& title, std::uint32_t handle) {
  // Eight digits hold any 32-bit handle, and the ninth place is for the terminating NUL.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", handle);
  return "*" + title + ":" + digits + "\r\n";
}

}  // namespace quorvane::testing
