// What the Windows test tools that start a program share: a handle that closes
// itself and the command line made from the tool's own arguments.
#ifndef QUORVANE_TESTS_TOOLS_WIN32_TOOL_SUPPORT_H_
#define QUORVANE_TESTS_TOOLS_WIN32_TOOL_SUPPORT_H_

#include <windows.h>

#include <string>

namespace quorvane::tools {

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void Close() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

// The program and its arguments, argv[2] onwards (argv[1] is the tool's own
// setting), each quoted whole; the tests pass none that hold a double quote.
inline std::wstring CommandLine(int argc, wchar_t** argv) {
  std::wstring line;
  for (int i = 2; i < argc; ++i) {
    if (!line.empty()) line += L' ';
    line += L'"';
    line += argv[i];
    line += L'"';
  }
  return line;
}

}  // namespace quorvane::tools

#endif  // QUORVANE_TESTS_TOOLS_WIN32_TOOL_SUPPORT_H_
