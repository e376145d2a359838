// End-to-end on toplevel_compositor, which shares scripted toplevels through
// ext_foreign_toplevel_list_v1 (and, when asked, the wlr protocol): the rules of
// the snapshot, the handles made from the ext identifiers, many toplevels, and
// compositors that stop answering or die halfway.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-version.h>

#include <cstring>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/listing_checks.h"
#include "walk/wayland/toplevel_handles.h"
#include "wayland/wayland_desktop.h"

namespace quorvane::testing {
namespace {

// How libwayland names an object in a protocol error: interface@3 up to 1.22,
// interface#3 from 1.23 on.
const std::string kObjectNumberSign =
    WAYLAND_VERSION_MAJOR > 1 || WAYLAND_VERSION_MINOR >= 23 ? "#" : "@";

void ExpectListing(const QuorvaneRun& run, const std::string& lines) {
  ExpectCleanListing(run.process, run.report, lines);
}

std::string Line(const std::string& title, const std::string& identifier) {
  return "*" + title + ":" + HandleText(IdentifierHash(identifier)) + "\r\n";
}

// A run on toplevel_compositor offering globals ("--globals=wlr"...) and
// playing script.
QuorvaneRun RunOnScripted(const std::string& globals, const std::vector<std::string>& script) {
  std::vector<std::string> arguments = {globals};
  arguments.insert(arguments.end(), script.begin(), script.end());
  auto compositor = Compositor::Scripted(arguments);
  return RunQuorvaneOn(*compositor);
}

TEST(ExtListTest, EachToplevelAsItsLatestDoneLeftIt) {
  auto compositor = Compositor::Scripted({
      // plain, in announcement order
      "toplevel", "identifier=first", "title=First", "done",
      // later titles before done replace earlier ones
      "toplevel", "identifier=retitled", "title=old", "title=new", "done",
      // a title after done is not applied until the next done
      "toplevel", "identifier=pending", "title=applied", "done", "title=unapplied",
      // closed before its done: not listed
      "toplevel", "identifier=closed-early", "title=Closed early", "closed",
      // closed after its done, within the same answer: gone by the snapshot
      "toplevel", "identifier=closed-late", "title=Closed late", "done", "closed",
      // never done: its state is incomplete
      "toplevel", "identifier=undone", "title=Undone",
      // no identifier: the announcement number
      "toplevel", "title=Anonymous", "done",
      // not UTF-8: read as Latin-1; control characters stay U+FFFD
      "toplevel", "identifier=bytes", "title=a\xFF\x01z", "done",
      // an Xwayland program's STRING title, passed on as it is
      "toplevel", "identifier=latin1", "title=xterm Gr\xFC\xDF" "e", "done",
      // UTF-8 cut short at the very end: the cut character is U+FFFD
      "toplevel", "identifier=cut", "title=Gr\xC3\xBC\xC3", "done",
      // Latin-1 whose only non-ASCII letter is the last one
      "toplevel", "identifier=cafe", "title=Caf\xE9", "done",
      // no title, and the title Empty: not listed
      "toplevel", "identifier=untitled", "done",
      "toplevel", "identifier=empty", "title=Empty", "done",
      "toplevel", "identifier=last", "title=Last", "done",
  });
  ExpectListing(RunQuorvaneOn(*compositor),
                Line("First", "first") + Line("new", "retitled") + Line("applied", "pending") +
                    "*Anonymous:00000007\r\n" +
                    Line("a\xC3\xBF\xEF\xBF\xBDz", "bytes") +
                    Line("xterm Gr\xC3\xBC\xC3\x9F" "e", "latin1") +
                    Line("Gr\xC3\xBC\xEF\xBF\xBD", "cut") + Line("Caf\xC3\xA9", "cafe") +
                    Line("Last", "last"));
}

TEST(ExtListTest, HandlesAreStableAcrossRunsAndUniqueWithinOne) {
  // FNV-1a of "a" is E40C292C: spelt out, so that a fault shared by the test's
  // and quorvane's hash cannot hide.
  auto compositor = Compositor::Scripted({
      "toplevel", "identifier=a", "title=one", "done",
      "toplevel", "identifier=a", "title=same identifier", "done",
      "toplevel", "title=numbered", "done",
  });
  const std::string expected =
      "*one:E40C292C\r\n*same identifier:E40C292D\r\n*numbered:00000003\r\n";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ExpectListing(RunQuorvaneOn(*compositor), expected);
  }
}

TEST(ExtListTest, ExtIsPreferredWhenBothProtocolsAreOffered) {
  const std::vector<std::string> script = {"toplevel", "identifier=id", "title=T", "done"};
  struct GlobalsCase {
    const char* globals;
    std::string listed;
  };
  const GlobalsCase cases[] = {
      {"--globals=ext", Line("T", "id")},
      {"--globals=both", Line("T", "id")},
      {"--globals=wlr", "*T:00000001\r\n"},
  };
  for (const GlobalsCase& c : cases) {
    SCOPED_TRACE(c.globals);
    ExpectListing(RunOnScripted(c.globals, script), c.listed);
  }
}

TEST(ExtListTest, TheActiveWindowComesFirstOnTheWlrList) {
  // Only the wlr list says which window is active; with both offered the ext
  // list is read, in its announcement order.
  const std::vector<std::string> script = {
      "toplevel", "title=A", "done",
      "toplevel", "title=B", "activated", "done",
      "toplevel", "title=C", "done",
      // active no longer by its latest done
      "toplevel", "title=D", "activated", "inactive", "done",
      // a state after done is not applied until the next done
      "toplevel", "title=E", "done", "activated",
  };
  struct GlobalsCase {
    const char* globals;
    std::string listed;
  };
  const GlobalsCase cases[] = {
      {"--globals=wlr", "*B:00000002\r\n*A:00000001\r\n*C:00000003\r\n*D:00000004\r\n"
                        "*E:00000005\r\n"},
      {"--globals=both", "*A:00000001\r\n*B:00000002\r\n*C:00000003\r\n*D:00000004\r\n"
                         "*E:00000005\r\n"},
  };
  for (const GlobalsCase& c : cases) {
    SCOPED_TRACE(c.globals);
    ExpectListing(RunOnScripted(c.globals, script), c.listed);
  }
}

TEST(ExtListTest, AThousandToplevelsInAnnouncementOrder) {
  auto compositor = Compositor::Scripted({"many=1000"});
  std::string expected;
  for (int i = 1; i <= 1000; ++i) {
    expected += Line("window " + std::to_string(i), "id-" + std::to_string(i));
  }
  ExpectListing(RunQuorvaneOn(*compositor), expected);
}

TEST(ExtListTest, CompositorThatStopsAnsweringOrDiesEndsTheRun) {
  struct FailureCase {
    const char* name;
    std::vector<std::string> script;
    std::string message;
    double at_most_seconds;
  };
  const std::string compositor_name = "the Wayland compositor \"wayland-scripted\"";
  // A compositor's reason is its own text, of any length: it is kept whole.
  std::string long_reason;
  while (long_reason.size() < 400) long_reason += "the list is closed to this client; ";
  const FailureCase cases[] = {
      {"stalls before any toplevel", {"stall"},
       compositor_name + " stopped answering (no answer within 5 seconds)", 6.5},
      {"stalls halfway through the list", {"many=10", "toplevel", "title=half", "stall"},
       compositor_name + " stopped answering (no answer within 5 seconds)", 6.5},
      {"dies halfway through the list", {"many=10", "toplevel", "title=half", "exit"},
       "lost the connection to " + compositor_name, 3.0},
      {"ends the connection with a long reason", {"error=" + long_reason},
       "lost the connection to " + compositor_name +
           ": ext_foreign_toplevel_list_v1" + kObjectNumberSign + "3: error 0: " + long_reason,
       3.0},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto compositor = Compositor::Scripted(c.script);
    const QuorvaneRun run = RunQuorvaneOn(*compositor);
    EXPECT_TRUE(run.process.exited);
    EXPECT_EQ(run.process.exit_code, 1);
    EXPECT_EQ(run.process.out, "");
    EXPECT_EQ(run.process.err, "quorvane: window system error: " + c.message + "\n");
    EXPECT_EQ(run.files, std::vector<std::string>{});
    EXPECT_LT(run.process.seconds, c.at_most_seconds);
  }
}

TEST(ExtListTest, TheDeadlineCountsSilenceNotTheLengthOfTheList) {
  // 50 toplevels every 150 ms: no gap near the deadline, yet 2,000 of them
  // take 6 seconds.
  std::string whole;
  for (int i = 1; i <= 2000; ++i) {
    whole += Line("window " + std::to_string(i), "id-" + std::to_string(i));
  }
  {
    SCOPED_TRACE("answering steadily for 6 seconds: listed whole");
    auto compositor = Compositor::Scripted({"pace=50:150", "many=2000"});
    const QuorvaneRun run = RunQuorvaneOn(*compositor);
    ExpectListing(run, whole);
    EXPECT_GT(run.process.seconds, 5.5);
  }
  {
    SCOPED_TRACE("answering for 3 seconds, then silent: ends 5 seconds after the last answer");
    auto compositor = Compositor::Scripted({"pace=50:150", "many=1000", "stall"});
    const QuorvaneRun run = RunQuorvaneOn(*compositor);
    EXPECT_EQ(run.process.exit_code, 1);
    EXPECT_EQ(run.process.out, "");
    EXPECT_EQ(run.process.err,
              "quorvane: window system error: the Wayland compositor \"wayland-scripted\" "
              "stopped answering (no answer within 5 seconds)\n");
    EXPECT_GT(run.process.seconds, 7.5);
    EXPECT_LT(run.process.seconds, 11.0);
  }
}

// count toplevels titled "window I" with identifier "id-I" (I from 1), each
// done.
std::vector<std::string> NumberedWindows(int count) {
  std::vector<std::string> script;
  for (int i = 1; i <= count; ++i) {
    const std::string number = std::to_string(i);
    script.insert(script.end(), {"toplevel", "identifier=id-" + number, "title=window " + number,
                                 "done"});
  }
  return script;
}

TEST(ExtListTest, ATitleOver4KiBCostsOnlyItsOwnWindow) {
  // Wayland caps a message at 4,096 bytes; a compositor that passes on an X11
  // program's 5,000-byte title in one breaks the connection. The compositor
  // here sends the whole list in one write, as sway 1.12 does, so the client
  // reads the long title's header together with all the windows before it:
  // those are listed, and the run says why it ended.
  const std::string too_long(5000, 'x');
  const std::string longest(4096 - 12 - 4, 'y');  // with its header, length and NUL: 4,096
  const std::string broken =
      "quorvane: window system error: lost the connection to the Wayland compositor "
      "\"wayland-scripted\": it sent a message over Wayland's limit of 4 KiB (such as a title "
      "over 4 KiB, which the compositor should have cut)\n";
  const auto ext_lines = [](int count) {
    std::string lines;
    for (int i = 1; i <= count; ++i) {
      lines += Line("window " + std::to_string(i), "id-" + std::to_string(i));
    }
    return lines;
  };
  struct TitleCase {
    const char* name;
    std::string globals;
    int windows_before;
    std::string title;
    int exit_code;
    std::string listed;
    std::string err;
  };
  const TitleCase cases[] = {
      {"ext list, a title over 4 KiB", "--globals=ext", 2, too_long, 1, ext_lines(2), broken},
      {"wlr list, a title over 4 KiB", "--globals=wlr", 2, too_long, 1,
       "*window 1:00000001\r\n*window 2:00000002\r\n", broken},
      // more than one read of libwayland's 4 KiB before the long title
      {"300 windows before it", "--globals=ext", 300, too_long, 1, ext_lines(300), broken},
      {"the first window's title", "--globals=ext", 0, too_long, 1, "", broken},
      {"a title as long as a message may be", "--globals=ext", 2, longest, 0,
       ext_lines(2) + Line(std::string(99, 'y'), "long") + Line("after", "after"), ""},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> script = NumberedWindows(c.windows_before);
    script.insert(script.end(), {"toplevel", "identifier=long", "title=" + c.title, "done",
                                 "toplevel", "identifier=after", "title=after", "done"});
    const QuorvaneRun run = RunOnScripted(c.globals, script);
    EXPECT_TRUE(run.process.exited);
    EXPECT_EQ(run.process.exit_code, c.exit_code);
    EXPECT_EQ(run.process.out, c.listed);
    EXPECT_EQ(run.process.err, c.err);
    EXPECT_EQ(run.report, c.listed);
    EXPECT_LT(run.process.seconds, 3.0);
  }
}

// A connection to compositor that a child inherits: not close-on-exec.
class InheritedConnection {
 public:
  explicit InheritedConnection(const Compositor& compositor)
      : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = compositor.runtime_directory() + "/" + compositor.socket();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to " + path);
    }
  }
  ~InheritedConnection() { ::close(fd_); }
  InheritedConnection(const InheritedConnection&) = delete;
  InheritedConnection& operator=(const InheritedConnection&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

TEST(ExtListTest, ASocketHandedDownInWaylandSocketIsUsedAndNamed) {
  struct SocketCase {
    const char* name;
    std::vector<std::string> script;
    int exit_code;
    std::string out;
    std::string err;  // with N for the descriptor
  };
  const SocketCase cases[] = {
      {"listed through the socket, WAYLAND_DISPLAY empty",
       {"toplevel", "identifier=a", "title=inherited", "done"}, 0, "*inherited:E40C292C\r\n", ""},
      {"a failure names the socket", {"stall"}, 1, "",
       "quorvane: window system error: the Wayland compositor of WAYLAND_SOCKET=N stopped "
       "answering (no answer within 5 seconds)\n"},
      // libwayland unsets WAYLAND_SOCKET when it takes the socket: the name
      // must come from before, in every message.
      {"no window list shared: the notice names the socket", {"--globals=none"}, 1, "",
       "quorvane: window system error: the Wayland compositor of WAYLAND_SOCKET=N shares no "
       "window list, and cannot open display: DISPLAY is not set\n"},
  };
  for (const SocketCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto compositor = Compositor::Scripted(c.script);
    InheritedConnection connection(*compositor);
    const std::string descriptor = std::to_string(connection.fd());
    const std::string directory = MakeTempDir();
    RunOptions options = WaylandQuorvaneOptions(DesktopEnvironment{compositor.get(), "", ""},
                                                directory);
    for (std::string& variable : options.env) {
      if (variable.rfind("WAYLAND_DISPLAY=", 0) == 0) variable = "WAYLAND_DISPLAY=";
      if (variable.rfind("WAYLAND_SOCKET=", 0) == 0) variable = "WAYLAND_SOCKET=" + descriptor;
    }
    const RunResult result = RunProcess(options);
    RemoveTree(directory);
    std::string err = c.err;
    if (const std::size_t n = err.find("=N "); n != std::string::npos) {
      err.replace(n + 1, 1, descriptor);
    }
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, err);
  }
}

}  // namespace
}  // namespace quorvane::testing
