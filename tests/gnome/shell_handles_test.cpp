// The handles and texts of GNOME Shell's windows, without a Shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "walk/gnome/gnome_shell_desktop.h"
#include "walk/wayland/toplevel_handles.h"

namespace quorvane {
namespace {

// Checks the handles ListedShellWindows gives to the Shell's windows, and what a TopLevelList
// built from them answers. An XID of 0 marks a Wayland window, whose handle is derived from its
// id; any other XID is itself the handle wanted. The first test compares handles alone, while the
// others enumerate the list and then use each handle to ask for its window's text.
ShellWindow X11(std::uint32_t xid) { return {7, xid, "x"}; }
ShellWindow Wayland(std::uint64_t id) { return {id, 0, "w"}; }

std::vector<WindowHandle> HandlesOf(const std::vector<ShellWindow>& windows) {
  std::vector<WindowHandle> handles;
  for (const ListedWindow& window : ListedShellWindows(windows)) handles.push_back(window.handle);
  return handles;
}

// The windows' handles in the order EnumWindows gives them.
std::vector<WindowHandle> OrderOf(TopLevelList& windows) {
  std::vector<WindowHandle> order;
  // The callback captures nothing, so the vector's address travels through the integer argument;
  // it stays valid because order outlives the call.
  windows.EnumWindows(
      [](WindowHandle window, std::intptr_t value) {
        reinterpret_cast<std::vector<WindowHandle>*>(value)->push_back(window);
        // Nonzero asks for the next window; 0 would end the enumeration early, as in Win32.
        return std::int32_t{1};
      },
      reinterpret_cast<std::intptr_t>(&order));
  return order;
}

TEST(ShellHandlesTest, XidsStayAndWaylandWindowsGetTheHashOfTheirId) {
  const WindowHandle hash = IdentifierHash("3914205354");
  struct HandleCase {
    const char* name;
    std::vector<ShellWindow> windows;
    std::vector<WindowHandle> handles;
  };
  // XIDs are settled before any clash is resolved. With 0x400001, 0x400001 and 0x400002, the
  // repeat cannot take 0x400002, which a later window holds, and gets 0x400003. A hash gives way
  // to an XID even when its window is listed first. Expected handles stand in the order of the
  // windows, not of their values.
  const HandleCase cases[] = {
      {"an X11 window is its XID", {X11(0x40000C), X11(0x200009)}, {0x40000C, 0x200009}},
      {"a Wayland window is the hash of its id in decimal", {Wayland(3914205354u)}, {hash}},
      {"the id's 64 bits all count",
       {Wayland(18446744073709551615u)}, {IdentifierHash("18446744073709551615")}},
      {"a hash an XID holds moves on, whichever comes first",
       {Wayland(3914205354u), X11(hash)}, {hash + 1, hash}},
      {"a hash an earlier window holds moves on",
       {Wayland(3914205354u), X11(hash + 1), Wayland(3914205354u)}, {hash, hash + 1, hash + 2}},
      {"an XID that comes again moves on; the first keeps it",
       {X11(0x400001), X11(0x400001)}, {0x400001, 0x400002}},
      {"a repeated XID passes over values other XIDs hold, later ones too",
       {X11(0x400001), X11(0x400001), X11(0x400002)}, {0x400001, 0x400003, 0x400002}},
      {"a repeated XID and a hash share the free values in order",
       {X11(hash), X11(hash), Wayland(3914205354u)}, {hash, hash + 1, hash + 2}},
  };
  for (const HandleCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HandlesOf(c.windows), c.handles);
  }
}

TEST(ShellHandlesTest, WindowsAreVisibleTopLevelWindowsInTheShellsOrder) {
  // One X11 window with text beyond ASCII, one Wayland window without a title, and one whose title
  // is not valid UTF-8.
  const std::vector<ShellWindow> shell = {
      {1, 0x400001, "gr\xC3\xBC\xC3\x9F \xF0\x9F\xA6\x8A"}, {2, 0, ""}, {3, 0, "bad \xFF byte"}};
  TopLevelList windows(ListedShellWindows(shell));
  const std::vector<WindowHandle> order = OrderOf(windows);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], 0x400001u);
  char16_t buffer[100];
  // Lengths are in UTF-16 units without the terminator: four letters, a space and a surrogate pair
  // make 7.
  EXPECT_EQ(windows.GetWindowTextW(order[0], buffer, 100), 7);
  EXPECT_EQ(std::u16string(buffer), u"grüß 🦊");
  EXPECT_EQ(windows.GetWindowTextW(order[1], buffer, 100), 0);
  // The stray byte becomes a single U+FFFD, so 3 + 1 + 1 + 1 + 4 units make 10.
  EXPECT_EQ(windows.GetWindowTextW(order[2], buffer, 100), 10);
  EXPECT_EQ(std::u16string(buffer), u"bad \uFFFD byte");
  for (const WindowHandle window : order) {
    EXPECT_TRUE(windows.IsWindowVisible(window));
    EXPECT_FALSE(windows.HasChildWindow(window));
  }
  // A handle that is not in the list is answered with false.
  EXPECT_FALSE(windows.IsWindowVisible(0x400002));
}

TEST(ShellHandlesTest, ARepeatedXidIsTwoWindowsEachWithItsOwnTitle) {
  TopLevelList windows(ListedShellWindows({{1, 0x400001, "x11 win"}, {2, 0x400001, "dup xid"}}));
  const std::vector<WindowHandle> order = OrderOf(windows);
  // Text is looked up by handle, so the two titles can be told apart only if the handles differ.
  ASSERT_EQ(order, (std::vector<WindowHandle>{0x400001, 0x400002}));
  char16_t buffer[100];
  EXPECT_EQ(windows.GetWindowTextW(order[0], buffer, 100), 7);
  EXPECT_EQ(std::u16string(buffer), u"x11 win");
  EXPECT_EQ(windows.GetWindowTextW(order[1], buffer, 100), 7);
  EXPECT_EQ(std::u16string(buffer), u"dup xid");
}

}  // namespace
}  // namespace quorvane
