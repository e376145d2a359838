/*
 * Runs the x11_desktop_view tool to wait for a desktop to reach a state or to read its windows,
 * and computes from those windows the lines a listing should have. ViewDesktop parses the tool's
 * text into a flat list in which each window is followed directly by its descendants, with depth
 * marking the nesting. ListingOf depends on that order: it finds subtrees by depth alone, picks
 * the top-level windows and walks below them, with names cut and cleaned by LineText. A tool run
 * that fails becomes an exception.
 */
#include "x11/desktop_view.h"

#include <cstddef>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "support/subprocess.h"

namespace quorvane::testing {
namespace {

// arguments must not be empty: its first element is the tool's command, which the error message
// quotes.
RunResult RunViewTool(const std::string& display, const std::string& locale,
                      std::vector<std::string> arguments, double seconds) {
  RunOptions options;
  options.argv = {X11_DESKTOP_VIEW_BINARY};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = {"DISPLAY=" + display, "LC_ALL=" + locale};
  // The wait commands carry seconds in their arguments too; the 30 extra seconds leave the tool
  // time to reach that limit and report it before the process is timed out.
  options.timeout_seconds = seconds + 30;
  RunResult result = RunProcess(options);
  if (!result.exited || result.exit_code != 0) {
    throw std::runtime_error("x11_desktop_view " + arguments.front() + " failed: " + result.err);
  }
  return result;
}

std::string FromHex(const std::string& hex) {
  // "-" stands for an empty name: the fields are split at whitespace, so an empty one could not be
  // read back.
  if (hex == "-") return "";
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::u32string CodePoints(const std::string& utf8) {
  std::u32string points;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char lead = utf8[i];
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 80 94
    // gives 2, then 0x80, then 0x2014. The input has to be well-formed UTF-8, as continuation
    // bytes are not checked.
    char32_t point = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      point = point << 6 | (utf8[i + k] & 0x3F);
    }
    points.push_back(point);
    i += length;
  }
  return points;
}

void AppendUtf8(char32_t point, std::string& out) {
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | point >> 6));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | point >> 12));
    out.push_back(static_cast<char>(0x80 | (point >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | point >> 18));
    out.push_back(static_cast<char>(0x80 | (point >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

// The name as a buffer of units + 1 code units holds it, controls replaced; a
// surrogate pair cut in half leaves U+FFFD.
std::string LineText(const std::string& name, std::size_t units) {
  std::string text;
  std::size_t used = 0;
  for (char32_t point : CodePoints(name)) {
    const std::size_t needed = point > 0xFFFF ? 2 : 1;
    // Only a surrogate pair can fail to fit while a unit is still free: with units 99 and 98 used,
    // a character above U+FFFF leaves the last place to U+FFFD. With 99 used the name just ends.
    if (used + needed > units) {
      if (used < units) AppendUtf8(U'\uFFFD', text);
      break;
    }
    used += needed;
    const bool control = point < 0x20 || (point >= 0x7F && point <= 0x9F);
    AppendUtf8(control ? U'\uFFFD' : point, text);
  }
  return text;
}

// A window whose text is exactly "Empty" is treated like one without a name.
bool Listed(const std::string& text) { return !text.empty() && text != "Empty"; }

}  // namespace

std::vector<ViewedWindow> ViewDesktop(const std::string& display, const std::string& locale) {
  std::vector<ViewedWindow> view;
  std::istringstream lines(RunViewTool(display, locale, {"tree"}, 30).out);
  std::string depth, viewable, input_only, managed, check, name;
  ViewedWindow window;
  // Nine fields make one record and overwrite every member, so reusing window carries nothing
  // over. Reading stops at the first incomplete record.
  while (lines >> depth >> window.xid >> viewable >> input_only >> window.wm_state >> managed >>
         check >> window.type >> name) {
    window.depth = std::stoi(depth);
    window.viewable = viewable == "1";
    window.input_only = input_only == "1";
    window.managed = managed == "1";
    window.check = check == "1";
    if (window.type == "-") window.type.clear();
    window.name = FromHex(name);
    view.push_back(window);
  }
  return view;
}

void WaitForViewableNames(const std::string& display, const std::string& locale,
                          const std::vector<std::string>& names, double seconds) {
  std::vector<std::string> arguments = {"wait", std::to_string(seconds)};
  arguments.insert(arguments.end(), names.begin(), names.end());
  RunViewTool(display, locale, arguments, seconds);
}

void WaitForWindowManager(const std::string& display, double seconds) {
  RunViewTool(display, "C.UTF-8", {"wait-wm", std::to_string(seconds)}, seconds);
}

void WaitForRootRedirect(const std::string& display, double seconds) {
  RunViewTool(display, "C.UTF-8", {"wait-redirect", std::to_string(seconds)}, seconds);
}

bool IsClient(const ViewedWindow& w) { return w.wm_state != "-" && w.managed; }

std::vector<std::string> ListingOf(const std::vector<ViewedWindow>& view) {
  std::vector<std::string> lines;
  // The subtree of view[i] ends before the next window no deeper than it.
  auto subtree_end = [&](std::size_t i) {
    std::size_t end = i + 1;
    while (end < view.size() && view[end].depth > view[i].depth) ++end;
    return end;
  };
  // Visits each descendant of parent and recurses into those with children, so deeper windows
  // repeat: below a window with child s1 and grandchild s2 it yields " s1", "\t s2" and " s2".
  // std::function is needed because the lambda calls itself.
  std::function<void(std::size_t, int)> walk_descendants = [&](std::size_t parent, int depth) {
    for (std::size_t i = parent + 1; i < subtree_end(parent); ++i) {
      const std::string text = LineText(view[i].name, 199);
      if (Listed(text)) lines.push_back(std::string(depth, '\t') + " " + text);
      if (subtree_end(i) > i + 1) walk_descendants(i, depth + 1);
    }
  };
  auto list_top_level = [&](std::size_t i, bool shown) {
    const std::string text = LineText(view[i].name, 99);
    if (shown && Listed(text)) lines.push_back("*" + text + ":" + view[i].xid);
    // Runs even when the top-level line was left out, so named descendants of a hidden or unnamed
    // window are still listed.
    walk_descendants(i, 0);
  };
  for (std::size_t i = 0; i < view.size(); i = subtree_end(i)) {
    if (view[i].check) continue;
    bool found_client = false;
    // Parent first, top first: the order of view itself.
    for (std::size_t j = i, end = subtree_end(i); j < end;) {
      if (!IsClient(view[j])) {
        ++j;
        continue;
      }
      found_client = true;
      // A client in state "0" or "?" gets no line of its own, yet it has set found_client, so the
      // child of the root is not listed in its place.
      list_top_level(j, view[j].wm_state != "0" && view[j].wm_state != "?" &&
                            !view[j].input_only);
      // Jumping past the subtree keeps a client nested in another from becoming a top-level window
      // itself.
      j = subtree_end(j);
    }
    if (!found_client) list_top_level(i, view[i].viewable && !view[i].input_only);
  }
  return lines;
}

}  // namespace quorvane::testing
