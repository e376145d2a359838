// The least an X program does to write quorvane's listing of a desktop with no
// window manager, as the floor its time is held against: every level of the
// tree asked for at once (the children and both names of each window, and
// whether each top-level window is viewable), then the lines written as
// quorvane writes them: on standard output, and each one appended to
// Quorvane1.txt in the current directory with an open, a write and a close.
// It holds the whole desktop at once, reads no WM_STATE, and decodes UTF-8 and
// Latin-1 names only, cutting them by UTF-16 code units: enough for the
// benchmarks' trees, whose listing it must reproduce byte for byte.
//
//   x11_floor_walk        lists DISPLAY's desktop; exits 1 when it cannot
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t kTopLevelUnits = 99;
constexpr std::size_t kDescendantUnits = 199;
constexpr std::uint32_t kNameWords = (kDescendantUnits * 3 + 4) / 4 + 1;

struct Window {
  std::vector<xcb_window_t> children;  // top of the stacking order first
  std::string name;                    // UTF-8, up to the first NUL
  bool viewable = false;
};

std::string Utf8FromLatin1(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else {
      text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return text;
}

// The text of a name property, "" when there is none.
std::string NameOf(xcb_get_property_reply_t* reply, xcb_atom_t utf8_string) {
  if (reply == nullptr || reply->format != 8) return "";
  std::string_view bytes(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  bytes = bytes.substr(0, bytes.find('\0'));
  return reply->type == utf8_string ? std::string(bytes) : Utf8FromLatin1(bytes);
}

// text cut to units UTF-16 code units, control characters shown as U+FFFD.
std::string Shown(std::string_view text, std::size_t units) {
  std::string shown;
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t needs = length == 4 ? 2 : 1;
    if (used + needs > units) break;
    if (lead < 0x20 || lead == 0x7F) {
      shown += "\xEF\xBF\xBD";
    } else {
      shown.append(text.substr(i, length));
    }
    used += needs;
    i += length;
  }
  return shown;
}

class Listing {
 public:
  Listing() { std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16); }

  void Line(const std::string& console, const std::string& file) {
    std::fputs(console.c_str(), stdout);
    std::fputs("\r\n", stdout);
    const std::string appended = file + "\r\n";
    const int fd = ::open("Quorvane1.txt", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::write(fd, appended.data(), appended.size()) < 0) std::perror("Quorvane1.txt");
    ::close(fd);
  }
};

class Desktop {
 public:
  explicit Desktop(xcb_connection_t* connection) : connection_(connection) {
    for (const char* name : {"_NET_WM_NAME", "UTF8_STRING"}) {
      atoms_.push_back(xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)),
                                       name)
                           .sequence);
    }
    std::vector<xcb_atom_t> atoms;
    for (unsigned int sequence : atoms_) {
      auto* reply = xcb_intern_atom_reply(connection, {sequence}, nullptr);
      atoms.push_back(reply ? reply->atom : XCB_NONE);
      std::free(reply);
    }
    net_wm_name_ = atoms[0];
    utf8_string_ = atoms[1];
  }

  // Reads every window below the roots, a level at a time.
  void Read() {
    std::vector<xcb_window_t> level;
    for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)); screen.rem;
         xcb_screen_next(&screen)) {
      level.push_back(screen.data->root);
    }
    bool roots = true;
    bool top_levels = false;
    while (!level.empty()) {
      struct Cookies {
        xcb_query_tree_cookie_t tree;
        xcb_get_property_cookie_t net_wm_name, wm_name;
        xcb_get_window_attributes_cookie_t attributes;
      };
      std::vector<Cookies> cookies(level.size());
      for (std::size_t i = 0; i < level.size(); ++i) {
        cookies[i].tree = xcb_query_tree(connection_, level[i]);
        if (roots) continue;
        cookies[i].net_wm_name = xcb_get_property(connection_, 0, level[i], net_wm_name_,
                                                  XCB_GET_PROPERTY_TYPE_ANY, 0, kNameWords);
        cookies[i].wm_name = xcb_get_property(connection_, 0, level[i], XCB_ATOM_WM_NAME,
                                              XCB_GET_PROPERTY_TYPE_ANY, 0, kNameWords);
        if (top_levels) cookies[i].attributes = xcb_get_window_attributes(connection_, level[i]);
      }
      xcb_flush(connection_);
      std::vector<xcb_window_t> next;
      for (std::size_t i = 0; i < level.size(); ++i) {
        Window& window = roots ? roots_[level[i]] : windows_[level[i]];
        if (auto* tree = xcb_query_tree_reply(connection_, cookies[i].tree, nullptr)) {
          const xcb_window_t* children = xcb_query_tree_children(tree);
          const int count = xcb_query_tree_children_length(tree);
          window.children.assign(std::reverse_iterator(children + count),
                                 std::reverse_iterator(children));
          next.insert(next.end(), window.children.begin(), window.children.end());
          std::free(tree);
        }
        if (roots) continue;
        auto* net = xcb_get_property_reply(connection_, cookies[i].net_wm_name, nullptr);
        auto* old = xcb_get_property_reply(connection_, cookies[i].wm_name, nullptr);
        window.name = NameOf(net, utf8_string_);
        if (window.name.empty()) window.name = NameOf(old, utf8_string_);
        std::free(net);
        std::free(old);
        if (top_levels) {
          auto* attributes =
              xcb_get_window_attributes_reply(connection_, cookies[i].attributes, nullptr);
          window.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
          std::free(attributes);
        }
      }
      top_levels = roots;
      roots = false;
      level = std::move(next);
    }
  }

  void Write(Listing& listing) const {
    for (const auto& [root, facts] : roots_) {
      for (xcb_window_t top : facts.children) {
        const Window& window = windows_.at(top);
        const std::string text = Shown(window.name, kTopLevelUnits);
        if (!text.empty() && text != "Empty" && window.viewable) {
          char handle[9];
          std::snprintf(handle, sizeof handle, "%08X", top);
          const std::string line = "*" + text + ":" + handle;
          listing.Line(line, line);
        }
        WriteDescendants(top, 0, listing);
      }
    }
  }

 private:
  // Every descendant of parent, each before its own children, and below each
  // one that has children its descendants again one level deeper: quorvane's
  // walk, a window k levels down listed 2^(k-1) times.
  void WriteDescendants(xcb_window_t parent, int depth, Listing& listing) const {
    const std::string tabs(static_cast<std::size_t>(depth), '\t');
    std::vector<xcb_window_t> pending(windows_.at(parent).children.rbegin(),
                                      windows_.at(parent).children.rend());
    while (!pending.empty()) {
      const xcb_window_t descendant = pending.back();
      pending.pop_back();
      const Window& window = windows_.at(descendant);
      const std::string text = Shown(window.name, kDescendantUnits);
      if (!text.empty() && text != "Empty") listing.Line(tabs + " " + text, tabs + text);
      if (window.children.empty()) continue;
      WriteDescendants(descendant, depth + 1, listing);
      pending.insert(pending.end(), window.children.rbegin(), window.children.rend());
    }
  }

  xcb_connection_t* connection_;
  std::vector<unsigned int> atoms_;
  xcb_atom_t net_wm_name_ = XCB_NONE;
  xcb_atom_t utf8_string_ = XCB_NONE;
  std::unordered_map<xcb_window_t, Window> roots_;
  std::unordered_map<xcb_window_t, Window> windows_;
};

}  // namespace

int main() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "x11_floor_walk: cannot open the display\n");
    return 1;
  }
  Desktop desktop(connection);
  desktop.Read();
  Listing listing;
  desktop.Write(listing);
  std::fflush(stdout);
  xcb_disconnect(connection);
  return 0;
}
