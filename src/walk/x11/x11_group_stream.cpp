#include "walk/x11/x11_group_stream.h"

#include <algorithm>
#include <utility>

namespace quorvane {

X11GroupStream::X11GroupStream(X11Connection& connection, const X11Atoms& atoms,
                               X11Managers managers, std::span<const xcb_window_t> windows,
                               std::size_t group_size, bool descendants_attributes)
    : connection_(connection),
      atoms_(atoms),
      managers_(std::move(managers)),
      windows_(windows),
      group_size_(group_size),
      descendants_attributes_(descendants_attributes) {}

X11GroupStream::~X11GroupStream() {
  for (const Sent& sent : in_flight_) DiscardWindowFacts(connection_, sent.requests);
  EndBatch();
}

X11Snapshot X11GroupStream::Next() {
  for (;;) {
    Admit();
    Send();
    Group& first = groups_.front();
    if (first.unread == 0) {
      X11Snapshot snapshot = X11Snapshot::Of(std::move(first.facts), first.windows);
      held_ -= first.found;
      groups_.pop_front();
      ++handed_out_;
      return snapshot;
    }
    ReadOne();
  }
}

void X11GroupStream::Admit() {
  std::size_t start = (handed_out_ + groups_.size()) * group_size_;
  while (start < windows_.size() && (groups_.empty() || held_ < kWindowsHeldAhead)) {
    Group& group = groups_.emplace_back();
    group.windows = windows_.subspan(start, std::min(group_size_, windows_.size() - start));
    for (xcb_window_t window : group.windows) {
      // Without a manager, the root's children are the programs' windows, which
      // carry names; with one, most are frames, which do not.
      if (group.facts.try_emplace(window).second) {
        group.unsent.push_back({window, 1, {}, managers_.managed_roots.empty()});
      }
    }
    group.found = group.unread = group.unsent.size();
    held_ += group.found;
    unsent_ += group.found;
    start += group.windows.size();
  }
}

void X11GroupStream::Send() {
  // Sent when a piece's room is free and there is a piece to send, or as much as
  // is still in flight ahead of it: a flush carries many windows' requests, and
  // what is found goes out before the stream runs dry.
  const bool was_idle = in_flight_.empty();
  if (!was_idle && (in_flight_.size() + kWindowsPerPiece > kStreamWindowsInFlight ||
                    (unsent_ < kWindowsPerPiece && unsent_ < in_flight_.size()))) {
    return;
  }
  // More is in flight than the sockets hold: a server that stops reading stops
  // the sending, until its silence ends the connection.
  const X11Connection::AnswerDue answer_due(connection_);
  std::size_t sent = 0;
  for (std::size_t i = 0; i < groups_.size() && in_flight_.size() < kStreamWindowsInFlight; ++i) {
    Group& group = groups_[i];
    while (!group.unsent.empty() && in_flight_.size() < kStreamWindowsInFlight) {
      const auto [window, level, properties, names_at_once] = group.unsent.front();
      group.unsent.pop_front();
      --unsent_;
      // A request waits a round trip of its own when none is in flight ahead of
      // it, or when it asks about a level deeper than any asked about so far;
      // otherwise its answer comes in the stream of those sent before it.
      if ((was_idle && sent == 0) || level > batch_level_) {
        EndBatch();
        resumed_batch_ = connection_.BeginBatch();
        in_batch_ = true;
        batch_level_ = std::max(batch_level_, level);
      }
      in_flight_.push_back(
          {handed_out_ + i, window, level, properties,
           properties.any()
               ? SendPropertyRequests(connection_, atoms_, window, properties)
               : SendWindowFactsRequests(connection_, atoms_, managers_, window,
                                         level == 1 || descendants_attributes_,
                                         names_at_once)});
      ++sent;
    }
  }
  if (sent > 0) connection_.Flush();
}

void X11GroupStream::ReadOne() {
  const Sent sent = in_flight_.front();
  in_flight_.pop_front();
  Group& group = GroupAt(sent.group);
  if (sent.properties.any()) {
    ReadProperties(connection_, atoms_, sent.properties, sent.requests, group.facts[sent.window]);
    --group.unread;
    if (in_flight_.empty()) EndBatch();
    return;
  }
  X11PropertiesCarried properties;
  X11WindowFacts facts =
      ReadWindowFacts(connection_, atoms_, managers_, sent.window, sent.requests, properties);
  // A window is taken under the first parent that lists it, so should windows
  // be reparented while the group is read, what is held is still a tree.
  std::erase_if(facts.children,
                [&](xcb_window_t child) { return !group.facts.try_emplace(child).second; });
  for (xcb_window_t child : facts.children) {
    group.unsent.push_back({child, sent.level + 1, {}, properties.named});
  }
  group.found += facts.children.size();
  group.unread += facts.children.size();
  held_ += facts.children.size();
  unsent_ += facts.children.size();
  group.facts[sent.window] = std::move(facts);
  if (properties.any()) {
    // Still unread until its second step is.
    group.unsent.push_back({sent.window, sent.level + 1, properties});
    ++unsent_;
  } else {
    --group.unread;
  }
  if (in_flight_.empty()) EndBatch();
}

void X11GroupStream::EndBatch() {
  if (in_batch_) connection_.EndBatch(resumed_batch_);
  in_batch_ = false;
}

}  // namespace quorvane
