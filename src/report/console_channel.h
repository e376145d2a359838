// Standard output as the walk uses it: one line at a time, each ended by CR LF.
// A console gets its text at every line break; a file or pipe gets it buffered,
// written out when the buffer fills and when the run ends.
#ifndef QUORVANE_REPORT_CONSOLE_CHANNEL_H_
#define QUORVANE_REPORT_CONSOLE_CHANNEL_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

class ConsoleChannel {
 public:
  // output is a file descriptor on POSIX, a HANDLE on Windows. What output is
  // (console or not, its code page) is found out when the first line is written.
  // The buffer is taken now, before a walk has made and freed many small blocks:
  // taken later, the allocator would first sort them all out.
  explicit ConsoleChannel(std::intptr_t output) : output_(output) {
    buffer_.reserve(kBufferSize + 1024);
  }
  ConsoleChannel(const ConsoleChannel&) = delete;
  ConsoleChannel& operator=(const ConsoleChannel&) = delete;

  // The channel of the process's standard output.
  static ConsoleChannel& StandardOutput();

  // Writes line and CR LF. Throws IoError when a write fails; the text that
  // failed is dropped.
  void WriteLine(std::u16string_view line);

  // Writes out what is buffered. Throws IoError when a write fails.
  void Flush();

  static constexpr std::size_t kBufferSize = 64 * 1024;

 private:
  // Per platform: finds out whether output_ is a console; appends line in the
  // encoding the channel writes; writes buffer_ out and empties it, throwing
  // IoError on failure.
  void InspectOutput();
  void AppendText(std::u16string_view line);
  void WriteOut();

  std::intptr_t output_;
  bool inspected_ = false;
  bool write_every_line_ = false;  // a console (terminal): written out after every line
  unsigned console_code_page_ = 0;  // Windows only: the console's output code page
  std::string buffer_;
};

// Writes text on standard error, whole: a message is never left half written
// by a call that was interrupted or had to wait. A failure is ignored, since
// there is nowhere left to tell of it.
void WriteStandardError(std::string_view text);

}  // namespace quorvane

#endif  // QUORVANE_REPORT_CONSOLE_CHANNEL_H_
