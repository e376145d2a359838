#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "report/console_channel.h"
#include "report/io_error.h"
#include "report/utf8.h"

namespace quorvane {

ConsoleChannel& ConsoleChannel::StandardOutput() {
  static ConsoleChannel channel(STDOUT_FILENO);
  return channel;
}

void ConsoleChannel::InspectOutput() {
  write_every_line_ = ::isatty(static_cast<int>(output_)) == 1;
  buffer_.reserve(kBufferSize + 1024);
  inspected_ = true;
}

// A terminal, a file and a pipe alike get UTF-8.
void ConsoleChannel::AppendText(std::u16string_view line) { AppendUtf8(line, buffer_); }

void ConsoleChannel::WriteOut() {
  std::size_t written = 0;
  while (written < buffer_.size()) {
    ssize_t n = ::write(static_cast<int>(output_), buffer_.data() + written,
                        buffer_.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int code = n < 0 ? errno : EIO;
      buffer_.clear();
      throw IoError(code, std::string("standard output: ") + std::strerror(code) +
                              " (errno " + std::to_string(code) + ")");
    }
    written += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

}  // namespace quorvane
