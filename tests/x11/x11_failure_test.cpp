// End-to-end: quorvane on a desktop that changes or fails under it. Windows that
// vanish mid-walk are no error; a server that freezes or dies ends the run with
// exit status 1 and a message, without hanging, keeping the lines already written.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "report/file_descriptor.h"
#include "support/xvfb.h"
#include "x11/x11_desktop.h"

namespace quorvane::testing {
namespace {

TEST(X11ChangingDesktopTest, WindowsDestroyedWhileTheWalkRunsAreNoError) {
  Xvfb xvfb;
  WindowTree stable(xvfb.display(),
                    "window net_wm_name=stable\n"
                    "  window net_wm_name=s1\n"
                    "    window net_wm_name=s2\n");
  const std::string stable_block =
      CrLfLines({"*stable:" + stable.Handle(0), " s1", "\t s2", " s2"});
  WindowChurn churn(xvfb.display());
  const std::regex churn_line("\\*churn:[0-9A-F]{8}|\\t* churn (child|grandchild|leaf)");
  // The lines below a churn tree's top-level line when none of its windows is
  // destroyed while the walk reads them (see tests/tools/x11_tree.cpp).
  const std::vector<std::string> whole_tree = {
      " churn child",  "\t churn grandchild", "\t\t churn leaf", "\t churn leaf",
      " churn grandchild", "\t churn leaf",  " churn leaf",  " churn child",
      "\t churn grandchild", " churn grandchild"};
  int churn_lines = 0;
  int partial_trees = 0;
  // At least 50 runs, and more until one meets a partial tree: how soon one does
  // depends on how the two clients' requests interleave.
  for (int run = 1; run <= 50 || (partial_trees == 0 && run <= 1000); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const QuorvaneRun result = RunQuorvane(xvfb.display());
    ASSERT_TRUE(result.process.exited);
    ASSERT_EQ(result.process.exit_code, 0);
    ASSERT_EQ(result.process.err, "");
    std::string out = result.process.out;
    const std::size_t block = out.find(stable_block);
    ASSERT_NE(block, std::string::npos) << out;
    out.erase(block, stable_block.size());
    std::vector<std::vector<std::string>> trees;
    for (const std::string& line : SplitCrLfLines(out)) {
      ASSERT_TRUE(std::regex_match(line, churn_line)) << "stray line: " << line;
      ++churn_lines;
      // A tree read between the making of its top-level window and its mapping
      // is walked without a top-level line, as any hidden top-level window's
      // is: its lines go with the tree before, or make one of their own.
      if (line[0] == '*' || trees.empty()) trees.emplace_back();
      if (line[0] != '*') trees.back().push_back(line);
    }
    for (const auto& tree : trees) partial_trees += tree != whole_tree;
    EXPECT_EQ(result.report, FileLinesOf(result.process.out));
  }
  // The runs did meet the other client's windows, and some of them met a tree
  // whose windows were destroyed while the run read it.
  EXPECT_GT(churn_lines, 0);
  EXPECT_GT(partial_trees, 0);
}

// A desktop big enough that a run lasts while the test interferes: 1500
// top-level windows with one child each, every one listed with a long line.
std::string BigDesktop() {
  std::string description;
  for (int i = 0; i < 1500; ++i) {
    description += Cat({"window net_wm_name=top", std::to_string(i), std::string(90, 'x'), "\n"});
    description += Cat({"  window wm_name=child", std::to_string(i), std::string(190, 'y'), "\n"});
  }
  return description;
}

std::string BigListing(const WindowTree& tree) {
  std::vector<std::string> lines;
  for (int i = 0; i < 1500; ++i) {
    lines.push_back(
        Cat({"*top", std::to_string(i), std::string(90, 'x'), ":", tree.Handle(2 * i)}));
    lines.push_back(Cat({" child", std::to_string(i), std::string(190, 'y')}));
  }
  return CrLfLines(lines);
}

// Whatever a test did to the server, it runs again before the windows are taken
// down and the server stopped.
class ContinueServerAtExit {
 public:
  explicit ContinueServerAtExit(int pid) : pid_(pid) {}
  ~ContinueServerAtExit() { kill(pid_, SIGCONT); }
  ContinueServerAtExit(const ContinueServerAtExit&) = delete;
  ContinueServerAtExit& operator=(const ContinueServerAtExit&) = delete;

 private:
  int pid_;
};

enum class Interference { kStopBeforeTheRun, kStopMidRun, kKillMidRun };

struct FailureCase {
  const char* name;
  Interference interference;
  std::string message;  // after "quorvane: window system error: "; $ is the display
};

class X11ServerFailureTest : public ::testing::TestWithParam<FailureCase> {};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

TEST_P(X11ServerFailureTest, RunEndsWithStatusOneAndAMessageKeepingWrittenLines) {
  const FailureCase& c = GetParam();
  Xvfb xvfb;
  WindowTree tree(xvfb.display(), BigDesktop());
  ContinueServerAtExit continue_server(xvfb.pid());
  const std::string directory = MakeTempDir();
  RunOptions options;
  options.argv = {QuorvaneBinary()};
  options.env = {"DISPLAY=" + xvfb.display()};
  options.cwd = directory;

  const int stop_signal = c.interference == Interference::kKillMidRun ? SIGKILL : SIGSTOP;
  if (c.interference == Interference::kStopBeforeTheRun) kill(xvfb.pid(), SIGSTOP);
  ChildProcess quorvane(options);
  std::string out;
  if (c.interference != Interference::kStopBeforeTheRun) {
    // The first line shows the run under way; the server goes while the run
    // waits for the test to read on.
    std::optional<std::string> first = quorvane.ReadLine(30);
    ASSERT_TRUE(first.has_value());
    out = *first + "\n";
    kill(xvfb.pid(), stop_signal);
  }
  const auto interfered = std::chrono::steady_clock::now();
  RunResult result = quorvane.Wait(60);
  const std::chrono::duration<double> ending = std::chrono::steady_clock::now() - interfered;
  out += result.out;

  EXPECT_FALSE(result.timed_out);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 1);
  std::string message = c.message;
  message.replace(message.find('$'), 1, "\"" + xvfb.display() + "\"");
  EXPECT_EQ(result.err, "quorvane: window system error: " + message + "\n");
  EXPECT_LT(ending.count(), 12) << "the run took too long to give up";

  // What was listed before the failure is a part of the full listing, the same
  // on the console and in the report file.
  const std::string full = BigListing(tree);
  EXPECT_LT(out.size(), full.size()) << "the run did not stop early";
  EXPECT_TRUE(full.compare(0, out.size(), out) == 0) << "the lines written are not the listing's";
  EXPECT_TRUE(ReadFileBytes(directory + "/Quorvane1.txt") == FileLinesOf(out))
      << "the report file does not hold the lines written to the console";
  if (out.empty()) {
    EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{});
  }
  RemoveTree(directory);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11ServerFailureTest,
    ::testing::Values(
        FailureCase{"server frozen before the run", Interference::kStopBeforeTheRun,
                    "cannot open display $: the server did not answer within 5 seconds"},
        FailureCase{"server frozen mid run", Interference::kStopMidRun,
                    "the X server of display $ stopped answering (nothing for 5 seconds)"},
        FailureCase{"server killed mid run", Interference::kKillMidRun,
                    "lost the connection to display $"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// A link to the display that delivers the first reply longer than 4 KiB badly
// (see tests/tools/x11_faulty_link.cpp).
class FaultyLink {
 public:
  FaultyLink(const std::string& server_display, std::vector<std::string> how) {
    RunOptions options;
    options.argv = {X11_FAULTY_LINK_BINARY, server_display};
    options.argv.insert(options.argv.end(), how.begin(), how.end());
    tool_ = std::make_unique<ChildProcess>(options);
    display_ = tool_->ReadLine(30).value_or("");
  }

  // The display a client connects to, through the link.
  const std::string& display() const { return display_; }
  std::optional<std::string> ReadLine(double timeout_seconds) {
    return tool_->ReadLine(timeout_seconds);
  }

 private:
  std::unique_ptr<ChildProcess> tool_;
  std::string display_;
};

// 3,000 top-level windows: the root window's child list is a 12 KiB reply, the
// first long one of a run.
class X11FaultyLinkTest : public ::testing::Test {
 protected:
  static constexpr int kTopLevels = 3000;

  static void SetUpTestSuite() {
    xvfb_ = std::make_unique<Xvfb>();
    std::string description;
    for (int i = 0; i < kTopLevels; ++i) {
      description += Cat({"window net_wm_name=w", std::to_string(i), "\n"});
    }
    tree_ = std::make_unique<WindowTree>(xvfb_->display(), description);
  }
  static void TearDownTestSuite() {
    tree_.reset();
    xvfb_.reset();
  }

  static std::string Listing() {
    std::vector<std::string> lines;
    for (int i = 0; i < kTopLevels; ++i) {
      lines.push_back(Cat({"*w", std::to_string(i), ":", tree_->Handle(i)}));
    }
    return CrLfLines(lines);
  }

  static std::unique_ptr<Xvfb> xvfb_;
  static std::unique_ptr<WindowTree> tree_;
};

std::unique_ptr<Xvfb> X11FaultyLinkTest::xvfb_;
std::unique_ptr<WindowTree> X11FaultyLinkTest::tree_;

TEST_F(X11FaultyLinkTest, ServerSilentInTheMiddleOfAReplyEndsTheRunInTime) {
  FaultyLink link(xvfb_->display(), {"stall", "4096"});
  ASSERT_NE(link.display(), "");
  const std::string directory = MakeTempDir();
  ChildProcess quorvane(QuorvaneOptions(link.display(), directory));
  ASSERT_EQ(link.ReadLine(30), "stalled");
  const auto stalled = std::chrono::steady_clock::now();
  const RunResult result = quorvane.Wait(30);
  const std::chrono::duration<double> ending = std::chrono::steady_clock::now() - stalled;

  EXPECT_FALSE(result.timed_out) << "the run hung on the reply cut off";
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "quorvane: window system error: the X server of display \"" +
                            link.display() + "\" stopped answering (nothing for 5 seconds)\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{});
  // The deadline is 5 seconds of silence.
  EXPECT_GT(ending.count(), 4.5);
  EXPECT_LT(ending.count(), 6.5);
  RemoveTree(directory);
}

TEST_F(X11FaultyLinkTest, SlowLinkThatKeepsDeliveringIsWaitedFor) {
  // 2 KiB a second: the root window's child list alone takes about 6 seconds,
  // longer than the deadline on silence.
  FaultyLink link(xvfb_->display(), {"slow", "4096", "2048"});
  ASSERT_NE(link.display(), "");
  const std::string directory = MakeTempDir();
  const RunResult result = RunQuorvaneIn(directory, link.display());
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(result.out == Listing()) << "the listing is not complete";
  EXPECT_GT(result.seconds, 5.5) << "the long reply did not outlast the deadline";
  RemoveTree(directory);
}

// A host that never answers the connection: a listener whose queue of connections
// not yet accepted is full drops every new connection's first packet, and the
// kernel would go on sending it again for about two minutes.
TEST(X11ConnectTest, AHostThatNeverAnswersTheConnectionEndsTheRunByTheDeadline) {
  FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_GE(listener.get(), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int display_number = -1;
  for (int n = 50; n < 400 && display_number < 0; ++n) {
    address.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      display_number = n;
    }
  }
  ASSERT_GE(display_number, 0) << "no free port for a display";
  ASSERT_EQ(::listen(listener.get(), 0), 0);
  // One connection, never accepted, fills the queue.
  FileDescriptor waiting(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(::connect(waiting.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const std::string display = "127.0.0.1:" + std::to_string(display_number);
  const std::string directory = MakeTempDir();
  const auto started = std::chrono::steady_clock::now();
  const RunResult result = RunQuorvaneIn(directory, display);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "quorvane: window system error: cannot open display \"" + display +
                            "\": the server did not answer within 5 seconds\n");
  EXPECT_GT(took.count(), 4.5);
  EXPECT_LT(took.count(), 10);
  EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{});
  RemoveTree(directory);
}

}  // namespace
}  // namespace quorvane::testing
