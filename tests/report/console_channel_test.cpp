#include "report/console_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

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

TEST(ConsoleChannelFailureTest, FailedWritesRaiseIoErrorWithErrnoAndText) {
  signal(SIGPIPE, SIG_IGN);
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[0]);

  struct Case {
    const char* name;
    int fd;
    int code;
  };
  for (Case c : {Case{"/dev/full", full, ENOSPC}, Case{"reader gone", pipe_fds[1], EPIPE},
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
  close(full);
  close(pipe_fds[1]);
}

}  // namespace
}  // namespace quorvane::testing
