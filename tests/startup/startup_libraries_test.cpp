// The libraries a run loads: an X11 run loads neither sd-bus's (libsystemd and
// what it brings) nor the C++ runtime's shared libraries, which are linked in;
// the GNOME route loads sd-bus when it is taken, and says so when it cannot.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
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

TEST(StartupLibrariesTest, AnX11RunStartsNoThread) {
  // The deadlines on opening the connection (libxcb's handshake has none) and on
  // the server's silence are kept by timers on the main thread, which runs alone.
  Xvfb xvfb;
  TemporaryCurrentDirectory directory;
  RunOptions options;
  options.argv = {"strace", "-f", "-qq", "-e", "trace=clone,clone3,vfork,fork", "-o",
                  directory.path() + "/trace", QUORVANE_BINARY};
  // The leak checker of the sanitizers' build cannot run under ptrace.
  options.env = {"DISPLAY=" + xvfb.display(), "WAYLAND_DISPLAY=", "ASAN_OPTIONS=detect_leaks=0"};
  const RunResult run = RunProcess(options);
  ASSERT_TRUE(run.exited && run.exit_code == 0) << run.err;
  const std::string trace = ReadFileBytes(directory.path() + "/trace");
  std::size_t started = 0;
  for (std::size_t at = trace.find("clone"); at != std::string::npos;
       at = trace.find("clone", at + 1)) {
    ++started;
  }
  EXPECT_EQ(started, 0u) << trace;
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
