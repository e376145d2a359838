#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "report/console_channel.h"
#include "report/io_error.h"
#include "report/utf8.h"

namespace quorvane {
namespace {

// 0 once fd takes more bytes (or has an error for write to name); the errno of
// the wait otherwise.
int WaitUntilWritable(int fd) {
  pollfd writable{fd, POLLOUT, 0};
  while (::poll(&writable, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Writes bytes to fd whole; 0 once written, the errno of the failure otherwise.
int WriteWhole(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    int code = n < 0 ? errno : EIO;
    if (code == EINTR) continue;
    // The channel may be non-blocking, made so by a program that shares the
    // pipe or terminal: a full channel is no failure, the run waits until it
    // takes more. A reader that has gone wakes the wait, and the next write
    // names the error.
    if (code == EAGAIN || code == EWOULDBLOCK) {
      code = WaitUntilWritable(fd);
      if (code == 0) continue;
    }
    return code;
  }
  return 0;
}

}  // namespace

ConsoleChannel& ConsoleChannel::StandardOutput() {
  static ConsoleChannel channel(STDOUT_FILENO);
  return channel;
}

void ConsoleChannel::InspectOutput() {
  write_every_line_ = ::isatty(static_cast<int>(output_)) == 1;
  inspected_ = true;
}

// A terminal, a file and a pipe alike get UTF-8.
void ConsoleChannel::AppendText(std::u16string_view line) { AppendUtf8(line, buffer_); }

void ConsoleChannel::WriteOut() {
  const int code = WriteWhole(static_cast<int>(output_), buffer_);
  buffer_.clear();
  if (code != 0) {
    throw IoError(code, std::string("standard output: ") + std::strerror(code) + " (errno " +
                            std::to_string(code) + ")");
  }
}

void WriteStandardError(std::string_view text) { WriteWhole(STDERR_FILENO, text); }

}  // namespace quorvane
