// The libraries a run loads: an X11 run loads neither sd-bus's (libsystemd and
// what it brings) nor the C++ runtime's shared libraries, which are linked in;
// the GNOME route loads sd-bus when it is taken, and says so when it cannot.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/xvfb.h"

namespace quorvane::testing {
namespace {

// The libraries the dynamic loader reported loading, as LD_DEBUG=libs says
// them: "calling init: /lib/x86_64-linux-gnu/libxcb.so.1".
std::vector<std::string> LoadedLibraries(const std::string& debug_output) {
  std::vector<std::string> loaded;
  const std::string marker = "calling init: ";
  for (std::size_t at = debug_output.find(marker); at != std::string::npos;
       at = debug_output.find(marker, at + 1)) {
    const std::size_t start = at + marker.size();
    loaded.push_back(debug_output.substr(start, debug_output.find('\n', start) - start));
  }
  return loaded;
}

bool AnyNames(const std::vector<std::string>& libraries, const std::string& name) {
  for (const std::string& library : libraries) {
    if (library.find(name) != std::string::npos) return true;
  }
  return false;
}

TEST(StartupLibrariesTest, AnX11RunLoadsOnlyWhatItUses) {
  Xvfb xvfb;
  TemporaryCurrentDirectory directory;
  RunOptions options;
  options.argv = {QUORVANE_BINARY};
  options.env = {"DISPLAY=" + xvfb.display(), "WAYLAND_DISPLAY=", "LD_DEBUG=libs"};
  const RunResult run = RunProcess(options);
  ASSERT_TRUE(run.exited && run.exit_code == 0) << run.err;
  const std::vector<std::string> loaded = LoadedLibraries(run.err);
  // The trace is read right: the C library every run needs is in it.
  EXPECT_TRUE(AnyNames(loaded, "libc.so")) << run.err;
  std::vector<std::string> unused = {"libsystemd", "libgcrypt", "liblzma", "libzstd",
                                     "liblz4", "libcap"};
#ifndef QUORVANE_SHARED_CXX_RUNTIME  // the sanitizers' build links them shared
  unused.insert(unused.end(), {"libstdc++", "libgcc_s"});
#endif
#ifdef QUORVANE_STATIC_XCB  // linked in from the archives of the -dev packages
  unused.insert(unused.end(), {"libxcb.so", "libXau", "libXdmcp", "libbsd", "libmd.so"});
#else
  EXPECT_TRUE(AnyNames(loaded, "libxcb.so")) << run.err;
#endif
  for (const std::string& library : unused) {
    SCOPED_TRACE(library);
    EXPECT_FALSE(AnyNames(loaded, library));
  }
}

TEST(StartupLibrariesTest, AnX11RunStartsOneThreadAndNoTimer) {
  // The deadlines on the handshake and on the server's silence are kept by one
  // watchdog thread, without timers: a timer spends one of the user's queued
  // signals, of which a process may be allowed none.
  Xvfb xvfb;
  TemporaryCurrentDirectory directory;
  RunOptions options;
  options.argv = {"strace", "-f", "-qq", "-e", "trace=clone,clone3,vfork,fork,timer_create",
                  "-o", directory.path() + "/trace", QUORVANE_BINARY};
  // The leak checker of the sanitizers' build cannot run under ptrace.
  options.env = {"DISPLAY=" + xvfb.display(), "WAYLAND_DISPLAY=", "ASAN_OPTIONS=detect_leaks=0"};
  const RunResult run = RunProcess(options);
  ASSERT_TRUE(run.exited && run.exit_code == 0) << run.err;
  const std::string trace = ReadFileBytes(directory.path() + "/trace");
  // The calls made, one line each: "PID clone3({...", resumed ones not counted.
  const auto count = [&](const std::string& calls) {
    const std::regex call("^[0-9]+ +(" + calls + ")\\(");
    std::size_t found = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) found += std::regex_search(line, call);
    return found;
  };
  EXPECT_EQ(count("clone|clone3|vfork|fork"), 1u) << trace;
  EXPECT_EQ(count("timer_create"), 0u) << trace;
}

TEST(StartupLibrariesTest, TheSessionBusSaysWhenSdBusCannotBeLoaded) {
  // A libsystemd.so.0 that is no library at all, found first.
  const std::string directory = MakeTempDir();
  std::ofstream(directory + "/libsystemd.so.0") << "not a library";
  RunOptions options;
  options.argv = {SESSION_BUS_OPEN_BINARY};
  options.env = {"LD_LIBRARY_PATH=" + directory};
  const RunResult run = RunProcess(options);
  RemoveTree(directory);
  ASSERT_TRUE(run.exited && run.exit_code == 0) << run.err;
  EXPECT_EQ(run.out.rfind("the session bus cannot be reached: cannot load " + directory +
                              "/libsystemd.so.0: ",
                          0),
            0u)
      << run.out;
}

}  // namespace
}  // namespace quorvane::testing
