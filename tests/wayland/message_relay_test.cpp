// The relay between libwayland and a compositor, on socket pairs: what each
// side writes reaches the other, in whatever pieces it comes, but a message
// over 4,096 bytes and what follows it never reach libwayland.
#include "walk/wayland/message_relay.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/file_descriptor.h"

namespace quorvane {
namespace {

// A message on the wire for object 3, opcode 1: its header, then body.
std::string Message(std::size_t size) {
  const std::uint32_t words[2] = {3, static_cast<std::uint32_t>(size << 16 | 1)};
  std::string bytes(reinterpret_cast<const char*>(words), sizeof words);
  bytes.append(size - sizeof words, 'm');
  return bytes;
}

// What can be read from fd without waiting; "<end>" once the other side closed.
std::string Available(int fd) {
  std::string bytes;
  char chunk[8192];
  for (;;) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got == 0) return bytes + "<end>";
    if (got < 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

// libwayland's descriptor, connected to the compositor's end of a pair, taken
// over by a relay.
struct Relayed {
  FileDescriptor compositor;
  FileDescriptor library;
  std::unique_ptr<MessageRelay> relay;
  Relayed() {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    compositor.Reset(pair[0]);
    library.Reset(pair[1]);
    relay = std::make_unique<MessageRelay>(library.get());
  }
  void CompositorSends(const std::string& bytes) {
    ASSERT_EQ(::send(compositor.get(), bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
    relay->Relay();
  }
};

TEST(MessageRelayTest, PassesEverythingUpToAMessageOverTheLimit) {
  const std::string small = Message(12);
  const std::string largest = Message(MessageRelay::kMessageLimit);
  const std::string oversized = Message(5020);
  struct RelayCase {
    const char* name;
    std::vector<std::string> pieces;  // as the compositor writes them
    std::string passed;
    bool held_back;
  };
  const RelayCase cases[] = {
      {"whole messages", {small + largest + small}, small + largest + small, false},
      {"a header cut after 3 bytes, then after 6",
       {small + largest.substr(0, 3), largest.substr(3, 3), largest.substr(6) + small},
       small + largest + small, false},
      {"an oversized one after two", {small + small + oversized + small}, small + small, true},
      {"an oversized one whose header comes in two pieces",
       {small + oversized.substr(0, 6), oversized.substr(6)}, small, true},
      {"an oversized one first", {oversized}, "", true},
  };
  for (const RelayCase& c : cases) {
    SCOPED_TRACE(c.name);
    Relayed relayed;
    std::string passed;
    for (const std::string& piece : c.pieces) {
      relayed.CompositorSends(piece);
      passed += Available(relayed.library.get());
    }
    EXPECT_EQ(passed, c.passed);
    EXPECT_EQ(relayed.relay->HeldBack(), c.held_back);
  }
}

TEST(MessageRelayTest, RequestsReachTheCompositorAndItsEndReachesLibwayland) {
  Relayed relayed;
  const std::string request = Message(16);
  ASSERT_EQ(::send(relayed.library.get(), request.data(), request.size(), 0),
            static_cast<ssize_t>(request.size()));
  relayed.relay->Relay();
  EXPECT_FALSE(relayed.relay->Unsent());
  EXPECT_EQ(Available(relayed.compositor.get()), request);

  // The compositor's last message, then its end: both reach libwayland.
  const std::string last = Message(12);
  relayed.CompositorSends(last);
  relayed.compositor.Reset();
  relayed.relay->Relay();
  EXPECT_EQ(Available(relayed.library.get()), last + "<end>");
  EXPECT_FALSE(relayed.relay->HeldBack());
}

}  // namespace
}  // namespace quorvane
