// x11_desktop_view: the window tree of the display named by DISPLAY as Xlib sees
// it, for tests to derive what a listing should hold without going through the code
// under test: names are decoded by libX11 itself (Xutf8TextPropertyToTextList, which
// reads STRING, UTF8_STRING and COMPOUND_TEXT), so that it is an independent oracle.
//
//   x11_desktop_view tree
//       One line per window below each screen's root, parent first, children top
//       of the stacking order first:
//         DEPTH XID VIEWABLE INPUT_ONLY WM_STATE MANAGED CHECK TYPE NAME
//       DEPTH 0 for a child of the root; XID as 8 uppercase hexadecimal digits;
//       VIEWABLE 0 or 1; INPUT_ONLY 1 for a window of class InputOnly, else 0;
//       WM_STATE the state in the window's WM_STATE property as a decimal number,
//       "-" when it has none, "?" when the property holds no state; MANAGED 1
//       when a window manager runs on the window's screen (the screen's WM_Sn
//       selection has an owner, or a client redirects the root), else 0; CHECK
//       1 for the window the root names in _NET_SUPPORTING_WM_CHECK when it
//       names itself there too (a manager's check window), else 0; TYPE the
//       atom name of the name property's type, "-" when the window has no name;
//       NAME the UTF-8 of the name in hexadecimal, "-" when it has none. The
//       name is _NET_WM_NAME, or failing that (missing or empty) WM_NAME, each
//       the first element of its list.
//   x11_desktop_view wait SECONDS NAME...
//       Waits until, for every NAME (UTF-8), a viewable window has that name; prints
//       "ready". Exit status 1 when SECONDS pass first, naming what is missing.
//   x11_desktop_view wait-wm SECONDS
//       Waits until a window manager has announced itself on the first screen
//       (_NET_SUPPORTING_WM_CHECK on the root names a window that exists).
//   x11_desktop_view wait-redirect SECONDS
//       Waits until a client, a window manager, redirects the first screen's
//       root (SubstructureRedirect is among the events selected on it), so that
//       a window mapped from then on is managed; for managers that announce
//       nothing.
//
// Run it in a UTF-8 locale (LC_ALL=en_US.UTF-8): Xlib converts through the locale.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

struct ViewedWindow {
  int depth = 0;
  Window id = 0;
  bool viewable = false;
  bool input_only = false;
  std::string wm_state = "-";
  bool managed = false;
  bool check = false;
  std::string type;  // "" when it has no name
  std::string name;  // UTF-8
};

// Windows may vanish while they are read; their requests fail with BadWindow.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p != nullptr) XFree(p);
  }
};

// The first element of a text property's list, as Xlib decodes it; for a type
// Xlib does not convert, the bytes as Latin-1.
std::string DecodedName(Display* display, XTextProperty& property) {
  if (property.value == nullptr || property.format != 8) return "";
  char** list = nullptr;
  int count = 0;
  const int status = Xutf8TextPropertyToTextList(display, &property, &list, &count);
  if (status >= Success && list != nullptr) {
    std::string first = count > 0 ? list[0] : "";
    XFreeStringList(list);
    return first;
  }
  std::string name;
  for (unsigned long i = 0; i < property.nitems && property.value[i] != 0; ++i) {
    const unsigned char byte = property.value[i];
    if (byte < 0x80) {
      name.push_back(static_cast<char>(byte));
    } else {
      name.push_back(static_cast<char>(0xC0 | byte >> 6));
      name.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return name;
}

void ReadName(Display* display, Window window, ViewedWindow& viewed) {
  static const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  for (Atom property_atom : {net_wm_name, static_cast<Atom>(XA_WM_NAME)}) {
    XTextProperty property{};
    if (XGetTextProperty(display, window, &property, property_atom) == 0) continue;
    std::unique_ptr<unsigned char, XFreeDeleter> value(property.value);
    std::string name = DecodedName(display, property);
    if (name.empty()) continue;
    std::unique_ptr<char, XFreeDeleter> type(XGetAtomName(display, property.encoding));
    viewed.type = type ? type.get() : "?";
    viewed.name = std::move(name);
    return;
  }
}

// The first 32-bit item of a property of window; type None when the window has
// no such property (or it is not of type, unless type is AnyPropertyType), no
// value when the property holds no 32-bit item.
struct FirstItem {
  Atom type = None;
  std::optional<unsigned long> value;  // Xlib hands out 32-bit items as longs
};

FirstItem ReadFirstItem(Display* display, Window window, Atom property, Atom type) {
  FirstItem item;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* value = nullptr;
  if (property == None ||
      XGetWindowProperty(display, window, property, 0, 1, False, type, &item.type, &format,
                         &count, &after, &value) != Success) {
    item.type = None;
    return item;
  }
  std::unique_ptr<unsigned char, XFreeDeleter> owned(value);
  if (type != AnyPropertyType && item.type != type) item.type = None;
  if (item.type != None && format == 32 && count >= 1) {
    item.value = *reinterpret_cast<unsigned long*>(value);
  }
  return item;
}

// The state in WM_STATE (the atom wm_state), which a window manager sets on every
// client window.
std::string ReadWmState(Display* display, Window window, Atom wm_state) {
  const FirstItem state = ReadFirstItem(display, window, wm_state, AnyPropertyType);
  if (state.type == None) return "-";
  return state.value ? std::to_string(*state.value) : "?";
}

// The window that window names in _NET_SUPPORTING_WM_CHECK, None for none.
Window NamedCheckWindow(Display* display, Window window) {
  // Looked up without creating it, which would leave a trace on the server.
  const FirstItem named =
      ReadFirstItem(display, window, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True),
                    XA_WINDOW);
  return named.value.value_or(None);
}

// What a screen says about its window manager, and the atom of WM_STATE (None
// while the server has never heard of it), looked up once for its windows.
struct ScreenFacts {
  // The screen's WM_Sn selection has an owner, or a client (a manager that owns
  // none, such as twm) redirects the root.
  bool manager_runs = false;
  Window check_window = None;  // the root's check window, when it names itself
  Atom wm_state = None;
};

ScreenFacts ViewScreen(Display* display, int screen) {
  ScreenFacts facts;
  facts.wm_state = XInternAtom(display, "WM_STATE", True);
  const std::string selection = "WM_S" + std::to_string(screen);
  const Atom owned = XInternAtom(display, selection.c_str(), True);
  XWindowAttributes root{};
  facts.manager_runs =
      (owned != None && XGetSelectionOwner(display, owned) != None) ||
      (XGetWindowAttributes(display, RootWindow(display, screen), &root) != 0 &&
       (root.all_event_masks & SubstructureRedirectMask) != 0);
  const Window named = NamedCheckWindow(display, RootWindow(display, screen));
  if (named != None && NamedCheckWindow(display, named) == named) facts.check_window = named;
  return facts;
}

void View(Display* display, const ScreenFacts& screen, Window window, int depth,
          std::vector<ViewedWindow>& out) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return;
  std::unique_ptr<Window, XFreeDeleter> owned(children);
  // Xlib lists children bottom of the stacking order first.
  for (unsigned int i = count; i-- > 0;) {
    ViewedWindow viewed;
    viewed.depth = depth;
    viewed.id = children[i];
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) != 0) {
      viewed.viewable = attributes.map_state == IsViewable;
      viewed.input_only = attributes.c_class == InputOnly;
    }
    viewed.wm_state = ReadWmState(display, children[i], screen.wm_state);
    viewed.managed = screen.manager_runs;
    viewed.check = children[i] == screen.check_window;
    ReadName(display, children[i], viewed);
    out.push_back(std::move(viewed));
    View(display, screen, children[i], depth + 1, out);
  }
}

std::vector<ViewedWindow> ViewDesktop(Display* display) {
  std::vector<ViewedWindow> windows;
  XGrabServer(display);  // one consistent picture
  for (int screen = 0; screen < ScreenCount(display); ++screen) {
    View(display, ViewScreen(display, screen), RootWindow(display, screen), 0, windows);
  }
  XUngrabServer(display);
  XSync(display, False);
  return windows;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

int PrintTree(Display* display) {
  for (const ViewedWindow& w : ViewDesktop(display)) {
    std::printf("%d %08lX %d %d %s %d %d %s %s\n", w.depth, static_cast<unsigned long>(w.id),
                w.viewable ? 1 : 0, w.input_only ? 1 : 0, w.wm_state.c_str(), w.managed ? 1 : 0,
                w.check ? 1 : 0, w.type.empty() ? "-" : w.type.c_str(),
                w.name.empty() ? "-" : Hex(w.name).c_str());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int WaitForNames(Display* display, double seconds, std::vector<std::string> names) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::multiset<std::string> missing;
  for (;;) {
    missing = std::multiset<std::string>(names.begin(), names.end());
    for (const ViewedWindow& w : ViewDesktop(display)) {
      if (!w.viewable) continue;
      if (auto found = missing.find(w.name); found != missing.end()) missing.erase(found);
    }
    if (missing.empty()) {
      std::puts("ready");
      return 0;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    poll(nullptr, 0, 50);
  }
  for (const std::string& name : missing) {
    std::fprintf(stderr, "no viewable window named %s\n", name.c_str());
  }
  return 1;
}

bool WindowManagerAnnounced(Display* display) {
  const Window named = NamedCheckWindow(display, DefaultRootWindow(display));
  XWindowAttributes attributes{};
  return named != None && XGetWindowAttributes(display, named, &attributes) != 0;
}

bool RootRedirected(Display* display) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, DefaultRootWindow(display), &attributes) != 0 &&
         (attributes.all_event_masks & SubstructureRedirectMask) != 0;
}

int WaitForWindowManager(Display* display, double seconds, bool (*ready)(Display*)) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ready(display)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "no window manager started\n");
      return 1;
    }
    poll(nullptr, 0, 50);
  }
  std::puts("ready");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (!XSupportsLocale()) {
    std::fprintf(stderr, "x11_desktop_view: Xlib does not support this locale\n");
    return 2;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() ||
      (args[0] != "tree" && args[0] != "wait" && args[0] != "wait-wm" &&
       args[0] != "wait-redirect") ||
      (args[0] != "tree" && args.size() < 2)) {
    std::fprintf(stderr,
                 "usage: x11_desktop_view tree | wait SECONDS NAME... | wait-wm SECONDS | "
                 "wait-redirect SECONDS\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11_desktop_view: cannot open display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  int status = 0;
  if (args[0] == "tree") {
    status = PrintTree(display);
  } else if (args[0] == "wait") {
    status = WaitForNames(display, std::atof(args[1].c_str()),
                          std::vector<std::string>(args.begin() + 2, args.end()));
  } else {
    status = WaitForWindowManager(display, std::atof(args[1].c_str()),
                                  args[0] == "wait-wm" ? WindowManagerAnnounced : RootRedirected);
  }
  XCloseDisplay(display);
  return status;
}
