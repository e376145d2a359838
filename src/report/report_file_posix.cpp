#include "report/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "report/file_descriptor.h"
#include "report/text_encoding.h"

namespace quorvane {
namespace {

// An interruptible network file system (and a FUSE one) may answer any call with
// EINTR, signal or not: such a call did nothing, and is made again.
template <class Call>
auto RetriedOnInterrupt(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// O_APPEND puts every write at the end of the file, atomically with respect to
// other writers, so no separate seek is needed and no line lands in the middle.
// O_NONBLOCK keeps a FIFO planted at the name from blocking the run forever.
int OpenExisting(const char* name) {
  return RetriedOnInterrupt(
      [name] { return ::open(name, O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
}

int OpenOrCreate(const char* name) {
  int fd = OpenExisting(name);
  if (fd >= 0 || errno != ENOENT) return fd;
  // O_EXCL never truncates a file that another process made meanwhile, and with
  // O_NOFOLLOW never creates the target of a dangling link. A create that was
  // interrupted after the file came into being meets EEXIST when made again,
  // and the file is then opened as an existing one.
  fd = RetriedOnInterrupt([name] {
    return ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  });
  if (fd >= 0 || errno != EEXIST) return fd;
  return OpenExisting(name);
}

}  // namespace

bool IsExistingFile(const std::u16string& name) {
  const std::string path = ToReportText(name);
  struct stat status;
  // stat follows links: a link to a file is taken, one to a directory or to
  // nothing is not. An interrupted stat says nothing of the file: taken for
  // free, an earlier report would have this run's lines appended to it.
  return RetriedOnInterrupt([&] { return ::stat(path.c_str(), &status); }) == 0 &&
         S_ISREG(status.st_mode);
}

void AppendLineToFile(const std::string& fileName, std::string_view line, bool addLineBreak) {
  // The descriptor's close is not retried: on Linux it is released even when
  // close answers EINTR, and the line was written by then.
  FileDescriptor file(OpenOrCreate(fileName.c_str()));
  if (file.get() < 0) return;
  static constexpr char kLineBreak[] = "\r\n";
  iovec parts[2] = {
      {const_cast<char*>(line.data()), line.size()},
      {const_cast<char*>(kLineBreak), 2},
  };
  // One call, so the line and its break land together. A call cut short (an
  // interruption after some bytes, as on an interruptible network file system)
  // goes on with the rest; any other write error is ignored like the open's.
  int count = addLineBreak ? 2 : 1;
  iovec* rest = parts;
  while (count > 0) {
    const ssize_t written = RetriedOnInterrupt([&] { return ::writev(file.get(), rest, count); });
    if (written <= 0) return;
    auto left = static_cast<std::size_t>(written);
    for (; count > 0 && left >= rest->iov_len; ++rest, --count) left -= rest->iov_len;
    if (count > 0) {
      rest->iov_base = static_cast<char*>(rest->iov_base) + left;
      rest->iov_len -= left;
    }
  }
}

}  // namespace quorvane
