#include "report/console_channel.h"

namespace quorvane {

void ConsoleChannel::WriteLine(std::u16string_view line) {
  if (!opened_) Open();
  AppendText(line);
  buffer_.append("\r\n");
  if (interactive_ || buffer_.size() >= kBufferSize) WriteOut();
}

void ConsoleChannel::Flush() {
  if (!buffer_.empty()) WriteOut();
}

}  // namespace quorvane
