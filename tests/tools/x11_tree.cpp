// x11_tree: builds a window tree on the X display named by DISPLAY from a plain-text
// description, prints the XIDs it made, and keeps the windows until its standard
// input closes or it is signalled.
//
//   x11_tree [FILE]     the description is FILE, or standard input up to a line "end"
//   x11_tree --churn    creates and destroys small titled trees in a loop instead
//
// Description: one window per line, indented with spaces; a window's parent is the
// nearest window line above it that is indented less (none: a top-level window).
// The windows go on the screen DISPLAY names (":5.1": the second). Blank lines and
// lines starting with '#' are skipped. A line "manager" (anywhere, not indented)
// makes x11_tree stand for a window manager on that screen: it owns the screen's
// WM_Sn selection while it runs; a line "redirecting manager" for an older one
// that owns none but redirects the root (SubstructureRedirect), as twm does. A window line is the word "window" followed by any of:
//   unmapped                   leave the window unmapped (windows are mapped by default)
//   input_only                 make it of class InputOnly (its children must be too)
//   check                      make it a window manager's check window: the root's
//                              _NET_SUPPORTING_WM_CHECK names it, and so does its own
//   net_wm_name[:TYPE]=VALUE   set _NET_WM_NAME (TYPE defaults to UTF8_STRING)
//   wm_name[:TYPE]=VALUE       set WM_NAME (TYPE defaults to STRING)
//   wm_state=STATE             set WM_STATE as a window manager does on a client
//                              window: normal, iconic, withdrawn or inactive (4,
//                              ctwm's state for a window on another workspace)
// TYPE is any atom name (STRING, UTF8_STRING, COMPOUND_TEXT, ...); the property is
// stored with format 8. VALUE is either a run of non-blank bytes or a double-quoted
// string with the escapes \\ \" \t \n \r \xHH (any byte, so invalid UTF-8 too),
// optionally followed by *N to repeat it N times: "ab"*3 is "ababab". Quoted
// strings written one after the other are joined: "ab"*2"c" is "ababc".
// Siblings are stacked in the order given, the first on top; top-level windows go
// below any already on the display. Windows are 40x30 and have no border.
//
// Output: one line per window, in description order, with its XID as 8 uppercase
// hexadecimal digits, then a line "ready". In --churn mode just "ready" once the
// first tree stands. Exit status 2 for a bad description, 1 when the display fails.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct DescriptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct NameProperty {
  std::string property;  // atom name
  std::string type;      // atom name
  std::string value;     // raw bytes
};

// ICCCM's values of the state in WM_STATE.
enum class ClientState : uint32_t {
  kNone = 0xFFFFFFFF,
  kWithdrawn = 0,
  kNormal = 1,
  kIconic = 3,
  kInactive = 4
};

struct WindowPlan {
  int indent = 0;
  int parent = -1;  // index of the parent window line, -1 for a top-level window
  bool mapped = true;
  bool input_only = false;
  bool check = false;
  ClientState state = ClientState::kNone;
  std::vector<NameProperty> names;
};

// The screen DISPLAY names, set once the connection is made.
int screen_number = 0;

const xcb_screen_t* Screen(xcb_connection_t* c) {
  xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int n = 0; n < screen_number && screen.rem > 1; ++n) xcb_screen_next(&screen);
  return screen.data;
}

struct ConnectionCloser {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one double-quoted string and its *N starting at text[pos], the opening
// quote; leaves pos after it.
std::string ParseQuotedPiece(const std::string& text, std::size_t& pos) {
  std::string value;
  ++pos;
  for (;;) {
    if (pos >= text.size()) throw DescriptionError("unterminated string");
    char c = text[pos++];
    if (c == '"') break;
    if (c != '\\') {
      value += c;
      continue;
    }
    if (pos >= text.size()) throw DescriptionError("backslash at end of line");
    char e = text[pos++];
    switch (e) {
      case '\\': value += '\\'; break;
      case '"': value += '"'; break;
      case 't': value += '\t'; break;
      case 'n': value += '\n'; break;
      case 'r': value += '\r'; break;
      case 'x': {
        int high = pos < text.size() ? HexValue(text[pos]) : -1;
        int low = pos + 1 < text.size() ? HexValue(text[pos + 1]) : -1;
        if (high < 0 || low < 0) throw DescriptionError("\\x needs two hexadecimal digits");
        value += static_cast<char>(high * 16 + low);
        pos += 2;
        break;
      }
      default:
        throw DescriptionError(std::string("unknown escape \\") + e);
    }
  }
  if (pos < text.size() && text[pos] == '*') {
    ++pos;
    std::size_t digits_end = pos;
    while (digits_end < text.size() && std::isdigit(static_cast<unsigned char>(text[digits_end]))) {
      ++digits_end;
    }
    if (digits_end == pos) throw DescriptionError("*N needs a number");
    const long count = std::stol(text.substr(pos, digits_end - pos));
    pos = digits_end;
    std::string repeated;
    for (long i = 0; i < count; ++i) repeated += value;
    value = repeated;
  }
  return value;
}

// Reads VALUE starting at text[pos]; leaves pos after it.
std::string ParseValue(const std::string& text, std::size_t& pos) {
  std::string value;
  if (pos >= text.size() || text[pos] != '"') {
    while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') value += text[pos++];
    return value;
  }
  while (pos < text.size() && text[pos] == '"') value += ParseQuotedPiece(text, pos);
  return value;
}

WindowPlan ParseWindowLine(const std::string& line) {
  WindowPlan plan;
  std::size_t pos = 0;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  plan.indent = static_cast<int>(pos);
  if (line.compare(pos, 6, "window") != 0)
    throw DescriptionError("a line must start with \"window\"");
  pos += 6;
  for (;;) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size()) break;
    std::size_t word_end = pos;
    while (word_end < line.size() && line[word_end] != ' ' && line[word_end] != '=' &&
           line[word_end] != ':') {
      ++word_end;
    }
    const std::string word = line.substr(pos, word_end - pos);
    pos = word_end;
    if (word == "unmapped") {
      plan.mapped = false;
      continue;
    }
    if (word == "input_only") {
      plan.input_only = true;
      continue;
    }
    if (word == "check") {
      plan.check = true;
      continue;
    }
    if (word == "wm_state") {
      if (pos >= line.size() || line[pos] != '=') throw DescriptionError("wm_state needs =STATE");
      ++pos;
      const std::string state = ParseValue(line, pos);
      if (state == "normal") {
        plan.state = ClientState::kNormal;
      } else if (state == "iconic") {
        plan.state = ClientState::kIconic;
      } else if (state == "withdrawn") {
        plan.state = ClientState::kWithdrawn;
      } else if (state == "inactive") {
        plan.state = ClientState::kInactive;
      } else {
        throw DescriptionError("unknown wm_state \"" + state + "\"");
      }
      continue;
    }
    NameProperty name;
    if (word == "net_wm_name") {
      name = {"_NET_WM_NAME", "UTF8_STRING", ""};
    } else if (word == "wm_name") {
      name = {"WM_NAME", "STRING", ""};
    } else {
      throw DescriptionError("unknown word \"" + word + "\"");
    }
    if (pos < line.size() && line[pos] == ':') {
      std::size_t type_end = ++pos;
      while (type_end < line.size() && line[type_end] != '=' && line[type_end] != ' ') ++type_end;
      name.type = line.substr(pos, type_end - pos);
      pos = type_end;
    }
    if (pos >= line.size() || line[pos] != '=') throw DescriptionError(word + " needs =VALUE");
    ++pos;
    name.value = ParseValue(line, pos);
    plan.names.push_back(std::move(name));
  }
  return plan;
}

enum class Manager { kNone, kOwningWmSn, kRedirecting };

struct Description {
  Manager manager = Manager::kNone;
  std::vector<WindowPlan> windows;
};

Description ParseDescription(std::istream& in, bool stop_at_end_line) {
  Description description;
  std::vector<WindowPlan>& windows = description.windows;
  std::vector<int> open;  // the chain of window lines the next line may nest in
  std::string line;
  int line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (stop_at_end_line && line == "end") break;
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '#') continue;
    if (line == "manager" || line == "redirecting manager") {
      description.manager = line == "manager" ? Manager::kOwningWmSn : Manager::kRedirecting;
      continue;
    }
    try {
      WindowPlan plan = ParseWindowLine(line);
      while (!open.empty() && windows[open.back()].indent >= plan.indent) open.pop_back();
      plan.parent = open.empty() ? -1 : open.back();
      open.push_back(static_cast<int>(windows.size()));
      windows.push_back(std::move(plan));
    } catch (const DescriptionError& error) {
      throw DescriptionError("line " + std::to_string(line_number) + ": " + error.what());
    }
  }
  return description;
}

xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
  static std::map<std::string, xcb_atom_t> known;
  if (auto found = known.find(name); found != known.end()) return found->second;
  auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str());
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
  if (!reply) throw std::runtime_error("cannot intern atom " + name);
  return known[name] = reply->atom;
}

xcb_window_t CreateWindow(xcb_connection_t* c, xcb_window_t parent, int index,
                          bool input_only) {
  const xcb_screen_t* screen = Screen(c);
  xcb_window_t window = xcb_generate_id(c);
  // Small windows, spread out a little so that none hides another completely.
  const int16_t x = static_cast<int16_t>((index * 7) % 400);
  const int16_t y = static_cast<int16_t>((index * 5) % 300);
  if (input_only) {
    // An InputOnly window has no depth and no visual of its own.
    xcb_create_window(c, 0, window, parent, x, y, 40, 30, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
  } else {
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, parent, x, y, 40, 30, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  }
  return window;
}

void NameCheckWindow(xcb_connection_t* c, xcb_window_t named_by, xcb_window_t check) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, named_by, Atom(c, "_NET_SUPPORTING_WM_CHECK"),
                      XCB_ATOM_WINDOW, 32, 1, &check);
}

void SetName(xcb_connection_t* c, xcb_window_t window, const NameProperty& name) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Atom(c, name.property),
                      Atom(c, name.type), 8, static_cast<uint32_t>(name.value.size()),
                      name.value.data());
}

// Waits until the server has carried out every request sent so far.
void Sync(xcb_connection_t* c) {
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  if (xcb_connection_has_error(c)) throw std::runtime_error("lost the X connection");
}

std::vector<xcb_window_t> Build(xcb_connection_t* c, const std::vector<WindowPlan>& plans) {
  const xcb_window_t root = Screen(c)->root;
  std::vector<xcb_window_t> made;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const WindowPlan& plan = plans[i];
    const xcb_window_t parent = plan.parent < 0 ? root : made[plan.parent];
    made.push_back(CreateWindow(c, parent, static_cast<int>(i), plan.input_only));
    for (const NameProperty& name : plan.names) SetName(c, made.back(), name);
    if (plan.check) {
      NameCheckWindow(c, made.back(), made.back());
      NameCheckWindow(c, root, made.back());
    }
    if (plan.state != ClientState::kNone) {
      // The state and the icon window (none).
      const uint32_t state[2] = {static_cast<uint32_t>(plan.state), XCB_NONE};
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, made.back(), Atom(c, "WM_STATE"),
                          Atom(c, "WM_STATE"), 32, 2, state);
    }
  }
  // Each window goes to the bottom of its siblings in turn, which leaves the first
  // one described on top.
  const uint32_t below = XCB_STACK_MODE_BELOW;
  for (xcb_window_t window : made) {
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
  }
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (plans[i].mapped) xcb_map_window(c, made[i]);
  }
  Sync(c);
  return made;
}

// Stands for a window manager on the screen, as manager says: owns its WM_Sn, on
// the root (a window of its own would be one more on the desktop), or redirects
// the root. The server ends either when this client disconnects, as when a
// manager quits.
void ActAsManager(xcb_connection_t* c, Manager manager) {
  const xcb_window_t root = Screen(c)->root;
  if (manager == Manager::kOwningWmSn) {
    xcb_set_selection_owner(c, root, Atom(c, "WM_S" + std::to_string(screen_number)),
                            XCB_CURRENT_TIME);
  } else if (manager == Manager::kRedirecting) {
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &events);
  }
  Sync(c);
}

bool StandardInputClosed(int timeout_ms) {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (poll(&in, 1, timeout_ms) <= 0) return false;
  char buffer[256];
  return read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
}

void WaitForStandardInputToClose() {
  while (!StandardInputClosed(-1)) {
  }
}

// Keeps a small titled tree standing and replaces it as fast as the server lets
// us: a reader of the desktop keeps meeting windows that vanish under it.
void Churn(xcb_connection_t* c) {
  std::istringstream tree(
      "window net_wm_name=churn\n"
      "  window wm_name=\"churn child\"\n"
      "    window wm_name=\"churn grandchild\"\n"
      "      window wm_name=\"churn leaf\"\n"
      "  window unmapped wm_name=\"churn child\"\n"
      "    window wm_name=\"churn grandchild\"\n");
  const std::vector<WindowPlan> plans = ParseDescription(tree, false).windows;
  std::vector<xcb_window_t> previous = Build(c, plans);
  std::cout << "ready" << std::endl;
  while (!StandardInputClosed(0)) {
    std::vector<xcb_window_t> next = Build(c, plans);
    xcb_destroy_window(c, previous.front());
    previous = std::move(next);
  }
}

void PrintHandles(const std::vector<xcb_window_t>& windows) {
  for (xcb_window_t window : windows) std::printf("%08X\n", static_cast<unsigned>(window));
  std::printf("ready\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool churn = !args.empty() && args[0] == "--churn";
  Description description;
  const std::vector<WindowPlan>& plans = description.windows;
  if (!churn) {
    try {
      if (args.empty()) {
        description = ParseDescription(std::cin, true);
      } else {
        std::ifstream file(args[0], std::ios::binary);
        if (!file) {
          std::fprintf(stderr, "x11_tree: cannot read %s\n", args[0].c_str());
          return 2;
        }
        description = ParseDescription(file, false);
      }
    } catch (const DescriptionError& error) {
      std::fprintf(stderr, "x11_tree: %s\n", error.what());
      return 2;
    }
  }
  Connection connection(xcb_connect(nullptr, &screen_number));
  if (xcb_connection_has_error(connection.get())) {
    std::fprintf(stderr, "x11_tree: cannot open display \"%s\"\n",
                 std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    return 1;
  }
  try {
    if (churn) {
      Churn(connection.get());
      return 0;
    }
    ActAsManager(connection.get(), description.manager);
    const std::vector<xcb_window_t> windows = Build(connection.get(), plans);
    PrintHandles(windows);
    WaitForStandardInputToClose();
    // Destroyed before exiting, so that a caller that waits for our exit finds
    // the desktop without them.
    for (std::size_t i = 0; i < windows.size(); ++i) {
      if (plans[i].parent < 0) xcb_destroy_window(connection.get(), windows[i]);
      if (plans[i].check) {
        xcb_delete_property(connection.get(), Screen(connection.get())->root,
                            Atom(connection.get(), "_NET_SUPPORTING_WM_CHECK"));
      }
    }
    Sync(connection.get());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "x11_tree: %s\n", error.what());
    return 1;
  }
  return 0;
}
