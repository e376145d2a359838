// What the tests' FUSE file systems share: the mount, the line that says it is
// ready, commands read from standard input beside the calls, and the unmount once
// standard input closes.
#ifndef QUORVANE_TESTS_TOOLS_FUSE_TOOL_H_
#define QUORVANE_TESTS_TOOLS_FUSE_TOOL_H_

#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace quorvane::testing {

inline void PrintLine(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// An init for fuse_operations: nothing cached, so every stat and every lookup of
// a name reaches getattr.
inline void* InitWithoutCache(fuse_conn_info*, fuse_config* config) {
  config->attr_timeout = 0;
  config->entry_timeout = 0;
  config->negative_timeout = 0;
  return nullptr;
}

// Mounts operations at mountpoint under name, with auto_unmount so that the file
// system goes away even when the process is killed, and prints "ready". Then
// answers calls (on threads of their own when threaded) while read_commands runs
// beside them; once it returns, the loop ends and the file system unmounts.
// Returns the exit status: 0, or 1 when the mount fails or the loop does.
inline int ServeFileSystem(const std::string& name, const std::string& mountpoint,
                           const fuse_operations& operations, bool threaded,
                           std::function<void()> read_commands) {
  std::string program_name = name;
  std::string option = "-o";
  std::string mount_options = "auto_unmount,fsname=" + name;
  char* fuse_argv[] = {program_name.data(), option.data(), mount_options.data(), nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, fuse_argv);
  fuse* mounted = fuse_new(&args, &operations, sizeof operations, nullptr);
  fuse_opt_free_args(&args);
  if (mounted == nullptr || fuse_mount(mounted, mountpoint.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot mount at %s\n", name.c_str(), mountpoint.c_str());
    return 1;
  }
  PrintLine("ready");
  // Left to end with the process: its waking stat may outlive the loop.
  std::thread([=] {
    read_commands();
    fuse_exit(mounted);
    // The loop sees that it is to end at its next call.
    struct stat status;
    ::stat(mountpoint.c_str(), &status);
  }).detach();
  const int result = threaded ? fuse_loop_mt(mounted, 0) : fuse_loop(mounted);
  fuse_unmount(mounted);
  fuse_destroy(mounted);
  return result == 0 ? 0 : 1;
}

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_TOOLS_FUSE_TOOL_H_
