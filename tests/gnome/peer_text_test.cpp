// What a peer says reaches standard error cleaned as window titles are: control
// characters as U+FFFD, so one line and no escape sequence, and cut to a sane
// length; and what a fake Shell lists twice is listed twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gnome/private_bus.h"

namespace quorvane::testing {
namespace {

// Sends control characters and overlong text to quorvane from a fake Shell's D-Bus error, a
// compositor's protocol error and a Wayland display name, then checks what quorvane prints. Those
// runs must end with exit code 1 and an empty standard output; the last test instead expects a
// successful run that lists one XID twice. Where a bus is used, the compositor and the bus come up
// first, then the fake Shell, then quorvane, and the Shell's handle has to stay in scope until the
// run is over.
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
const std::string kEllipsis = "\xE2\x80\xA6";      // U+2026

// One line ending in '\n', with no C0 or C1 control character and no DEL in it.
void ExpectOneCleanLine(const std::string& err) {
  // Without this an empty string would pass the next check: find gives npos, and size() - 1 wraps
  // round to the same value.
  ASSERT_FALSE(err.empty());
  // The first newline must also be the last byte, which rules out a second line and a missing line
  // end at once.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  // Stops short of the final newline, which is itself below 0x20.
  for (std::size_t i = 0; i + 1 < err.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(err[i]);
    EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "control byte " << int{byte} << " in " << err;
    // UTF-8 writes U+0080 to U+009F as C2 80 to C2 9F, so C2 alone is no fault: C2 A0, a no-break
    // space, passes.
    if (byte == 0xC2 && i + 2 < err.size()) {
      const unsigned char next = static_cast<unsigned char>(err[i + 1]);
      EXPECT_FALSE(next >= 0x80 && next <= 0x9F) << "C1 control in " << err;
    }
  }
}

TEST(PeerTextTest, AShellsErrorReachesStandardErrorAsOneCleanLine) {
  const auto compositor = MutterLookalike();
  PrivateBus bus;
  const std::string head = "quorvane: window system error: the Wayland compositor \"" +
                           compositor->socket() + "\" is GNOME Shell, ";
  // Ends the refusal cases only: after AccessDenied the message goes on to the missing X display,
  // while another error ends with the Shell's own text.
  const std::string tail = ", and cannot open display: DISPLAY is not set\n";
  const std::string refused = head + "whose extension window-list@quorvane refused this program: ";
  const std::string failed = "quorvane: window system error: GNOME Shell failed the window list: ";
  struct TextCase {
    const char* name;
    std::vector<std::string> shell;  // fake_shell's arguments
    std::string err;
  };
  // Each control character becomes one U+FFFD, the two-byte C2 9B included. The cut counts
  // characters, not bytes, and the ellipsis is one of the 300: 299 letters and U+2026. The error's
  // name stands outside that count. The literal is split before 31m because a hex escape would
  // otherwise take in the digits 3 and 1.
  const TextCase cases[] = {
      {"a refusal with an OSC sequence, a bell and a second line",
       {"error", "org.freedesktop.DBus.Error.AccessDenied",
        "refused \x1B]0;pwned\x07 title\nsecond line"},
       refused + "refused " + kReplacement + "]0;pwned" + kReplacement + " title" + kReplacement +
           "second line" + tail},
      {"another error: CR, CSI, DEL and a C1 control in its message",
       {"error", "org.example.Shell.Error.Odd", "bad\r\x1B[2Jclear\x7F \xC2\x9B" "31m"},
       failed + "org.example.Shell.Error.Odd: bad" + kReplacement + kReplacement + "[2Jclear" +
           kReplacement + " " + kReplacement + "31m\n"},
      {"a refusal of 5,000 characters is cut to 300 and says so",
       {"error", "org.freedesktop.DBus.Error.AccessDenied", std::string(5000, 'x')},
       refused + std::string(299, 'x') + kEllipsis + tail},
      {"another error's message of 5,000 characters is cut to 300",
       {"error", "org.example.Shell.Error.Odd", std::string(5000, 'y')},
       failed + "org.example.Shell.Error.Odd: " + std::string(299, 'y') + kEllipsis + "\n"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so the previous case's Shell has been ended before the next
    // one starts on the same bus.
    const auto shell = StartFakeShell(bus, c.shell);
    const QuorvaneRun run = RunQuorvaneWithBus(*compositor, bus.address());
    EXPECT_EQ(run.process.exit_code, 1);
    EXPECT_EQ(run.process.out, "");
    EXPECT_EQ(run.process.err, c.err);
    ExpectOneCleanLine(run.process.err);
  }
}

TEST(PeerTextTest, ACompositorsProtocolErrorReachesStandardErrorAsOneCleanLine) {
  const auto compositor = Compositor::Scripted(
      {"error=bad \x1B]0;pwned\x07 list\nsecond line"});
  const QuorvaneRun run = RunQuorvaneOn(*compositor);
  EXPECT_EQ(run.process.exit_code, 1);
  EXPECT_EQ(run.process.out, "");
  // Looks for the peer's text alone, so the wording around it may change without breaking this
  // test.
  EXPECT_NE(run.process.err.find("bad " + kReplacement + "]0;pwned" + kReplacement + " list" +
                                 kReplacement + "second line"),
            std::string::npos)
      << run.process.err;
  ExpectOneCleanLine(run.process.err);
}

TEST(PeerTextTest, ACompositorsNameReachesStandardErrorClean) {
  const auto compositor = MutterLookalike();
  // The compositor runs, but quorvane is given a name at which nothing listens, so the error has
  // to quote that name.
  const QuorvaneRun run =
      RunQuorvaneOn(DesktopEnvironment{compositor.get(), "", "wayland-\x1B[31mred\nx"});
  EXPECT_EQ(run.process.exit_code, 1);
  EXPECT_EQ(run.process.err,
            "quorvane: window system error: cannot connect to the Wayland compositor "
            "\"wayland-" + kReplacement + "[31mred" + kReplacement + "x\": nothing listens "
            "there, and cannot open display: DISPLAY is not set\n");
  ExpectOneCleanLine(run.process.err);
}

TEST(PeerTextTest, AnXidTheShellListsTwiceIsTwoWindowsWithTheirOwnTitles) {
  const auto compositor = MutterLookalike();
  PrivateBus bus;
  // After the first word the arguments come in threes: id, XID, title.
  const auto shell = StartFakeShell(
      bus, {"windows", "1", "0x400001", "x11 win", "2", "0x400001", "dup xid"});
  const QuorvaneRun run = RunQuorvaneWithBus(*compositor, bus.address());
  EXPECT_EQ(run.process.exit_code, 0) << run.process.err;
  // The second window cannot share the handle 00400001, so it moves on to the next free value,
  // 00400002.
  EXPECT_EQ(run.process.out, "*x11 win:00400001\r\n*dup xid:00400002\r\n");
  EXPECT_EQ(run.process.err, "");
}

}  // namespace
}  // namespace quorvane::testing
