// interrupting_fuse: a FUSE file system of one flat directory held in memory
// that can be told to answer some calls with EINTR, as an interruptible network
// file system does when a call is cut off: the call did nothing, and the caller
// is to make it again. Mounted at MOUNTPOINT; commands come one a line on
// standard input:
//
//   interrupting_fuse MOUNTPOINT
//
//   interrupt  from now on the first and then every third call of each kind
//              (getattr, which stat and every lookup of a name reach, open,
//              create, write, flush) on a file answers EINTR; calls on the
//              directory itself are always answered. Answers "interrupting".
//   answer     every call is answered again. Answers "answered" and how many
//              calls of each kind were interrupted:
//              "answered getattr=N open=N create=N write=N flush=N".
//
// Prints "ready" once mounted. When standard input closes the file system
// unmounts itself; with auto_unmount it goes away even when the process is
// killed.
//
// Exit status 2 for bad arguments, 1 when the mount fails.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <string>

#include "fuse_tool.h"

namespace {

using quorvane::testing::PrintLine;

enum Kind { kGetattr, kOpen, kCreate, kWrite, kFlush, kKinds };
constexpr std::array<const char*, kKinds> kKindNames = {"getattr", "open", "create", "write",
                                                         "flush"};

struct State {
  std::mutex mutex;
  std::map<std::string, std::string> files;  // "/name" -> its bytes
  bool interrupting = false;
  std::array<unsigned, kKinds> calls{};        // since "interrupt"
  std::array<unsigned, kKinds> interrupted{};  // since "interrupt"
};
State state;

// True when this call is to answer EINTR. Every third call of a kind at most,
// so a call made again soon gets through, even one that costs the kernel two
// calls of the kind (a stat: the lookup of the name, then its attributes).
bool Interrupts(Kind kind, const char* path) {
  if (!state.interrupting || std::strcmp(path, "/") == 0) return false;
  if (state.calls[kind]++ % 3 != 0) return false;
  ++state.interrupted[kind];
  return true;
}

int GetAttr(const char* path, struct stat* status, fuse_file_info*) {
  std::lock_guard lock(state.mutex);
  if (Interrupts(kGetattr, path)) return -EINTR;
  std::memset(status, 0, sizeof *status);
  if (std::strcmp(path, "/") == 0) {
    status->st_mode = S_IFDIR | 0777;
    status->st_nlink = 2;
    return 0;
  }
  const auto file = state.files.find(path);
  if (file == state.files.end()) return -ENOENT;
  status->st_mode = S_IFREG | 0666;
  status->st_nlink = 1;
  status->st_size = static_cast<off_t>(file->second.size());
  return 0;
}

// Every read and write goes to this process as it is made (no page cache), and
// a file opened for appending is written at its end, whatever the offset.
void Opened(fuse_file_info* file) {
  file->direct_io = 1;
  file->fh = (file->flags & O_APPEND) != 0;
}

int Open(const char* path, fuse_file_info* file) {
  std::lock_guard lock(state.mutex);
  if (Interrupts(kOpen, path)) return -EINTR;
  const auto found = state.files.find(path);
  if (found == state.files.end()) return -ENOENT;
  if (file->flags & O_TRUNC) found->second.clear();
  Opened(file);
  return 0;
}

int Create(const char* path, mode_t, fuse_file_info* file) {
  std::lock_guard lock(state.mutex);
  if (Interrupts(kCreate, path)) return -EINTR;
  if (state.files.contains(path) && (file->flags & O_EXCL)) return -EEXIST;
  state.files[path];
  Opened(file);
  return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
  std::lock_guard lock(state.mutex);
  const auto file = state.files.find(path);
  if (file == state.files.end()) return -ENOENT;
  if (offset < 0 || static_cast<size_t>(offset) >= file->second.size()) return 0;
  const size_t count = std::min(size, file->second.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, file->second.data() + offset, count);
  return static_cast<int>(count);
}

int Write(const char* path, const char* bytes, size_t size, off_t offset, fuse_file_info* opened) {
  std::lock_guard lock(state.mutex);
  if (Interrupts(kWrite, path)) return -EINTR;
  const auto file = state.files.find(path);
  if (file == state.files.end()) return -ENOENT;
  std::string& text = file->second;
  const size_t at = opened->fh ? text.size() : static_cast<size_t>(offset);
  if (text.size() < at + size) text.resize(at + size);
  text.replace(at, size, bytes, size);
  return static_cast<int>(size);
}

int Truncate(const char* path, off_t size, fuse_file_info*) {
  std::lock_guard lock(state.mutex);
  const auto file = state.files.find(path);
  if (file == state.files.end()) return -ENOENT;
  file->second.resize(static_cast<size_t>(size));
  return 0;
}

int Flush(const char* path, fuse_file_info*) {
  std::lock_guard lock(state.mutex);
  return Interrupts(kFlush, path) ? -EINTR : 0;
}

int Unlink(const char* path) {
  std::lock_guard lock(state.mutex);
  return state.files.erase(path) == 1 ? 0 : -ENOENT;
}

int ReadDirectory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                  fuse_readdir_flags) {
  std::lock_guard lock(state.mutex);
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
  fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
  for (const auto& [name, bytes] : state.files) {
    fill(buffer, name.c_str() + 1, nullptr, 0, fuse_fill_dir_flags{});
  }
  return 0;
}

void ReadCommands() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::lock_guard lock(state.mutex);
    if (line == "interrupt") {
      state.interrupting = true;
      state.calls = {};
      state.interrupted = {};
      PrintLine("interrupting");
    } else if (line == "answer") {
      state.interrupting = false;
      std::string counts = "answered";
      for (int kind = 0; kind < kKinds; ++kind) {
        counts += std::string(" ") + kKindNames[kind] + "=" + std::to_string(state.interrupted[kind]);
      }
      PrintLine(counts);
    } else {
      std::fprintf(stderr, "interrupting_fuse: unknown command \"%s\"\n", line.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: interrupting_fuse MOUNTPOINT\n");
    return 2;
  }
  fuse_operations operations{};
  operations.init = quorvane::testing::InitWithoutCache;
  operations.getattr = GetAttr;
  operations.open = Open;
  operations.create = Create;
  operations.read = Read;
  operations.write = Write;
  operations.truncate = Truncate;
  operations.flush = Flush;
  operations.unlink = Unlink;
  operations.readdir = ReadDirectory;
  return quorvane::testing::ServeFileSystem("interrupting_fuse", argv[1], operations,
                                            /*threaded=*/false, ReadCommands);
}
