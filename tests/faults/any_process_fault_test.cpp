// The run holds in any process it is started from: with every signal blocked,
// with no signal that may be queued (ulimit -i 0), with standard input, output or
// error closed, with descriptors of every kind lent by the caller. An ordinary
// desktop is listed; a server that never answers or stops answering ends the run
// with status 1 after 5 seconds, never a hang; and the caller's descriptors are
// left as they were: nothing read from them, written to them, shut down or closed.
// Each run is started through tests/tools/process_state_launcher.cpp.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "faults/fault_desktop.h"
#include "report/file_descriptor.h"

namespace quorvane::testing {
namespace {

class FaultAnyProcessTest : public FaultTest {};

// options run through the launcher with launcher_options before it.
RunOptions Launched(RunOptions options, const std::vector<std::string>& launcher_options) {
  std::vector<std::string> argv = {PROCESS_STATE_LAUNCHER_BINARY};
  argv.insert(argv.end(), launcher_options.begin(), launcher_options.end());
  argv.push_back("--");
  argv.insert(argv.end(), options.argv.begin(), options.argv.end());
  options.argv = argv;
  return options;
}

// A display whose server takes the connection and never says a word: a TCP
// listener on the loopback that never accepts. The kernel completes the
// connection, and the setup request waits unread.
class SilentDisplay {
 public:
  SilentDisplay() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int n = 50; n < 400 && display_.empty(); ++n) {
      address.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
      if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        display_ = Cat({"127.0.0.1:", std::to_string(n)});
      }
    }
    if (display_.empty() || ::listen(listener_.get(), 16) != 0) {
      throw std::runtime_error("no port for a silent display");
    }
  }
  const std::string& display() const { return display_; }

 private:
  FileDescriptor listener_;
  std::string display_;
};

// The message of a run ended by a server that never answered its setup, or that
// stopped answering during the run.
std::string DidNotAnswer(const std::string& display) {
  return Cat({"quorvane: window system error: cannot open display \"", display,
              "\": the server did not answer within 5 seconds\n"});
}
std::string StoppedAnswering(const std::string& display) {
  return Cat({"quorvane: window system error: the X server of display \"", display,
              "\" stopped answering (nothing for 5 seconds)\n"});
}

const char kBadOutput[] = "quorvane: I/O error: standard output: Bad file descriptor (errno 9)\n";

struct OrdinaryRow {
  const char* name;
  std::vector<std::string> launcher_options;
  int exit_code;
  bool listing_on_output;  // else nothing on standard output
  std::string err;
};

const OrdinaryRow kOrdinaryRows[] = {
    {"every signal blocked", {"--block-signals"}, 0, true, ""},
    {"no signal may be queued (ulimit -i 0)", {"--sigpending-limit", "0"}, 0, true, ""},
    {"both", {"--block-signals", "--sigpending-limit", "0"}, 0, true, ""},
    // A closed standard descriptor never lends its number to a file or socket of
    // the run's; a write to a closed standard output fails, as writes to it do.
    {"standard input and error closed", {"--close", "0", "--close", "2"}, 0, true, ""},
    {"standard output closed", {"--close", "1"}, 1, false, kBadOutput},
    {"all three closed, every signal blocked, no signal may be queued",
     {"--close", "0", "--close", "1", "--close", "2", "--block-signals", "--sigpending-limit", "0"},
     1, false, ""},
};

TEST_F(FaultAnyProcessTest, AnOrdinaryDesktopIsListedWhateverStateTheRunStartsIn) {
  const FlatDesktop desktop = UniformDesktop(20, 2, 10, 20);
  WindowTree tree(display(), desktop.Description());
  const std::vector<ListedLine> listing = desktop.Listing(tree);

  for (const OrdinaryRow& row : kOrdinaryRows) {
    SCOPED_TRACE(row.name);
    const std::string directory = MakeTempDir();
    RunOptions options = Launched(QuorvaneOptions(display(), directory), row.launcher_options);
    options.timeout_seconds = 30;
    const RunResult run = RunProcess(options);

    EXPECT_FALSE(run.timed_out);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, row.exit_code);
    EXPECT_EQ(run.err, row.err);
    EXPECT_TRUE(run.out == (row.listing_on_output ? ConsoleText(listing) : ""))
        << "standard output: " << run.out;
    // The listing fits in the console's buffer, which is written at the end:
    // every line was in the report file by then.
    EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{"Quorvane1.txt"});
    EXPECT_TRUE(ReadFileBytes(Cat({directory, "/Quorvane1.txt"})) == FileText(listing))
        << "the report file does not hold the listing";
    RemoveTree(directory);
  }
}

// Whatever a test did to the server, it runs again before its windows are taken
// down and it is stopped.
struct ContinueServerAtExit {
  int pid;
  ~ContinueServerAtExit() { ::kill(pid, SIGCONT); }
};

enum class Silence { kNeverAnswersSetup, kStoppedBeforeTheRun, kStoppedMidRun };

struct SilenceRow {
  const char* name;
  Silence silence;
};

const SilenceRow kSilenceRows[] = {
    {"a server that takes the connection and never answers its setup", Silence::kNeverAnswersSetup},
    {"Xvfb stopped before the run", Silence::kStoppedBeforeTheRun},
    {"Xvfb stopped in the middle of the run", Silence::kStoppedMidRun},
};

TEST_F(FaultAnyProcessTest, ASilentServerEndsTheRunInFiveSecondsWithEverySignalBlocked) {
  for (const SilenceRow& row : kSilenceRows) {
    SCOPED_TRACE(row.name);
    SilentDisplay silent;
    Xvfb xvfb;
    // The run waits at the first spill of its standard output buffer, about 1,500
    // lines in, until the test reads; the windows it has read ahead by then are
    // far fewer than the 16,000, so the rest waits for the stopped server.
    const FlatDesktop desktop = UniformDesktop(16000, 0, 40, 0);
    std::unique_ptr<WindowTree> tree;
    std::vector<ListedLine> listing;
    if (row.silence == Silence::kStoppedMidRun) {
      tree = std::make_unique<WindowTree>(xvfb.display(), desktop.Description());
      listing = desktop.Listing(*tree);
    }
    ContinueServerAtExit continue_server{xvfb.pid()};
    const std::string& target =
        row.silence == Silence::kNeverAnswersSetup ? silent.display() : xvfb.display();
    const std::string directory = MakeTempDir();
    if (row.silence == Silence::kStoppedBeforeTheRun) {
      ASSERT_EQ(::kill(xvfb.pid(), SIGSTOP), 0);
    }

    StalledPipe output;
    RunOptions options = Launched(QuorvaneOptions(target, directory), {"--block-signals"});
    options.stdout_fd = output.write_end();
    ChildProcess quorvane(options);
    output.CloseWriteEnd();
    if (row.silence == Silence::kStoppedMidRun) {
      const std::size_t stop = FirstSpillLine(listing);
      ASSERT_TRUE(WaitForFileBytes(Cat({directory, "/Quorvane1.txt"}), FileText(listing, 0, stop), 30))
          << "the run did not wait in the middle of the listing";
      ASSERT_EQ(::kill(xvfb.pid(), SIGSTOP), 0);
    }
    const auto silent_since = std::chrono::steady_clock::now();
    const std::string out = output.ReadToEnd(30);
    const RunResult run = quorvane.Wait(5);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - silent_since;

    EXPECT_FALSE(run.timed_out) << "the run hung";
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, row.silence == Silence::kStoppedMidRun ? StoppedAnswering(target)
                                                                : DidNotAnswer(target));
    EXPECT_GT(took.count(), 4.5);
    EXPECT_LT(took.count(), 12);
    if (row.silence == Silence::kStoppedMidRun) {
      // What was listed before the server stopped is the listing's beginning,
      // the same on standard output and in the report file.
      const std::string full = ConsoleText(listing);
      EXPECT_LT(out.size(), full.size()) << "the run did not stop early";
      EXPECT_TRUE(full.compare(0, out.size(), out) == 0) << "the lines written are not the listing's";
      EXPECT_TRUE(ReadFileBytes(Cat({directory, "/Quorvane1.txt"})) ==
                  FileText(listing, 0, SplitCrLfLines(out).size()))
          << "the report file does not hold the lines written to standard output";
    } else {
      EXPECT_EQ(out, "");
      EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{});
    }
    RemoveTree(directory);
  }
}

// Descriptors the caller lends the run, one of each kind, each holding bytes the
// caller put there before the run: a local socket at 5 with 3 and 4 free, both
// ends of a pipe, a file, a TCP socket, some above 100.
class LentDescriptors {
 public:
  static constexpr char kPending[] = "left for the caller";

  LentDescriptors() {
    int pair[2];
    Check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), "socketpair");
    local_ = std::make_unique<FileDescriptor>(pair[0]);
    local_peer_ = std::make_unique<FileDescriptor>(pair[1]);
    int ends[2];
    Check(::pipe2(ends, O_CLOEXEC), "pipe");
    pipe_read_ = std::make_unique<FileDescriptor>(ends[0]);
    pipe_write_ = std::make_unique<FileDescriptor>(ends[1]);
    directory_ = MakeTempDir();
    file_ = std::make_unique<FileDescriptor>(
        ::open(Cat({directory_, "/lent"}).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    Check(file_->get(), "open");
    Check(::write(file_->get(), kFileBytes, sizeof kFileBytes - 1), "write");
    Check(::lseek(file_->get(), kFileOffset, SEEK_SET), "lseek");
    ConnectTcp();

    Check(::send(local_peer_->get(), kPending, sizeof kPending - 1, MSG_NOSIGNAL), "send");
    Check(::write(pipe_write_->get(), kPending, sizeof kPending - 1), "write");
    Check(::send(tcp_peer_->get(), kPending, sizeof kPending - 1, MSG_NOSIGNAL), "send");
  }
  ~LentDescriptors() { RemoveTree(directory_); }

  // The launcher's options that lend them: the numbers the run finds them at.
  std::vector<std::string> LauncherOptions() const {
    std::vector<std::string> options;
    for (const auto& [fd, number] : Lent()) {
      options.insert(options.end(), {"--lend", Cat({std::to_string(fd), ":", std::to_string(number)})});
    }
    return options;
  }
  std::set<int> Numbers() const {
    std::set<int> numbers;
    for (const auto& [fd, number] : Lent()) numbers.insert(number);
    return numbers;
  }
  // The launcher is started by a fork of this process: the descriptors must be
  // open across that exec, and only that one.
  void LetThrough(bool through) const {
    for (const auto& [fd, number] : Lent()) ::fcntl(fd, F_SETFD, through ? 0 : FD_CLOEXEC);
  }

  // Each is as the caller left it: the bytes put there still unread, both ways
  // of a socket still open, the file's bytes and position unchanged.
  void ExpectAsTheyWere() const {
    {
      SCOPED_TRACE("local socket");
      ExpectSocketWorks(local_->get(), local_peer_->get());
    }
    {
      SCOPED_TRACE("TCP socket");
      ExpectSocketWorks(tcp_->get(), tcp_peer_->get());
    }
    EXPECT_EQ(ReadWaiting(pipe_read_->get()), kPending) << "pipe";
    EXPECT_EQ(ReadFileBytes(Cat({directory_, "/lent"})), kFileBytes);
    EXPECT_EQ(::lseek(file_->get(), 0, SEEK_CUR), kFileOffset) << "the file's position moved";
  }

 private:
  static constexpr char kFileBytes[] = "the caller's file";
  static constexpr off_t kFileOffset = 4;

  static void Check(long result, const char* what) {
    if (result < 0) throw std::runtime_error(Cat({"lent descriptors: ", what, " failed"}));
  }

  std::vector<std::pair<int, int>> Lent() const {
    return {{local_->get(), 5},      {pipe_read_->get(), 6}, {file_->get(), 9},
            {tcp_->get(), 150},      {pipe_write_->get(), 200}};
  }

  void ConnectTcp() {
    FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    Check(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), "bind");
    Check(::listen(listener.get(), 1), "listen");
    Check(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), "getsockname");
    tcp_ = std::make_unique<FileDescriptor>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    Check(::connect(tcp_->get(), reinterpret_cast<sockaddr*>(&address), sizeof address), "connect");
    tcp_peer_ = std::make_unique<FileDescriptor>(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    Check(tcp_peer_->get(), "accept");
  }

  // What fd holds now, waiting up to a second for the first bytes.
  static std::string ReadWaiting(int fd) {
    std::string bytes;
    pollfd readable{fd, POLLIN, 0};
    for (int wait = 1000; ::poll(&readable, 1, wait) == 1 && (readable.revents & POLLIN); wait = 0) {
      char chunk[256];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n < 0 && errno == ENOTSOCK) {
        const ssize_t m = ::read(fd, chunk, sizeof chunk);
        if (m <= 0) break;
        bytes.append(chunk, static_cast<std::size_t>(m));
        continue;
      }
      if (n <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  static void ExpectSocketWorks(int lent, int peer) {
    EXPECT_EQ(ReadWaiting(lent), kPending) << "the bytes left there were read, or cannot be";
    constexpr char kBack[] = "to the peer";
    EXPECT_EQ(::send(lent, kBack, sizeof kBack - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof kBack - 1))
        << "the caller can no longer send through it";
    EXPECT_EQ(ReadWaiting(peer), kBack);
    constexpr char kAgain[] = "from the peer";
    EXPECT_EQ(::send(peer, kAgain, sizeof kAgain - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof kAgain - 1));
    EXPECT_EQ(ReadWaiting(lent), kAgain) << "the caller can no longer receive through it";
  }

  std::string directory_;
  std::unique_ptr<FileDescriptor> local_, local_peer_, pipe_read_, pipe_write_, file_, tcp_, tcp_peer_;
};

// The calls of a traced run (strace -f) that name one of numbers: as the
// descriptor a call works on, in a poll set, as the target of a dup, or in a
// range closed.
std::vector<std::string> CallsOnDescriptors(const std::string& trace, const std::set<int>& numbers) {
  const std::regex first_argument("^[0-9]+ +[a-z0-9_]+\\(([0-9]+)[,)]");
  const std::regex in_set("fd=([0-9]+)");
  const std::regex dup_target("^[0-9]+ +dup[23]?\\([0-9]+, ([0-9]+)");
  const std::regex close_range("^[0-9]+ +close_range\\(([0-9]+), ([0-9]+)");
  std::vector<std::string> calls;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    bool touches = false;
    std::smatch match;
    if (std::regex_search(line, match, first_argument)) touches |= numbers.contains(std::stoi(match[1]));
    if (std::regex_search(line, match, dup_target)) touches |= numbers.contains(std::stoi(match[1]));
    if (std::regex_search(line, match, close_range)) {
      const long first = std::stol(match[1]), last = std::stol(match[2]);
      for (int number : numbers) touches |= number >= first && number <= last;
    }
    for (auto it = std::sregex_iterator(line.begin(), line.end(), in_set); it != std::sregex_iterator(); ++it) {
      touches |= numbers.contains(std::stoi((*it)[1]));
    }
    if (touches) calls.push_back(line);
  }
  return calls;
}

struct LentRow {
  const char* name;
  bool silent;  // a display that never answers its setup, else an ordinary desktop
};

const LentRow kLentRows[] = {
    {"a display that never answers its setup", true},
    {"an ordinary desktop", false},
};

TEST_F(FaultAnyProcessTest, DescriptorsLentByTheCallerAreLeftAsTheyWere) {
  const FlatDesktop desktop = UniformDesktop(5, 2, 10, 20);
  WindowTree tree(display(), desktop.Description());
  const std::vector<ListedLine> listing = desktop.Listing(tree);

  for (const LentRow& row : kLentRows) {
    SCOPED_TRACE(row.name);
    SilentDisplay silent;
    const std::string target = row.silent ? silent.display() : display();
    LentDescriptors lent;
    const std::string directory = MakeTempDir();
    const std::string trace_directory = MakeTempDir();
    const std::string trace = Cat({trace_directory, "/trace"});
    RunOptions options = QuorvaneOptions(target, directory);
    options.argv.insert(options.argv.begin(), {"strace", "-f", "-qq", "-o", trace, "--"});
    options = Launched(options, lent.LauncherOptions());
    // LeakSanitizer, in sanitizer builds, cannot work under ptrace.
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    options.env.push_back(
        Cat({"ASAN_OPTIONS=", sanitizer_options ? sanitizer_options : "", ":detect_leaks=0"}));
    options.timeout_seconds = 30;
    lent.LetThrough(true);
    ChildProcess quorvane(options);
    lent.LetThrough(false);
    const RunResult run = quorvane.Wait(30);

    EXPECT_FALSE(run.timed_out) << "the run hung";
    EXPECT_TRUE(run.exited);
    if (row.silent) {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.err, DidNotAnswer(target));
    } else {
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(run.out == ConsoleText(listing)) << "the console listing is not complete";
      EXPECT_TRUE(ReadFileBytes(Cat({directory, "/Quorvane1.txt"})) == FileText(listing));
    }
    lent.ExpectAsTheyWere();
    const std::string calls = ReadFileBytes(trace);
    ASSERT_NE(calls.find("execve("), std::string::npos) << "no trace of the run";
    std::string touched;
    for (const std::string& call : CallsOnDescriptors(calls, lent.Numbers())) touched += call + "\n";
    EXPECT_EQ(touched, "") << "the run worked on descriptors it did not open";
    RemoveTree(trace_directory);
    RemoveTree(directory);
  }
}

}  // namespace
}  // namespace quorvane::testing
