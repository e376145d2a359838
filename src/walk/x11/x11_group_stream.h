// The top-level windows of a display read as one stream of requests, handed out
// a group at a time: while the walk visits one group, the requests of the
// groups after it are on their way. A group is read breadth first, each window's
// children asked for as soon as its own facts arrive, and the groups after it fill
// the pipeline meanwhile, so the server is kept busy and the waits of a whole
// desktop grow with its depth, not with its width.
//
// Memory stays bounded: a group is admitted to the stream only while the
// windows held (read or asked for, not yet handed out) are fewer than
// kWindowsHeldAhead, or when it is the one the walk is waiting for; at most
// kStreamWindowsInFlight windows' requests are unanswered at any time, and their
// replies, should they arrive before they are read, wait in libxcb. What is
// held is thus about kWindowsHeldAhead windows' facts, or one group's when its
// subtrees are larger. The requests in flight are more than the socket buffers
// hold: a server that stops reading holds libxcb's writes, and its silence then
// ends the connection (X11Connection::AnswerDue).
#ifndef QUORVANE_WALK_X11_GROUP_STREAM_H_
#define QUORVANE_WALK_X11_GROUP_STREAM_H_

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "walk/x11/x11_connection.h"
#include "walk/x11/x11_snapshot.h"
#include "walk/x11/x11_window_facts.h"

namespace quorvane {

class X11GroupStream {
 public:
  // Enough windows on their way that over a link with latency the server has
  // the next ones to answer while the replies travel.
  static constexpr std::size_t kStreamWindowsInFlight = 2 * kWindowsInFlight;
  static constexpr std::size_t kWindowsHeldAhead = kStreamWindowsInFlight + 4 * kWindowsPerPiece;

  // Reads windows (the children of the root windows, top first) in groups of
  // group_size, each with all its descendants, as managers (read with windows)
  // tell; below windows, the attributes only of clients unless
  // descendants_attributes. windows must outlive the stream; managers are kept,
  // so that every window's replies are read as its requests were sent.
  X11GroupStream(X11Connection& connection, const X11Atoms& atoms, X11Managers managers,
                 std::span<const xcb_window_t> windows, std::size_t group_size,
                 bool descendants_attributes);
  // Drops the replies still due, so that none piles up in the connection.
  ~X11GroupStream();
  X11GroupStream(const X11GroupStream&) = delete;
  X11GroupStream& operator=(const X11GroupStream&) = delete;

  // The index in windows of the first window of the group Next returns;
  // windows.size() once every group has been handed out.
  std::size_t next_group_start() const { return handed_out_ * group_size_; }

  // The snapshot of the next group. Throws WindowSystemError when the
  // connection fails; the stream is then of no further use.
  X11Snapshot Next();

 private:
  // A window and its depth below the top-level windows, which are at 1; with
  // properties to read, its second step (x11_window_facts.h), which waits as a
  // level below its own does.
  struct Found {
    xcb_window_t window;
    std::size_t level;
    X11PropertiesCarried properties{};
    bool names_at_once = false;  // for a first step: x11_window_facts.h
  };
  struct Group {
    std::span<const xcb_window_t> windows;  // its top-level windows
    X11Snapshot::Facts facts;               // every window found, read or not
    std::deque<Found> unsent;               // found, not yet asked for
    std::size_t found = 0;                  // windows in facts
    std::size_t unread = 0;                 // found, facts not yet read
  };
  struct Sent {
    std::size_t group;  // counted from the first group of the stream
    xcb_window_t window;
    std::size_t level;
    X11PropertiesCarried properties;  // the second step's, when any
    X11FactsRequests requests;
  };

  // Starts reading the next groups, as far as the memory bound allows.
  void Admit();
  // Asks for the windows found, earlier groups first: a piece when the requests
  // in flight leave room for it, or whatever was found when none is in flight.
  void Send();
  // Reads the replies to the requests sent first: a window's first step, which
  // queues its children and its second step, or its second step.
  void ReadOne();
  // Ends the stream's batch, if one is current.
  void EndBatch();
  Group& GroupAt(std::size_t group) { return groups_[group - handed_out_]; }

  X11Connection& connection_;
  const X11Atoms& atoms_;
  const X11Managers managers_;
  const std::span<const xcb_window_t> windows_;
  const std::size_t group_size_;
  const bool descendants_attributes_;
  std::size_t handed_out_ = 0;  // groups handed out; groups_ holds the ones after
  std::deque<Group> groups_;    // admitted, not handed out, first one first
  std::size_t held_ = 0;        // windows found in groups_
  std::size_t unsent_ = 0;      // windows found in groups_, not yet asked for
  std::deque<Sent> in_flight_;  // asked for, not yet read, in the order sent
  // Current while requests are in flight. The round trips counted are the waits
  // the stream's order makes: one per level (a level's requests need the
  // answers of the one above), and one each time the stream runs dry and starts
  // again. The waits a server slower than the link adds on top are not counted
  // here; timing over a link with latency (bench/x11_link) shows them.
  bool in_batch_ = false;
  std::uint64_t resumed_batch_ = 0;  // what BeginBatch returned, for EndBatch
  std::size_t batch_level_ = 0;      // the deepest level asked about so far
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_X11_GROUP_STREAM_H_
