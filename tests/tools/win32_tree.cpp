// win32_tree: builds a tree of windows from a plain-text description for the
// end-to-end tests, tells the test when the tree is ready, and keeps the windows
// until told to go.
//
// The description comes on standard input, one window per line, ended by a line
// "end". Two spaces of indentation per level make a window the child of the
// window above it at one level less; a line starting with '#' is a comment.
//
//   window "Main"                     a visible window with that caption
//     edit "one\r\ntwo"               a multi-line EDIT control holding that text
//     window hidden "Quiet"           a window without the visible style
//     window                          a window without caption
//     window answers "Asked"          WM_GETTEXT(LENGTH) answer "Asked"; the
//                                     caption stays empty unless given as well
//     window hung                     owned by a thread that never answers messages
//
// Strings are UTF-8 in double quotes, with the escapes \\ \" \r \n \t and \uXXXX
// (one UTF-16 code unit, so a lone surrogate can be written). A hung window's
// children are owned by the same hung thread.
//
// Once every window exists the tool writes, one line each in the order of the
// description, the window's handle as 8 hexadecimal digits (the low 32 bits),
// then a line "ready". It ends when its standard input says "quit" or ends.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT kQuitMessage = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"QuorvaneTestWindow";

struct WindowPlan {
  int depth = 0;
  bool edit = false;
  bool hidden = false;
  bool hung = false;
  bool answers = false;
  std::wstring caption;
  std::wstring answer;  // the text WM_GETTEXT gives when answers is set
  int parent = -1;      // index in the description, -1 for a top-level window
  HWND handle = nullptr;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "win32_tree: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(2);
}

void WriteOut(const std::string& text) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  if (!::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
    Fail("cannot write standard output");
}

// Lines of standard input, read with ReadFile so that nothing is buffered out of
// reach of the thread that reads the rest.
class LineReader {
 public:
  // false at end of input.
  bool Next(std::string& line) {
    for (;;) {
      std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      char chunk[4096];
      DWORD got = 0;
      if (!::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), chunk, sizeof chunk, &got, nullptr) ||
          got == 0) {
        if (pending_.empty()) return false;
        line.swap(pending_);
        pending_.clear();
        return true;
      }
      pending_.append(chunk, got);
    }
  }

 private:
  std::string pending_;
};

std::wstring FromUtf8(const std::string& bytes) {
  if (bytes.empty()) return {};
  int size = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                                   nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        size);
  return wide;
}

// Parses the quoted string at text[i] (the opening quote), leaving i after it.
std::wstring ParseString(const std::string& text, std::size_t& i, int line_number) {
  std::wstring result;
  std::string raw;  // UTF-8 bytes not yet converted
  auto flush = [&] {
    result += FromUtf8(raw);
    raw.clear();
  };
  for (++i; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      ++i;
      flush();
      return result;
    }
    if (c != '\\') {
      raw.push_back(c);
      continue;
    }
    if (++i == text.size()) break;
    switch (text[i]) {
      case '\\': raw.push_back('\\'); break;
      case '"': raw.push_back('"'); break;
      case 'r': raw.push_back('\r'); break;
      case 'n': raw.push_back('\n'); break;
      case 't': raw.push_back('\t'); break;
      case 'u': {
        if (i + 4 >= text.size()) Fail("line " + std::to_string(line_number) + ": short \\u");
        flush();
        result.push_back(static_cast<wchar_t>(std::stoul(text.substr(i + 1, 4), nullptr, 16)));
        i += 4;
        break;
      }
      default:
        Fail("line " + std::to_string(line_number) + ": unknown escape");
    }
  }
  Fail("line " + std::to_string(line_number) + ": unterminated string");
}

WindowPlan ParseLine(const std::string& text, int line_number) {
  WindowPlan plan;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i % 2 != 0) Fail("line " + std::to_string(line_number) + ": odd indentation");
  plan.depth = static_cast<int>(i / 2);
  bool kind_seen = false;
  bool expect_answer = false;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (text[i] == '"') {
      std::wstring value = ParseString(text, i, line_number);
      if (expect_answer) {
        plan.answer = value;
        expect_answer = false;
      } else {
        plan.caption = value;
      }
      continue;
    }
    std::size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    i = end;
    if (!kind_seen && (word == "window" || word == "edit")) {
      plan.edit = word == "edit";
      kind_seen = true;
    } else if (word == "hidden") {
      plan.hidden = true;
    } else if (word == "hung") {
      plan.hung = true;
    } else if (word == "answers") {
      plan.answers = expect_answer = true;
    } else {
      Fail("line " + std::to_string(line_number) + ": unknown word '" + word + "'");
    }
  }
  if (!kind_seen) Fail("line " + std::to_string(line_number) + ": no window kind");
  if (expect_answer) Fail("line " + std::to_string(line_number) + ": answers without text");
  return plan;
}

std::vector<WindowPlan> ReadDescription(LineReader& input) {
  std::vector<WindowPlan> plans;
  std::vector<int> open_parents;  // the last window seen at each depth
  std::string line;
  int line_number = 0;
  while (input.Next(line)) {
    ++line_number;
    if (line == "end") return plans;
    if (line.find_first_not_of(' ') == std::string::npos || line[line.find_first_not_of(' ')] == '#')
      continue;
    WindowPlan plan = ParseLine(line, line_number);
    if (plan.depth > static_cast<int>(open_parents.size()))
      Fail("line " + std::to_string(line_number) + ": indented below no window");
    open_parents.resize(static_cast<std::size_t>(plan.depth));
    plan.parent = plan.depth == 0 ? -1 : open_parents.back();
    if (plan.parent >= 0 && plans[static_cast<std::size_t>(plan.parent)].hung) plan.hung = true;
    open_parents.push_back(static_cast<int>(plans.size()));
    plans.push_back(std::move(plan));
  }
  Fail("the description has no line \"end\"");
}

LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const auto* answer = reinterpret_cast<const std::wstring*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (answer != nullptr && message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(answer->size());
  if (answer != nullptr && message == WM_GETTEXT) {
    if (wparam == 0) return 0;
    auto* buffer = reinterpret_cast<wchar_t*>(lparam);
    std::size_t count = std::min(answer->size(), static_cast<std::size_t>(wparam) - 1);
    std::wmemcpy(buffer, answer->data(), count);
    buffer[count] = L'\0';
    return static_cast<LRESULT>(count);
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void CreateTestWindow(std::vector<WindowPlan>& plans, std::size_t index) {
  WindowPlan& plan = plans[index];
  HWND parent = plan.parent >= 0 ? plans[static_cast<std::size_t>(plan.parent)].handle : nullptr;
  DWORD style = plan.hidden ? 0 : WS_VISIBLE;
  style |= parent != nullptr ? WS_CHILD : WS_OVERLAPPEDWINDOW;
  if (plan.edit) style |= ES_MULTILINE | ES_AUTOVSCROLL;
  plan.handle = ::CreateWindowExW(0, plan.edit ? L"EDIT" : kWindowClass,
                                  plan.caption.c_str(), style, 0, 0, 200,
                                  100, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (plan.handle == nullptr)
    Fail("cannot create window " + std::to_string(index) + " (error " +
         std::to_string(::GetLastError()) + ")");
  if (plan.answers)
    ::SetWindowLongPtrW(plan.handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&plan.answer));
}

// The thread that owns the hung windows. It creates them one at a time when
// asked, so that all windows come into being in the order of the description,
// and then never looks at its message queue again: messages sent to its windows
// are never answered.
class HungThread {
 public:
  explicit HungThread(std::vector<WindowPlan>& plans)
      : plans_(plans),
        request_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        done_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    if (request_ == nullptr || done_ == nullptr) Fail("cannot create events");
    thread_ = ::CreateThread(nullptr, 0, Run, this, 0, nullptr);
    if (thread_ == nullptr) Fail("cannot start the hung thread");
  }
  HungThread(const HungThread&) = delete;
  HungThread& operator=(const HungThread&) = delete;

  void Create(std::size_t index) {
    index_ = index;
    ::SetEvent(request_);
    WaitPumping(done_);
  }

 private:
  static DWORD WINAPI Run(void* param) {
    auto* self = static_cast<HungThread*>(param);
    for (;;) {
      ::WaitForSingleObject(self->request_, INFINITE);
      CreateTestWindow(self->plans_, self->index_);
      ::SetEvent(self->done_);
    }
  }

  // Waits for handle while answering the messages of this thread's windows: a
  // window created on another thread under one of them notifies its parent.
  static void WaitPumping(HANDLE handle) {
    for (;;) {
      DWORD result = ::MsgWaitForMultipleObjects(1, &handle, FALSE, 30000, QS_ALLINPUT);
      if (result == WAIT_OBJECT_0) return;
      if (result != WAIT_OBJECT_0 + 1) Fail("the hung thread did not create its window");
      MSG message;
      while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
    }
  }

  std::vector<WindowPlan>& plans_;
  HANDLE request_;
  HANDLE done_;
  HANDLE thread_ = nullptr;
  std::size_t index_ = 0;
};

struct QuitWatch {
  LineReader* input;
  DWORD main_thread;
};

DWORD WINAPI WatchForQuit(void* param) {
  auto* watch = static_cast<QuitWatch*>(param);
  std::string line;
  while (watch->input->Next(line) && line != "quit") {
  }
  ::PostThreadMessageW(watch->main_thread, kQuitMessage, 0, 0);
  return 0;
}

}  // namespace

int main() {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = TestWindowProc;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  if (!::RegisterClassW(&window_class)) Fail("cannot register the window class");

  LineReader input;
  std::vector<WindowPlan> plans = ReadDescription(input);

  // Lives until the process ends: its thread never returns, so there is no
  // point at which its handles could be closed.
  std::unique_ptr<HungThread> hung_thread;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (!plans[i].hung) {
      CreateTestWindow(plans, i);
      continue;
    }
    if (!hung_thread) hung_thread = std::make_unique<HungThread>(plans);
    hung_thread->Create(i);
  }

  std::string report;
  for (const WindowPlan& plan : plans) {
    char line[16];
    std::snprintf(line, sizeof line, "%08X\n",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(plan.handle)));
    report += line;
  }
  report += "ready\n";
  WriteOut(report);

  QuitWatch watch{&input, ::GetCurrentThreadId()};
  // The message queue must exist before the watcher can post to it; PeekMessage
  // above or here creates it.
  MSG message;
  ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  HANDLE watcher = ::CreateThread(nullptr, 0, WatchForQuit, &watch, 0, nullptr);
  if (watcher == nullptr) Fail("cannot start the input watcher");
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.hwnd == nullptr && message.message == kQuitMessage) break;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  ::CloseHandle(watcher);
  // The hung thread never ends by itself; ending the process ends it.
  ::ExitProcess(0);
}
