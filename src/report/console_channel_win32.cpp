#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "report/code_page_win32.h"
#include "report/console_channel.h"
#include "report/io_error.h"
#include "report/text_encoding.h"

namespace quorvane {
namespace {

HANDLE HandleOf(std::intptr_t output) { return reinterpret_cast<HANDLE>(output); }

// The system's text for an error code, without its trailing line break.
std::string SystemErrorText(DWORD code) {
  char text[512];
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, static_cast<DWORD>(sizeof text), nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == ' '))
    --length;
  std::string message(text, length);
  if (!message.empty()) message += ' ';
  return message + "(error " + std::to_string(code) + ")";
}

}  // namespace

ConsoleChannel& ConsoleChannel::StandardOutput() {
  static ConsoleChannel channel(reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_OUTPUT_HANDLE)));
  return channel;
}

void ConsoleChannel::InspectOutput() {
  DWORD mode;
  write_every_line_ = ::GetConsoleMode(HandleOf(output_), &mode) != FALSE;
  if (write_every_line_) {
    console_code_page_ = ::GetConsoleOutputCP();
    if (console_code_page_ == 0 || !::IsValidCodePage(console_code_page_))
      console_code_page_ = ::GetACP();
  }
  inspected_ = true;
}

// A console gets the bytes of its output code page through WriteFile rather than
// UTF-16 through WriteConsoleW: it shows what its code page holds, as it does for
// every console program (a user who wants every character chooses code page
// 65001), and one write path serves console, file and pipe alike.
void ConsoleChannel::AppendText(std::u16string_view line) {
  if (write_every_line_)
    AppendCodePageText(console_code_page_, line, buffer_);
  else
    AppendReportText(line, buffer_);
}

void ConsoleChannel::WriteOut() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer_.size() - done, 1 << 30));
    DWORD written = 0;
    // The error a failure names is its own, not one left behind by an earlier
    // call (the report file's open, say).
    ::SetLastError(ERROR_SUCCESS);
    if (!::WriteFile(HandleOf(output_), buffer_.data() + done, chunk, &written, nullptr)) {
      DWORD code = ::GetLastError();
      if (code == ERROR_SUCCESS) code = ERROR_WRITE_FAULT;  // failed without naming why
      buffer_.clear();
      throw IoError(static_cast<int>(code), "standard output: " + SystemErrorText(code));
    }
    // A pipe in PIPE_NOWAIT mode takes nothing while it is full, and says so by
    // succeeding with 0 bytes written. It offers nothing to wait on, so the run
    // tries again a moment later until the reader makes room.
    if (written == 0) ::Sleep(1);
    done += written;
  }
  buffer_.clear();
}

void WriteStandardError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace quorvane
