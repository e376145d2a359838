// stalling_fuse: a FUSE file system holding one executable file, /program, a
// copy of SOURCE, that can be told to stop answering, as a hung network or
// AppImage mount does. Mounted at MOUNTPOINT; commands come one a line on
// standard input:
//
//   stalling_fuse MOUNTPOINT SOURCE
//
//   stall   every later getattr waits until standard input closes; answers
//           "stalling", and prints "stalled getattr PATH" as each one starts
//
// Prints "ready" once mounted. When standard input closes, the stalled calls
// are answered and the file system unmounts itself; with auto_unmount it goes
// away even when the process is killed.
//
// Exit status 2 for bad arguments, 1 when SOURCE cannot be read or the mount
// fails.
#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>

#include "fuse_tool.h"

namespace {

using quorvane::testing::PrintLine;

constexpr char kProgram[] = "/program";

struct State {
  std::string program;  // the bytes of SOURCE
  std::mutex mutex;
  std::condition_variable released;
  bool stalling = false;
  bool closing = false;
};
State state;

int GetAttr(const char* path, struct stat* status, fuse_file_info*) {
  {
    std::unique_lock lock(state.mutex);
    if (state.stalling && !state.closing) {
      PrintLine(std::string("stalled getattr ") + path);
      state.released.wait(lock, [] { return state.closing; });
    }
  }
  std::memset(status, 0, sizeof *status);
  if (std::strcmp(path, "/") == 0) {
    status->st_mode = S_IFDIR | 0755;
    status->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kProgram) != 0) return -ENOENT;
  status->st_mode = S_IFREG | 0755;
  status->st_nlink = 1;
  status->st_size = static_cast<off_t>(state.program.size());
  return 0;
}

int Open(const char* path, fuse_file_info* file) {
  if (std::strcmp(path, kProgram) != 0) return -ENOENT;
  if ((file->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
  return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  if (std::strcmp(path, kProgram) != 0) return -ENOENT;
  if (offset < 0 || static_cast<size_t>(offset) >= state.program.size()) return 0;
  const size_t count = std::min(size, state.program.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, state.program.data() + offset, count);
  return static_cast<int>(count);
}

int ReadDirectory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                  fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, FUSE_FILL_DIR_PLUS);
  fill(buffer, "..", nullptr, 0, FUSE_FILL_DIR_PLUS);
  fill(buffer, kProgram + 1, nullptr, 0, FUSE_FILL_DIR_PLUS);
  return 0;
}

// Reads commands until standard input closes, then releases the stalled calls.
void ReadCommands() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "stall") {
      std::lock_guard lock(state.mutex);
      state.stalling = true;
      PrintLine("stalling");
    } else {
      std::fprintf(stderr, "stalling_fuse: unknown command \"%s\"\n", line.c_str());
    }
  }
  {
    std::lock_guard lock(state.mutex);
    state.closing = true;
  }
  state.released.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stalling_fuse MOUNTPOINT SOURCE\n");
    return 2;
  }
  std::ifstream source(argv[2], std::ios::binary);
  state.program.assign(std::istreambuf_iterator<char>(source), {});
  if (!source || state.program.empty()) {
    std::fprintf(stderr, "stalling_fuse: cannot read %s\n", argv[2]);
    return 1;
  }

  fuse_operations operations{};
  operations.init = quorvane::testing::InitWithoutCache;
  operations.getattr = GetAttr;
  operations.open = Open;
  operations.read = Read;
  operations.readdir = ReadDirectory;
  // Threads of their own for the calls: reads of the program (its pages, as
  // it runs) are answered while a getattr stalls.
  return quorvane::testing::ServeFileSystem("stalling_fuse", argv[1], operations,
                                            /*threaded=*/true, ReadCommands);
}
