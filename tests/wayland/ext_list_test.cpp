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
      // invalid UTF-8 and control characters
      "toplevel", "identifier=bytes", "title=a\xFF\x01z", "done",
      // no title, and the title Empty: not listed
      "toplevel", "identifier=untitled", "done",
      "toplevel", "identifier=empty", "title=Empty", "done",
      "toplevel", "identifier=last", "title=Last", "done",
  });
  ExpectListing(RunQuorvaneOn(*compositor),
                Line("First", "first") + Line("new", "retitled") + Line("applied", "pending") +
                    "*Anonymous:00000007\r\n" +
                    Line("a\xEF\xBF\xBD\xEF\xBF\xBDz", "bytes") + Line("Last", "last"));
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
    std::vector<std::string> arguments = {c.globals};
    arguments.insert(arguments.end(), script.begin(), script.end());
    auto compositor = Compositor::Scripted(arguments);
    ExpectListing(RunQuorvaneOn(*compositor), c.listed);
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
