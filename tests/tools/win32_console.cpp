// win32_console: runs a program in a console of its own and reports what the
// console shows, so that the end-to-end tests can see quorvane.exe writing to a
// real console rather than to a pipe.
//
//   win32_console.exe CODEPAGE PROGRAM [ARGUMENT...]
//
// makes a new console, sets its output code page to CODEPAGE, runs PROGRAM with
// the ARGUMENTs on it and waits for it. Then it writes on its own standard output
// (as it was when the tool started) the line "exit N" with the program's exit
// status, and every row of the console up to the cursor, in UTF-8, with trailing
// blanks removed and each row ended by LF.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "win32_tool_support.h"

namespace {

using quorvane::tools::CommandLine;
using quorvane::tools::Handle;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "win32_console: %s (error %lu)\n", message.c_str(), ::GetLastError());
  std::fflush(stderr);
  std::exit(2);
}

std::string ToUtf8(const wchar_t* text, int length) {
  if (length <= 0) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::string ScreenText(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(console, &info)) Fail("cannot read the console");
  std::string text;
  std::vector<wchar_t> row(static_cast<std::size_t>(info.dwSize.X));
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    DWORD got = 0;
    if (!::ReadConsoleOutputCharacterW(console, row.data(), static_cast<DWORD>(row.size()),
                                       COORD{0, y}, &got))
      Fail("cannot read a console row");
    while (got > 0 && row[got - 1] == L' ') --got;
    // The cursor's own row is empty after a listing that ended its last line.
    if (y == info.dwCursorPosition.Y && got == 0) break;
    text += ToUtf8(row.data(), static_cast<int>(got)) + "\n";
  }
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) Fail("usage: win32_console.exe CODEPAGE PROGRAM [ARGUMENT...]");
  HANDLE report = ::GetStdHandle(STD_OUTPUT_HANDLE);

  // A console program may already share its parent's console; it gets one of
  // its own, which the program it runs then inherits.
  ::FreeConsole();
  if (!::AllocConsole()) Fail("cannot make a console");
  if (!::SetConsoleOutputCP(static_cast<UINT>(std::wcstoul(argv[1], nullptr, 10))))
    Fail("cannot set the console's output code page");

  std::wstring command = CommandLine(argc, argv);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
    Fail("cannot start the program");
  Handle process_handle(process.hProcess);
  Handle thread_handle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  ::GetExitCodeProcess(process.hProcess, &exit_code);

  Handle console(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr));
  std::string text = "exit " + std::to_string(exit_code) + "\n" + ScreenText(console.get());
  DWORD written = 0;
  if (!::WriteFile(report, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
    Fail("cannot write the report");
  return 0;
}
