// A flat list of top-level windows: every window given is listed once, in the
// order given, with its own title, whatever handles it came with.
#include "walk/top_level_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

using Listing = std::vector<std::pair<WindowHandle, std::u16string>>;

// Handle and text of every window, in the order EnumWindows gives them.
Listing ListingOf(TopLevelList& windows) {
  std::vector<WindowHandle> order;
  windows.EnumWindows(
      [](WindowHandle window, std::intptr_t value) {
        reinterpret_cast<std::vector<WindowHandle>*>(value)->push_back(window);
        return std::int32_t{1};
      },
      reinterpret_cast<std::intptr_t>(&order));
  Listing listing;
  for (const WindowHandle window : order) {
    char16_t buffer[64];
    const int length = windows.GetWindowTextW(window, buffer, 64);
    listing.emplace_back(window, std::u16string(buffer, length));
  }
  return listing;
}

TEST(TopLevelListTest, EveryWindowIsItsOwnLineWithItsOwnTitle) {
  struct ListCase {
    const char* name;
    std::vector<ListedWindow> windows;
    Listing listing;
  };
  const ListCase cases[] = {
      {"distinct handles stay as given", {{7, "a"}, {3, "b"}}, {{7, u"a"}, {3, u"b"}}},
      {"a repeated handle moves to the next free value",
       {{0x400001, "x11 win"}, {0x400001, "dup xid"}},
       {{0x400001, u"x11 win"}, {0x400002, u"dup xid"}}},
      {"a value a later window holds is passed over",
       {{5, "first"}, {5, "again"}, {6, "six"}}, {{5, u"first"}, {7, u"again"}, {6, u"six"}}},
      {"three of one handle take the free values in order",
       {{5, "a"}, {5, "b"}, {5, "c"}, {7, "seven"}},
       {{5, u"a"}, {6, u"b"}, {8, u"c"}, {7, u"seven"}}},
      {"a repeat of the top value wraps past zero",
       {{0xFFFFFFFF, "top"}, {0xFFFFFFFF, "again"}}, {{0xFFFFFFFF, u"top"}, {1, u"again"}}},
      {"a window without a title keeps its own empty text",
       {{9, std::nullopt}, {9, "titled"}}, {{9, u""}, {10, u"titled"}}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    TopLevelList windows(c.windows);
    EXPECT_EQ(ListingOf(windows), c.listing);
  }
}

}  // namespace
}  // namespace quorvane
