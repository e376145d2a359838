// Stands between libwayland and the compositor's socket, passing every byte on
// both ways but a message over Wayland's limit of 4,096 bytes and what follows
// it.
//
// libwayland cannot take such a message (a title over 4 KiB that the compositor
// did not cut): from 1.24 on it fails the connection as soon as it reads the
// message's header, and the events it read in the same go, before it, are then
// never dispatched. A compositor that sends its whole window list at once (sway
// 1.12, labwc 0.20) would so cost the whole listing. Given only what comes
// before that message, libwayland dispatches all of it, and the connection ends
// there by our hand. (The lists read here carry no file descriptors either way;
// none is passed on.)
#ifndef QUORVANE_WALK_WAYLAND_MESSAGE_RELAY_H_
#define QUORVANE_WALK_WAYLAND_MESSAGE_RELAY_H_

#include <poll.h>

#include <cstddef>
#include <string>

#include "report/file_descriptor.h"

namespace quorvane {

class MessageRelay {
 public:
  // Wayland's limit on one message, header included.
  static constexpr std::size_t kMessageLimit = 4096;

  // Takes over library_fd, the compositor's socket that libwayland holds: the
  // number libwayland reads and writes names one end of a socket pair from then
  // on, and the relay holds the other end and the compositor's socket. Throws
  // WindowSystemError when no descriptor can be had.
  explicit MessageRelay(int library_fd);
  MessageRelay(const MessageRelay&) = delete;
  MessageRelay& operator=(const MessageRelay&) = delete;

  // Moves, without waiting, what each side sent and the other takes:
  // libwayland's requests to the compositor, the compositor's messages to
  // libwayland up to one over the limit. Once the compositor has closed its end
  // and all it sent is passed on, libwayland's end is closed for reading too, so
  // that libwayland sees the connection end. Throws std::bad_alloc only.
  void Relay();

  // What Relay waits on: entries[0] the compositor's socket, entries[1] the
  // relay's end of the pair (fd -1 where there is nothing to wait for).
  void PollEntries(pollfd (&entries)[2]) const;

  // The compositor sent a message over the limit, and everything before it has
  // been passed on: libwayland will be given nothing more.
  bool HeldBack() const { return oversized_ && Passable() == 0; }
  // libwayland sent what the compositor has not taken yet.
  bool Unsent() const { return !to_compositor_.empty(); }

 private:
  // The bytes at the front of from_compositor_ that may go to libwayland: all
  // up to the next header not yet read whole, or up to the oversized one.
  std::size_t Passable() const;
  void ReadCompositor();
  void ReadLibrary();
  void WriteCompositor();
  void WriteLibrary();

  FileDescriptor compositor_;
  FileDescriptor relay_end_;
  std::string from_compositor_;
  // Where in from_compositor_ the next message's header starts (past its end
  // while a message's body is still coming).
  std::size_t next_header_ = 0;
  bool oversized_ = false;
  bool compositor_closed_ = false;
  bool library_told_ = false;  // libwayland's end is closed for reading
  std::string to_compositor_;
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_WAYLAND_MESSAGE_RELAY_H_
