// A POSIX file descriptor that is closed on every path, exceptions included.
#ifndef QUORVANE_REPORT_FILE_DESCRIPTOR_H_
#define QUORVANE_REPORT_FILE_DESCRIPTOR_H_

#include <unistd.h>

namespace quorvane {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace quorvane

#endif  // QUORVANE_REPORT_FILE_DESCRIPTOR_H_
