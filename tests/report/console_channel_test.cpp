#include "report/console_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "run/fatal_error.h"
#include "support/subprocess.h"

namespace quorvane::testing {
namespace {

class ConsoleChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = MakeTempDir();
    path_ = directory_ + "/out";
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    close(fd_);
    RemoveTree(directory_);
  }
  std::string directory_, path_;
  int fd_ = -1;
};

TEST_F(ConsoleChannelTest, FileGetsUtf8LinesWithCrLfOnlyWhenFlushed) {
  ConsoleChannel channel(fd_);
  channel.WriteLine(u"*Main:00000001");
  channel.WriteLine(u"\t Gr\u00FC\u00DFe");
  EXPECT_EQ(ReadFileBytes(path_), "") << "a file is buffered";
  channel.Flush();
  EXPECT_EQ(ReadFileBytes(path_), "*Main:00000001\r\n\t Gr\xC3\xBC\xC3\x9F" "e\r\n");
}

TEST_F(ConsoleChannelTest, FullBufferIsWrittenOutWholeLines) {
  ConsoleChannel channel(fd_);
  std::u16string line(99, u'x');  // 101 bytes with the line break
  std::size_t written = 0;
  while (ReadFileBytes(path_).empty()) {
    channel.WriteLine(line);
    written += 101;
    ASSERT_LE(written, ConsoleChannel::kBufferSize + 101);
  }
  EXPECT_GE(written, ConsoleChannel::kBufferSize);
  EXPECT_EQ(ReadFileBytes(path_).size(), written) << "every line up to the spill";
}

TEST(ConsoleChannelTerminalTest, TerminalGetsEachLineAtItsBreak) {
  int controller, terminal;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  ConsoleChannel channel(terminal);
  channel.WriteLine(u"one");
  char buffer[64] = {};
  ssize_t n = read(controller, buffer, sizeof buffer);
  // The terminal's own output processing may turn the LF into CR LF; the text and
  // its break arrive without a flush.
  std::string got(buffer, n > 0 ? n : 0);
  EXPECT_EQ(got.substr(0, 4), "one\r");
  close(terminal);
  close(controller);
}

TEST(ConsoleChannelNonBlockingTest, PipeReadLateGetsEveryLine) {
  // A non-blocking pipe of one page, read only after a while: the channel's
  // writes meet EAGAIN many times over, and must wait rather than fail.
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, 4096), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
  std::string expected;
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    char chunk[4096];
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) != 0;) {
      if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
      else if (errno != EINTR) break;
    }
  });
  try {
    ConsoleChannel channel(ends[1]);
    for (int i = 0; i < 3000; ++i) {
      std::string line = "line " + std::to_string(i) + std::string(60, 'x');
      expected += line + "\r\n";
      channel.WriteLine(std::u16string(line.begin(), line.end()));
    }
    channel.Flush();
  } catch (const IoError& error) {
    ADD_FAILURE() << error.what();
  }
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the lines arrived changed";
}

TEST(ConsoleChannelFailureTest, FailedWritesRaiseIoErrorWithErrnoAndText) {
  signal(SIGPIPE, SIG_IGN);
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[0]);
  // Full and non-blocking, and then its reader goes: the wait for room ends with
  // the reader's going, and the write names it.
  int stalled_fds[2];
  ASSERT_EQ(pipe2(stalled_fds, O_NONBLOCK), 0);
  while (write(stalled_fds[1], "fill", 4) > 0) {
  }
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    close(stalled_fds[0]);
  });

  struct Case {
    const char* name;
    int fd;
    int code;
  };
  for (Case c : {Case{"/dev/full", full, ENOSPC}, Case{"reader gone", pipe_fds[1], EPIPE},
                 Case{"full non-blocking pipe, reader gone", stalled_fds[1], EPIPE},
                 Case{"closed descriptor", 1000, EBADF}}) {
    SCOPED_TRACE(c.name);
    ConsoleChannel channel(c.fd);
    channel.WriteLine(u"line");
    try {
      channel.Flush();
      ADD_FAILURE() << "no error";
    } catch (const IoError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(std::string(error.what()),
                "standard output: " + std::string(strerror(c.code)) + " (errno " +
                    std::to_string(c.code) + ")");
    }
    // The failed text is dropped: nothing is left to fail again.
    EXPECT_NO_THROW(channel.Flush());
  }
  closer.join();
  close(full);
  close(pipe_fds[1]);
  close(stalled_fds[1]);
}

}  // namespace
}  // namespace quorvane::testing
