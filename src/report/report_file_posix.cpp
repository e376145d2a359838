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

// O_APPEND puts every write at the end of the file, atomically with respect to
// other writers, so no separate seek is needed and no line lands in the middle.
// O_NONBLOCK keeps a FIFO planted at the name from blocking the run forever.
int OpenExisting(const char* name) {
  return ::open(name, O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int OpenOrCreate(const char* name) {
  int fd = OpenExisting(name);
  if (fd >= 0 || errno != ENOENT) return fd;
  // O_EXCL never truncates a file that another process made meanwhile, and with
  // O_NOFOLLOW never creates the target of a dangling link.
  fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0 || errno != EEXIST) return fd;
  return OpenExisting(name);
}

}  // namespace

bool IsExistingFile(const std::u16string& name) {
  struct stat status;
  // stat follows links: a link to a file is taken, one to a directory or to
  // nothing is not.
  return ::stat(ToReportText(name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void AppendLineToFile(const std::string& fileName, std::string_view line, bool addLineBreak) {
  FileDescriptor file(OpenOrCreate(fileName.c_str()));
  if (file.get() < 0) return;
  static constexpr char kLineBreak[] = "\r\n";
  iovec parts[2] = {
      {const_cast<char*>(line.data()), line.size()},
      {const_cast<char*>(kLineBreak), 2},
  };
  // One call, so the line and its break land together; a short write is ignored
  // like any other write error on the report file.
  ssize_t ignored = ::writev(file.get(), parts, addLineBreak ? 2 : 1);
  (void)ignored;
}

}  // namespace quorvane
