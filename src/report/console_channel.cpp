/*
 * Gathers lines in one buffer; per-platform members encode and write them.
 */
#include "report/console_channel.h"

namespace quorvane {

void ConsoleChannel::WriteLine(std::u16string_view line) {
  // Must precede AppendText, which on Windows chooses its encoding by the result.
  if (!inspected_) InspectOutput();
  AppendText(line);
  buffer_.append("\r\n");
  if (write_every_line_ || buffer_.size() >= kBufferSize) WriteOut();
}

void ConsoleChannel::Flush() {
  if (!buffer_.empty()) WriteOut();
}

}  // namespace quorvane
