// Real programs on sway (headless, with Xwayland): quorvane lists every
// program's window, Wayland and X11 alike, as sway's own view (swaymsg -t
// get_tree) shows them, in the order sway's list announces them (newest first
// on sway 1.7 and 1.10, oldest first on 1.12), the window sway has focused
// first where sway offers only the wlr list, with handles that last from run
// to run; an xterm's Latin-1 title comes out as its user wrote it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/crlf_lines.h"
#include "wayland/desktop_programs.h"
#include "wayland/wayland_desktop.h"

namespace quorvane::testing {
namespace {

// A window as sway's tree shows it: its container id (sway numbers
// containers as it makes them), title, X11 window (0 for a Wayland one) and
// whether it has the focus.
struct SwayWindow {
  long id = 0;
  std::string title;
  std::uint32_t x11_window = 0;
  bool focused = false;
};

// A JSON string's text from just after its opening quote; at is left after
// the closing quote.
std::string JsonString(const std::string& json, std::size_t& at) {
  std::string text;
  while (at < json.size() && json[at] != '"') {
    if (json[at] != '\\') {
      text += json[at++];
      continue;
    }
    const char escaped = json[at + 1];
    at += 2;
    switch (escaped) {
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case 'u': {
        const unsigned code = std::stoul(json.substr(at, 4), nullptr, 16);
        at += 4;
        if (code >= 0xD800 && code < 0xE000) throw std::runtime_error("a surrogate in sway's tree");
        if (code < 0x80) {
          text += static_cast<char>(code);
        } else if (code < 0x800) {
          text += static_cast<char>(0xC0 | (code >> 6));
          text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          text += static_cast<char>(0xE0 | (code >> 12));
          text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          text += static_cast<char>(0x80 | (code & 0x3F));
        }
        break;
      }
      default: text += escaped;  // \" \\ \/
    }
  }
  ++at;
  return text;
}

// sway's own view of its windows: every container that holds a view. In
// sway's tree a node's "id", "type", "name" and "window" come before its
// children, so each belongs to the last "id" before it.
std::vector<SwayWindow> SwayWindows(const Compositor& sway) {
  RunOptions options;
  options.argv = {"swaymsg", "-r", "-t", "get_tree"};
  options.env = {"SWAYSOCK=" + sway.SwaySocket()};
  const RunResult tree = RunProcess(options);
  if (tree.exit_code != 0) throw std::runtime_error("swaymsg failed: " + tree.err);
  const std::string& json = tree.out;
  std::vector<SwayWindow> windows;
  SwayWindow node;
  std::string type;
  bool has_view = false;
  const auto flush = [&] {
    if ((type == "con" || type == "floating_con") && has_view) windows.push_back(node);
  };
  for (std::size_t at = 0; (at = json.find('"', at)) != std::string::npos;) {
    ++at;
    const std::string key = JsonString(json, at);
    at = json.find_first_not_of(" :", at);
    if (at == std::string::npos) break;
    if (key == "id" && std::isdigit(static_cast<unsigned char>(json[at]))) {
      flush();
      node = SwayWindow{std::stol(json.substr(at, 20)), "", 0, false};
      type.clear();
      has_view = false;
    } else if (key == "type" && json[at] == '"') {
      ++at;
      type = JsonString(json, at);
    } else if (key == "name" && json[at] == '"') {
      ++at;
      node.title = JsonString(json, at);
    } else if (key == "focused") {
      node.focused = json.compare(at, 4, "true") == 0;
    } else if (key == "window" && std::isdigit(static_cast<unsigned char>(json[at]))) {
      node.x11_window = static_cast<std::uint32_t>(std::stoul(json.substr(at, 12)));
    } else if (key == "shell" && json[at] == '"') {
      has_view = true;  // only a view has a shell: xdg_shell or xwayland
      ++at;
      JsonString(json, at);
    } else if (json[at] == '"') {
      ++at;
      JsonString(json, at);  // a value, not a key
    }
  }
  flush();
  return windows;
}

// Has sway focus the window of container id, through its IPC.
void FocusSwayWindow(const Compositor& sway, long id) {
  RunOptions options;
  options.argv = {"swaymsg", "[con_id=" + std::to_string(id) + "]", "focus"};
  options.env = {"SWAYSOCK=" + sway.SwaySocket()};
  const RunResult focus = RunProcess(options);
  if (focus.exit_code != 0) throw std::runtime_error("swaymsg focus failed: " + focus.err);
}

// Lists sway twice and checks the titles against sway's own order: its list's,
// with the window its tree says is focused first where sway offers only the wlr
// list, whose handles are then the announcement numbers.
void ExpectSwaysOwnOrder(const Compositor& sway) {
  const std::vector<std::string> announced = TitlesAsAnnounced(sway);
  std::vector<std::string> expected = announced;
  if (!SwaySharesExtList()) {
    const std::vector<SwayWindow> view = SwayWindows(sway);
    const auto focused = std::find_if(view.begin(), view.end(),
                                      [](const SwayWindow& window) { return window.focused; });
    ASSERT_NE(focused, view.end()) << "sway has focused no window";
    const auto at = std::find(expected.begin(), expected.end(), focused->title);
    ASSERT_NE(at, expected.end()) << focused->title;
    std::rotate(expected.begin(), at, at + 1);
  }
  const ListedTwice listed = ListTwice(sway);
  EXPECT_EQ(listed.titles, expected);
  if (SwaySharesExtList()) return;
  ASSERT_EQ(listed.handles.size(), listed.titles.size());
  for (std::size_t i = 0; i < listed.titles.size(); ++i) {
    const auto at = std::find(announced.begin(), announced.end(), listed.titles[i]);
    EXPECT_EQ(listed.handles[i], HandleText(static_cast<std::uint32_t>(at - announced.begin() + 1)))
        << listed.titles[i];
  }
}

TEST(SwayProgramsTest, EveryProgramsWindowAsSwayShowsItInItsOwnOrder) {
  auto sway = Compositor::Sway(/*xwayland=*/true);
  ProgramsOn programs(*sway);
  const std::vector<RealProgram> opened = RealPrograms(SwaySharesExtList(), sway->runtime_directory());
  // One at a time, each listed before the next opens.
  for (const RealProgram& program : opened) {
    programs.Start(program);
    WaitForTitle(*sway, program.title, programs);
  }

  // sway's own view: exactly these windows, each listed once.
  std::vector<SwayWindow> view = SwayWindows(*sway);
  ASSERT_EQ(view.size(), opened.size()) << programs.Log();
  std::sort(view.begin(), view.end(),
            [](const SwayWindow& a, const SwayWindow& b) { return a.id < b.id; });
  std::vector<std::string> view_titles;
  for (const SwayWindow& window : view) view_titles.push_back(window.title);
  std::vector<std::string> opened_titles;
  for (const RealProgram& program : opened) opened_titles.push_back(program.title);
  std::vector<std::string> listed_titles = ListTwice(*sway).titles;
  std::sort(opened_titles.begin(), opened_titles.end());
  std::sort(view_titles.begin(), view_titles.end());
  std::sort(listed_titles.begin(), listed_titles.end());
  EXPECT_EQ(view_titles, opened_titles) << "sway titles the programs' windows otherwise";
  EXPECT_EQ(listed_titles, view_titles);

  {
    SCOPED_TRACE("the last window opened has the focus");
    ExpectSwaysOwnOrder(*sway);
  }
  {
    // On sway's wlr list the oldest window now comes first.
    SCOPED_TRACE("the first window opened has the focus");
    FocusSwayWindow(*sway, view.front().id);
    ExpectSwaysOwnOrder(*sway);
  }

  // The X11 view (WAYLAND_DISPLAY empty) lists the xterm with the window sway
  // names for it.
  const auto xterm = std::find_if(view.begin(), view.end(),
                                  [](const SwayWindow& window) { return window.x11_window != 0; });
  ASSERT_NE(xterm, view.end()) << "sway shows no X11 window";
  const RunResult x11 = RunX11View(*sway);
  EXPECT_EQ(x11.exit_code, 0) << x11.err;
  const std::vector<std::string> x11_lines = SplitCrLfLines(x11.out);
  EXPECT_NE(std::find(x11_lines.begin(), x11_lines.end(),
                      "*" + xterm->title + ":" + HandleText(xterm->x11_window)),
            x11_lines.end())
      << x11.out;
}

TEST(SwayProgramsTest, AnXtermsLatinOneTitleReadsAsItsUserWroteIt) {
  auto sway = Compositor::Sway(/*xwayland=*/true);
  ProgramsOn programs(*sway);
  // All of it in Latin-1, so xterm stores it as a STRING, which sway passes on
  // as the bytes it holds.
  const std::string title = "xterm Grüße";
  programs.Start({{"xterm", "-T", title, "-e", "cat"},
                  {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8", "WAYLAND_DISPLAY="},
                  title,
                  true});
  WaitForLines(*sway, 1, programs);  // whatever its title reads as: the xterm is up
  const std::vector<SwayWindow> view = SwayWindows(*sway);
  ASSERT_EQ(view.size(), 1u);
  const QuorvaneRun run = RunQuorvaneOn(*sway);
  EXPECT_EQ(run.process.exit_code, 0);
  const std::vector<ListedLine> lines = ListedLines(run.process.out);
  ASSERT_EQ(lines.size(), 1u) << run.process.out;
  EXPECT_EQ(lines[0].title, title);
  // The X11 view reads it so too.
  const RunResult x11 = RunX11View(*sway);
  EXPECT_NE(x11.out.find("*" + title + ":" + HandleText(view[0].x11_window) + "\r\n"),
            std::string::npos)
      << x11.out;
}

}  // namespace
}  // namespace quorvane::testing
