// End-to-end: quorvane started with standard input, output or error closed, as a
// daemon's child may be. No socket takes their numbers, so the listing never goes
// into the X connection, and a write to a closed standard output fails. Checked on
// strace's record of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/xvfb.h"
#include "x11/x11_desktop.h"

namespace quorvane::testing {
namespace {

// The descriptors a traced run wrote the text to, from strace's record of it, and
// the numbers its sockets got.
struct TracedWrites {
  std::vector<int> sockets;
  std::vector<int> report_files;  // descriptors Quorvane1.txt was opened on
  std::vector<int> written_to;    // descriptors of every write carrying the text
};

TracedWrites ReadTrace(const std::string& trace, const std::string& text) {
  TracedWrites writes;
  const std::regex call("^[0-9]+ +([a-z0-9]+)\\((.*)\\) += (-?[0-9]+)");
  std::size_t start = 0;
  while (start < trace.size()) {
    std::size_t end = trace.find('\n', start);
    if (end == std::string::npos) end = trace.size();
    const std::string line = trace.substr(start, end - start);
    start = end + 1;
    std::smatch match;
    if (!std::regex_search(line, match, call)) continue;
    const std::string name = match[1];
    const std::string arguments = match[2];
    const int result = std::stoi(match[3]);
    if (name == "socket" && result >= 0) writes.sockets.push_back(result);
    if (name == "openat" && arguments.find("\"Quorvane1.txt\"") != std::string::npos) {
      writes.report_files.push_back(result);
    }
    if ((name == "write" || name == "writev" || name == "sendmsg" || name == "sendto") &&
        arguments.find(text) != std::string::npos) {
      writes.written_to.push_back(std::stoi(arguments));
    }
  }
  return writes;
}

TEST(X11StandardDescriptorsTest, ClosedOnesKeepTheListingOutOfTheXConnection) {
  Xvfb xvfb;
  WindowTree tree(xvfb.display(), "window net_wm_name=Editor\n  window net_wm_name=Toolbar\n");
  const std::string listing = CrLfLines({Cat({"*Editor:", tree.Handle(0)}), " Toolbar"});
  // A write to a closed standard output fails, and the run says so where it can.
  const std::string output_failed =
      "quorvane: I/O error: standard output: Bad file descriptor (errno 9)\n";
  const struct {
    const char* closed;  // shell redirections
    int exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      {"<&-", 0, listing, ""},
      {">&-", 1, "", output_failed},
      {"2>&-", 0, listing, ""},
      {"<&- 2>&-", 0, listing, ""},
      {"<&- >&-", 1, "", output_failed},
      {">&- 2>&-", 1, "", ""},
      {"<&- >&- 2>&-", 1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closed);
    const std::string directory = MakeTempDir();
    const std::string trace_directory = MakeTempDir();
    const std::string trace = Cat({trace_directory, "/trace"});
    RunOptions options = QuorvaneOptions(xvfb.display(), directory);
    options.argv = {"strace", "-f", "-qq", "-s", "256", "-o", trace,
                    "-e", "trace=socket,openat,write,writev,sendmsg,sendto", "--",
                    "/bin/sh", "-c", Cat({"exec \"$0\" ", c.closed}), QuorvaneBinary()};
    // LeakSanitizer, in sanitizer builds, cannot work under ptrace.
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    options.env.push_back(
        Cat({"ASAN_OPTIONS=", sanitizer_options ? sanitizer_options : "", ":detect_leaks=0"}));
    const RunResult result = RunProcess(options);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(ReadFileBytes(Cat({directory, "/Quorvane1.txt"})), FileLinesOf(listing));

    // Names come over the connection; the top-level line with its handle does not.
    const TracedWrites writes = ReadTrace(ReadFileBytes(trace), Cat({"*Editor:", tree.Handle(0)}));
    ASSERT_FALSE(writes.sockets.empty()) << "no socket in the trace";
    for (int socket : writes.sockets) EXPECT_GT(socket, 2) << "a socket took a standard number";
    // The listing went to standard output and the report file, nowhere else.
    ASSERT_FALSE(writes.written_to.empty()) << "no write of the listing in the trace";
    for (int fd : writes.written_to) {
      EXPECT_TRUE(fd == 1 || std::count(writes.report_files.begin(), writes.report_files.end(), fd))
          << "the listing was written to descriptor " << fd;
    }
    RemoveTree(trace_directory);
    RemoveTree(directory);
  }
}

}  // namespace
}  // namespace quorvane::testing
