// A session bus that takes quorvane's connection and then never answers, on a
// desktop quorvane takes for mutter: the run ends within its one 5-second
// deadline, closing the connection without waiting on the bus again.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gnome/private_bus.h"

namespace quorvane::testing {
namespace {

// A Unix socket that takes connections into its backlog and never reads them.
class SilentSocket {
 public:
  SilentSocket() : directory_(MakeTempDir()), path_(directory_ + "/silent") {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0) {
      ADD_FAILURE() << "cannot listen at " << path_ << ": " << std::strerror(errno);
    }
  }
  ~SilentSocket() {
    if (fd_ >= 0) ::close(fd_);
    RemoveTree(directory_);
  }
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;
  std::string address() const { return "unix:path=" + path_; }

 private:
  std::string directory_;
  std::string path_;
  int fd_ = -1;
};

TEST(FrozenBusTest, ABusThatNeverAnswersEndsTheRunWithinTheDeadline) {
  const auto compositor = MutterLookalike();
  PrivateBus stopped_bus;
  ::kill(stopped_bus.pid(), SIGSTOP);
  SilentSocket silent;
  struct BusCase {
    const char* name;
    std::string address;
  };
  const BusCase cases[] = {
      {"a real dbus-daemon stopped with SIGSTOP", stopped_bus.address()},
      {"a socket that takes the connection and never answers", silent.address()},
  };
  for (const BusCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QuorvaneRun run = RunQuorvaneWithBus(*compositor, c.address);
    EXPECT_EQ(run.process.exit_code, 1);
    EXPECT_EQ(run.process.out, "");
    EXPECT_EQ(run.process.err,
              "quorvane: window system error: GNOME Shell stopped answering (no answer within 5 "
              "seconds)\n");
    EXPECT_EQ(run.files, std::vector<std::string>{});
    // The one deadline, with a generous margin for a loaded machine; sd-bus's
    // own wait on closing is 90 seconds.
    EXPECT_GE(run.process.seconds, 4.5);
    EXPECT_LT(run.process.seconds, 15);
  }
}

}  // namespace
}  // namespace quorvane::testing
