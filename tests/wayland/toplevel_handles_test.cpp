// The handle rule and the texts of a snapshot, without a compositor.
#include "walk/wayland/toplevel_handles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "walk/wayland/wayland_window_system.h"

namespace quorvane {
namespace {

// Leaves the title, the identifier and the KWin number unset, so the handle can come only from the
// announcement number.
AnnouncedToplevel Numbered(std::uint32_t announcement) {
  return {announcement, std::nullopt, std::nullopt, std::nullopt};
}
AnnouncedToplevel Identified(std::uint32_t announcement, std::string identifier) {
  return {announcement, std::nullopt, std::move(identifier), std::nullopt};
}
// Announcement and number differ in the cases below, so a handle taken from the wrong one shows
// up.
AnnouncedToplevel KWinNumbered(std::uint32_t announcement, std::uint32_t number) {
  return {announcement, std::nullopt, std::nullopt, number};
}

TEST(ToplevelHandlesTest, IdentifierHashIsFnv1a) {
  // The published FNV-1a test values.
  EXPECT_EQ(IdentifierHash(""), 0x811C9DC5u);
  // This value and the next return below as the expected handles of the identifiers "a" and
  // "foobar".
  EXPECT_EQ(IdentifierHash("a"), 0xE40C292Cu);
  EXPECT_EQ(IdentifierHash("foobar"), 0xBF9CF968u);
}

TEST(ToplevelHandlesTest, HandlesAreNonzeroAndUnique) {
  struct HandleCase {
    const char* name;
    std::vector<AnnouncedToplevel> toplevels;
    std::vector<WindowHandle> handles;
  };
  // Handles are expected in the order of the toplevels, and an earlier one keeps its value when a
  // later one collides. Three times "a" gives 0xE40C292C, then one more, then two more. After
  // 0xFFFFFFFF the next value would be 0, which is no handle, so the second toplevel gets 1.
  const HandleCase cases[] = {
      {"announcement numbers without identifiers", {Numbered(1), Numbered(2), Numbered(5)},
       {1, 2, 5}},
      {"identifiers hashed", {Identified(1, "a"), Identified(2, "foobar")},
       {0xE40C292Cu, 0xBF9CF968u}},
      {"a repeated hash takes the next free value",
       {Identified(1, "a"), Identified(2, "a"), Identified(3, "a")},
       {0xE40C292Cu, 0xE40C292Du, 0xE40C292Eu}},
      {"a number colliding with a hash moves on",
       {Identified(1, "a"), Numbered(0xE40C292Cu)}, {0xE40C292Cu, 0xE40C292Du}},
      {"KWin's window numbers as they are, not the announcement",
       {KWinNumbered(1, 129), KWinNumbered(2, 7)}, {129, 7}},
      {"a KWin window number colliding with a hash moves on",
       {Identified(1, "a"), KWinNumbered(2, 0xE40C292Cu)}, {0xE40C292Cu, 0xE40C292Du}},
      {"the top value wraps past 0 to 1", {Numbered(0xFFFFFFFFu), Numbered(0xFFFFFFFFu)},
       {0xFFFFFFFFu, 1}},
      {"0 is never a handle", {Numbered(0)}, {1}},
  };
  for (const HandleCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToplevelHandles(c.toplevels), c.handles);
  }
}

TEST(WaylandWindowSystemTest, ToplevelsAreVisibleTopLevelWindowsWithoutChildren) {
  ToplevelSnapshot snapshot;
  snapshot.protocol = ToplevelProtocol::kWlrManager;
  // Without identifiers or KWin numbers the handles are the announcement numbers 1, 2 and 3, which
  // the calls below rely on.
  snapshot.toplevels = {{1, "gr\xC3\xBC\xC3\x9F", std::nullopt, std::nullopt},
                        {2, std::nullopt, std::nullopt, std::nullopt},
                        {3, std::string(150, 'x'), std::nullopt, std::nullopt}};
  WaylandWindowSystem windows(snapshot);

  std::vector<WindowHandle> visited;
  struct Visit {
    // A plain function pointer can't capture, so the vector's address travels through the integer
    // argument and is cast back here.
    static std::int32_t Record(WindowHandle window, std::intptr_t value) {
      reinterpret_cast<std::vector<WindowHandle>*>(value)->push_back(window);
      return 1;
    }
  };
  windows.EnumWindows(Visit::Record, reinterpret_cast<std::intptr_t>(&visited));
  EXPECT_EQ(visited, (std::vector<WindowHandle>{1, 2, 3}));

  char16_t buffer[100];
  // The result counts UTF-16 units without the terminator: six UTF-8 bytes become four units.
  EXPECT_EQ(windows.GetWindowTextW(1, buffer, 100), 4);
  EXPECT_EQ(std::u16string(buffer), u"gr\u00FC\u00DF");
  // The buffer still holds the previous title, so the next check proves that a missing title
  // overwrites it with an empty string.
  EXPECT_EQ(windows.GetWindowTextW(2, buffer, 100), 0);
  EXPECT_EQ(buffer[0], u'\0');
  // The size of 100 includes the terminator, which leaves room for 99 of the 150 characters.
  EXPECT_EQ(windows.GetWindowTextW(3, buffer, 100), 99);
  EXPECT_EQ(std::u16string(buffer), std::u16string(99, u'x'));

  for (WindowHandle window : visited) {
    EXPECT_TRUE(windows.IsWindowVisible(window));
    EXPECT_FALSE(windows.HasChildWindow(window));
  }
  // No toplevel has handle 4, so an unknown handle counts as not visible.
  EXPECT_FALSE(windows.IsWindowVisible(4));
}

}  // namespace
}  // namespace quorvane
