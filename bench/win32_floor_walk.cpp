// win32_floor_walk: the least a Win32 program can do to list a wide desktop, the
// floor that quorvane.exe's time is compared with. It enumerates the top-level
// windows and, below each, its descendants; reads each window's text; asks
// whether a top-level window is visible; and appends each listed window's line
// to the report file in the current directory with one open, seek, write and
// close. Nothing else: no standard output, no nested walks, no text messages, no
// checks on the file name.
//
// On a desktop whose windows are all top-level windows or their direct children
// the report file holds the same bytes as quorvane.exe's.
#include <windows.h>

namespace {

constexpr wchar_t kReportName[] = L"Quorvane1.txt";

// The line being built, in the ANSI code page; the longest line is a top-level
// one: '*', 99 characters of at most 2 bytes each, ':', 8 digits, CR LF.
char line[512];

void AppendLine(int length) {
  HANDLE file = ::CreateFileW(kReportName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  ::SetFilePointer(file, 0, nullptr, FILE_END);
  DWORD written = 0;
  ::WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  ::CloseHandle(file);
}

int AppendText(int at, const wchar_t* text, int length) {
  return at + ::WideCharToMultiByte(CP_ACP, 0, text, length, line + at,
                                    static_cast<int>(sizeof line) - at - 16, nullptr, nullptr);
}

int AppendLineBreak(int at) {
  line[at++] = '\r';
  line[at++] = '\n';
  return at;
}

BOOL CALLBACK VisitDescendant(HWND window, LPARAM) {
  wchar_t text[200];
  int length = ::GetWindowTextW(window, text, 200);
  if (length > 0) AppendLine(AppendLineBreak(AppendText(0, text, length)));
  return TRUE;
}

BOOL CALLBACK VisitTopLevel(HWND window, LPARAM) {
  wchar_t text[100];
  int length = ::GetWindowTextW(window, text, 100);
  if (length > 0 && ::IsWindowVisible(window)) {
    int at = 0;
    line[at++] = '*';
    at = AppendText(at, text, length);
    line[at++] = ':';
    const auto handle = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(window));
    for (int shift = 28; shift >= 0; shift -= 4) line[at++] = "0123456789ABCDEF"[(handle >> shift) & 0xF];
    AppendLine(AppendLineBreak(at));
  }
  ::EnumChildWindows(window, VisitDescendant, 0);
  return TRUE;
}

}  // namespace

int main() {
  ::EnumWindows(VisitTopLevel, 0);
  return 0;
}
