// win32_pipe: runs a program with its standard output on a pipe in PIPE_NOWAIT
// mode that holds one page and is read only late, so that the end-to-end tests
// can see quorvane.exe meet a full pipe that takes nothing and does not block.
//
//   win32_pipe.exe DELAY_MS PROGRAM [ARGUMENT...]
//
// starts PROGRAM with the ARGUMENTs, its standard output on the pipe and its
// standard error on the tool's own, reads nothing for DELAY_MS milliseconds,
// then reads the pipe to its end and waits for the program. Then it writes on its
// own standard output the line "exit N" with the program's exit status, followed
// by every byte the program wrote.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "win32_tool_support.h"

namespace {

using quorvane::tools::CommandLine;
using quorvane::tools::Handle;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "win32_pipe: %s (error %lu)\n", message.c_str(), ::GetLastError());
  std::fflush(stderr);
  std::exit(2);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) Fail("usage: win32_pipe.exe DELAY_MS PROGRAM [ARGUMENT...]");
  const DWORD delay = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));

  Handle read_end, write_end;
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  if (!::CreatePipe(read_end.out(), write_end.out(), &inherited, 4096)) Fail("cannot make a pipe");
  if (!::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0))
    Fail("cannot keep the read end to the tool");
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  if (!::SetNamedPipeHandleState(write_end.get(), &mode, nullptr, nullptr))
    Fail("cannot make the pipe non-blocking");

  std::wstring command = CommandLine(argc, argv);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end.get();
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
    Fail("cannot start the program");
  Handle process_handle(process.hProcess);
  Handle thread_handle(process.hThread);
  write_end.Close();  // the program holds the only write end now

  ::Sleep(delay);
  // Reads until the program has closed its end (ERROR_BROKEN_PIPE); should the
  // read end share the write end's mode, an empty pipe is ERROR_NO_DATA.
  std::string bytes;
  char chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (::ReadFile(read_end.get(), chunk, sizeof chunk, &got, nullptr)) {
      bytes.append(chunk, got);
    } else if (::GetLastError() == ERROR_NO_DATA) {
      ::Sleep(1);
    } else {
      break;
    }
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  ::GetExitCodeProcess(process.hProcess, &exit_code);

  std::string report = "exit " + std::to_string(exit_code) + "\n" + bytes;
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  for (std::size_t done = 0; done < report.size();) {
    DWORD written = 0;
    if (!::WriteFile(out, report.data() + done, static_cast<DWORD>(report.size() - done), &written,
                     nullptr))
      Fail("cannot write the report");
    done += written;
  }
  return 0;
}
