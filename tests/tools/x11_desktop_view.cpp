// x11_desktop_view: the window tree of the display named by DISPLAY as Xlib sees
// it, for tests to derive what a listing should hold without going through the code
// under test: names are decoded by libX11 itself (Xutf8TextPropertyToTextList, which
// reads STRING, UTF8_STRING and COMPOUND_TEXT), so that it is an independent oracle.
//
//   x11_desktop_view tree
//       One line per window below each screen's root, parent first, children top
//       of the stacking order first:
//         DEPTH XID VIEWABLE WM_STATE TYPE NAME
//       DEPTH 0 for a child of the root; XID as 8 uppercase hexadecimal digits;
//       VIEWABLE 0 or 1; WM_STATE the state in the window's WM_STATE property as a
//       decimal number, "-" when it has none (it is no window manager's client),
//       "?" when the property holds no state; TYPE the atom name of the name
//       property's type, "-" when
//       the window has no name; NAME the UTF-8 of the name in hexadecimal, "-" when
//       it has none. The name is _NET_WM_NAME, or failing that (missing or empty)
//       WM_NAME, each the first element of its list.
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
#include <set>
#include <string>
#include <vector>

namespace {

struct ViewedWindow {
  int depth = 0;
  Window id = 0;
  bool viewable = false;
  std::string wm_state = "-";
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

// The state in WM_STATE, which a window manager sets on every client window.
std::string ReadWmState(Display* display, Window window) {
  static const Atom wm_state = XInternAtom(display, "WM_STATE", True);
  if (wm_state == None) return "-";
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* value = nullptr;
  if (XGetWindowProperty(display, window, wm_state, 0, 1, False, AnyPropertyType, &type, &format,
                         &count, &after, &value) != Success) {
    return "-";
  }
  std::unique_ptr<unsigned char, XFreeDeleter> owned(value);
  if (type == None) return "-";
  if (format != 32 || count < 1) return "?";
  // Xlib hands out 32-bit items as longs.
  return std::to_string(*reinterpret_cast<unsigned long*>(value));
}

void View(Display* display, Window window, int depth, std::vector<ViewedWindow>& out) {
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
    }
    viewed.wm_state = ReadWmState(display, children[i]);
    ReadName(display, children[i], viewed);
    out.push_back(std::move(viewed));
    View(display, children[i], depth + 1, out);
  }
}

std::vector<ViewedWindow> ViewDesktop(Display* display) {
  std::vector<ViewedWindow> windows;
  XGrabServer(display);  // one consistent picture
  for (int screen = 0; screen < ScreenCount(display); ++screen) {
    View(display, RootWindow(display, screen), 0, windows);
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
    std::printf("%d %08lX %d %s %s %s\n", w.depth, static_cast<unsigned long>(w.id),
                w.viewable ? 1 : 0, w.wm_state.c_str(), w.type.empty() ? "-" : w.type.c_str(),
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
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* value = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &value) != Success) {
    return false;
  }
  std::unique_ptr<unsigned char, XFreeDeleter> owned(value);
  if (type != XA_WINDOW || format != 32 || count != 1) return false;
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, *reinterpret_cast<Window*>(value), &attributes) != 0;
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
