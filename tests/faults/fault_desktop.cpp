/*
 * Builds desktops whose listing is known beforehand and runs quorvane under conditions a test
 * controls. A FlatDesktop is written out as a window tree description, and Listing walks the same
 * titles and children in the same order, so its lines can be turned into the exact text expected
 * on the console or in the report file. FirstSpillLine tells where in that text a run writing to a
 * StalledPipe stops, and WaitForFileBytes waits until the report file has got that far. The rest
 * starts quorvane as an unprivileged user or measures its peak memory.
 */
#include "faults/fault_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "report/console_channel.h"

namespace quorvane::testing {

// Suites derived from FaultTest share this one pointer: it is filled before a suite's first test
// and emptied after its last, so display() holds only between the two.
std::unique_ptr<Xvfb> FaultTest::xvfb_;

std::string RowName(const std::string& name) {
  std::string row = name;
  for (char& c : row) {
    // Without the cast, a byte above 127 could reach isalnum as a negative number, which is
    // undefined. Each byte is replaced singly, so "a-b c" becomes "a_b_c".
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return row;
}

std::string ConsoleText(const std::vector<ListedLine>& lines) {
  std::string text;
  for (const ListedLine& line : lines) text += line.console + "\r\n";
  return text;
}

std::string FileText(const std::vector<ListedLine>& lines, std::size_t begin, std::size_t end) {
  std::string text;
  for (std::size_t i = begin; i < end && i < lines.size(); ++i) text += lines[i].file + "\r\n";
  return text;
}

std::string FlatDesktop::Description() const {
  std::string description;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    description += Cat({"window net_wm_name=", titles[i], "\n"});
    for (const std::string& child : children[i]) description += Cat({"  window wm_name=", child, "\n"});
  }
  return description;
}

std::vector<ListedLine> FlatDesktop::Listing(const WindowTree& tree) const {
  std::vector<ListedLine> lines;
  std::size_t window = 0;  // the window's line in the description
  for (std::size_t i = 0; i < titles.size(); ++i) {
    // Handles are numbered by line of the description, children included: with two children under
    // each window, the second top-level window is number 3.
    const std::string top = Cat({"*", titles[i], ":", tree.Handle(window++)});
    lines.push_back({top, top, true});
    for (const std::string& child : children[i]) {
      lines.push_back({Cat({" ", child}), child, false});
      ++window;
    }
  }
  return lines;
}

FlatDesktop UniformDesktop(int top_levels, int children_each, std::size_t title_length,
                           std::size_t child_length) {
  FlatDesktop desktop;
  for (int i = 0; i < top_levels; ++i) {
    std::string title = "top" + std::to_string(i);
    // The maximum keeps a name longer than the asked length whole; a length of 0 therefore means
    // no padding, not an empty title.
    title.resize(std::max(title.size(), title_length), 'x');
    desktop.titles.push_back(title);
    desktop.children.emplace_back();
    for (int j = 0; j < children_each; ++j) {
      std::string child = Cat({"child", std::to_string(i), ".", std::to_string(j)});
      child.resize(std::max(child.size(), child_length), 'y');
      desktop.children.back().push_back(child);
    }
  }
  return desktop;
}

std::size_t FirstSpillLine(const std::vector<ListedLine>& lines) {
  std::size_t buffered = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The 2 is the CR LF, which the console text has and the ListedLine has not. A line that fills
    // the buffer exactly already counts as the spill.
    buffered += lines[i].console.size() + 2;
    if (buffered >= ConsoleChannel::kBufferSize) return i;
  }
  return lines.size();
}

namespace {

// A copy of quorvane that user nobody can reach: CI may build in a directory
// below one that only root may enter. Made once, removed when the tests end.
const std::string& ReachableQuorvane() {
  static const std::string path = [] {
    static const std::string directory = MakeTempDir();
    // The directory string is static so that this handler can use it without a capture. Registered
    // after the string was built, the handler runs before it is destroyed.
    std::atexit([] { RemoveTree(directory); });
    ::chmod(directory.c_str(), 0755);
    const std::string copy = directory + "/quorvane";
    RunOptions options;
    options.argv = {"cp", QuorvaneBinary(), copy};
    RunProcess(options);
    ::chmod(copy.c_str(), 0755);
    return copy;
  }();
  return path;
}

}  // namespace

std::vector<std::string> Unprivileged(std::vector<std::string> argv) {
  if (::geteuid() != 0) return argv;
  // Only the program itself is swapped for the copy; a path further along argv stays as given.
  if (!argv.empty() && argv[0] == QuorvaneBinary()) argv[0] = ReachableQuorvane();
  // setpriv (util-linux) changes the user and execs the program in the same
  // process; leaving uid 0 drops every capability.
  argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return argv;
}

void AssertUnprivilegedRunsWork() {
  // The path is resolved first, because below "test" stands in argv[0] and the binary would not be
  // replaced. It is the last element with or without the setpriv prefix.
  const std::string binary = Unprivileged({QuorvaneBinary()}).back();
  RunOptions options;
  options.argv = Unprivileged({"test", "-x", binary});
  const RunResult run = RunProcess(options);
  ASSERT_TRUE(run.exited && run.exit_code == 0)
      << "user nobody cannot run " << binary << " (" << run.err << ")";
}

StalledPipe::StalledPipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  read_end_ = ends[0];
  write_end_ = ends[1];
  // One page: the first write of the spilled buffer already waits for a reader.
  if (::fcntl(write_end_, F_SETPIPE_SZ, 4096) < 0) {
    throw std::system_error(errno, std::generic_category(), "F_SETPIPE_SZ");
  }
}

StalledPipe::~StalledPipe() {
  CloseWriteEnd();
  if (read_end_ >= 0) ::close(read_end_);
}

// The test must call this once the child is started: while this process holds a write end,
// ReadToEnd sees no end of file and waits out its timeout. The -1 makes a second call, such as the
// destructor's, harmless.
void StalledPipe::CloseWriteEnd() {
  if (write_end_ >= 0) ::close(write_end_);
  write_end_ = -1;
}

std::string StalledPipe::ReadToEnd(double timeout_seconds) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return text;
    pollfd readable{read_end_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline check above ends the
    // loop.
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::read(read_end_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

bool WaitForFileBytes(const std::string& path, const std::string& bytes, double timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  // The whole file is compared, so one that has grown past the expected bytes does not match
  // either.
  while (ReadFileBytes(path) != bytes) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

unsigned FileKind(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & S_IFMT;
}

MeasuredQuorvaneRun RunMeasured(const std::string& display, const std::string& directory) {
  // The figure goes to a file beside the directory, which must hold nothing but
  // what quorvane writes.
  const std::string figures = MakeTempDir();
  const std::string figure_file = figures + "/peak";
  RunOptions options = QuorvaneOptions(display, directory);
  options.argv.insert(options.argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", figure_file});
  MeasuredQuorvaneRun run;
  run.process = RunProcess(options);
  // The figure is the last line; a line before it may say how the program ended.
  std::string text = ReadFileBytes(figure_file);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t last = text.rfind('\n');
  const std::string figure = last == std::string::npos ? text : text.substr(last + 1);
  RemoveTree(figures);
  // Checked before stol, which would accept digits followed by other text. From "Command exited
  // with non-zero status 1" and then "5120", only "5120" gets here.
  if (figure.empty() || figure.find_first_not_of("0123456789") != std::string::npos) {
    throw std::runtime_error("no peak memory from /usr/bin/time: \"" + text + "\"");
  }
  run.peak_kib = std::stol(figure);
  return run;
}

}  // namespace quorvane::testing
