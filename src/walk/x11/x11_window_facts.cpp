#include "walk/x11/x11_window_facts.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace quorvane {
namespace {

// Every request of a batch is sent before any reply is read, and a server that
// stops reading must not make the send wait: a batch is kept well inside the
// socket buffer (a window costs 64 bytes of requests: 32 KiB a batch, where
// Linux gives a local socket about 200 KiB).
constexpr std::size_t kWindowsPerBatch = 512;

// The replies of one batch, read in the order sent. Replies left unread when an
// error cuts the batch short are dropped, so none piles up in the connection.
class ReplyQueue {
 public:
  explicit ReplyQueue(X11Connection& connection) : connection_(connection) {
    connection_.BeginBatch();
  }
  ~ReplyQueue() {
    for (; next_ < sequences_.size(); ++next_) connection_.Discard(sequences_[next_]);
    connection_.EndBatch();
  }
  ReplyQueue(const ReplyQueue&) = delete;
  ReplyQueue& operator=(const ReplyQueue&) = delete;

  void Expect(unsigned int sequence) { sequences_.push_back(sequence); }

  template <class Reply>
  XcbReply<Reply> Next() {
    const unsigned int sequence = sequences_[next_++];
    return XcbReply<Reply>(static_cast<Reply*>(connection_.WaitForReply(sequence).release()));
  }

 private:
  X11Connection& connection_;
  std::vector<unsigned int> sequences_;
  std::size_t next_ = 0;
};

std::uint32_t PropertyLengthInWords(std::size_t bytes) {
  return static_cast<std::uint32_t>((bytes + 3) / 4);
}

void SendNameRequest(X11Connection& connection, ReplyQueue& replies, xcb_window_t window,
                     xcb_atom_t property, std::size_t name_bytes) {
  replies.Expect(xcb_get_property(connection.get(), 0, window, property,
                                  XCB_GET_PROPERTY_TYPE_ANY, 0,
                                  PropertyLengthInWords(name_bytes))
                     .sequence);
}

std::vector<xcb_window_t> TopFirst(const xcb_query_tree_reply_t& tree) {
  const xcb_window_t* children = xcb_query_tree_children(&tree);
  const int count = xcb_query_tree_children_length(&tree);
  // The server lists children bottom of the stacking order first.
  return std::vector<xcb_window_t>(std::reverse_iterator(children + count),
                                   std::reverse_iterator(children));
}

// Takes the name from reply when it holds 8-bit text that is not empty.
bool TakeName(const xcb_get_property_reply_t* reply, xcb_atom_t property,
              const X11NameAtoms& atoms, X11Name& name) {
  if (reply == nullptr || reply->type == XCB_NONE || reply->format != 8) return false;
  const std::string_view bytes(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
  const X11TextEncoding encoding = reply->type == atoms.utf8_string ? X11TextEncoding::kUtf8
                                   : reply->type == atoms.compound_text
                                       ? X11TextEncoding::kCompoundText
                                       : X11TextEncoding::kLatin1;
  std::u16string text = DecodeX11Text(encoding, bytes);
  if (text.empty()) return false;
  name.cut = reply->bytes_after > 0 && bytes.find('\0') == std::string_view::npos;
  if (name.cut) text.resize(std::min(text.size(), ExactPrefixUnits(encoding, bytes)));
  name.text = std::move(text);
  name.property = property;
  return true;
}

}  // namespace

X11NameAtoms LookUpNameAtoms(X11Connection& connection) {
  ReplyQueue replies(connection);
  // only_if_exists: an atom the server does not know names no property, and
  // creating it would leave a trace on the server.
  for (std::string_view name : {"_NET_WM_NAME", "UTF8_STRING", "COMPOUND_TEXT"}) {
    replies.Expect(xcb_intern_atom(connection.get(), 1, static_cast<std::uint16_t>(name.size()),
                                   name.data())
                       .sequence);
  }
  connection.Flush();
  X11NameAtoms atoms;
  for (xcb_atom_t* atom : {&atoms.net_wm_name, &atoms.utf8_string, &atoms.compound_text}) {
    auto reply = replies.Next<xcb_intern_atom_reply_t>();
    *atom = reply ? reply->atom : XCB_NONE;
  }
  return atoms;
}

std::size_t NameBytesFor(std::size_t units) { return units * 3 + 4; }

std::vector<X11WindowFacts> FetchWindowFacts(X11Connection& connection,
                                             const X11NameAtoms& atoms,
                                             std::span<const xcb_window_t> windows) {
  const std::size_t name_bytes = NameBytesFor(kNameUnitsFirstRead);
  std::vector<X11WindowFacts> all(windows.size());
  for (std::size_t start = 0; start < windows.size(); start += kWindowsPerBatch) {
    const auto batch = windows.subspan(start, std::min(kWindowsPerBatch, windows.size() - start));
    ReplyQueue replies(connection);
    for (xcb_window_t window : batch) {
      replies.Expect(xcb_query_tree(connection.get(), window).sequence);
      replies.Expect(xcb_get_window_attributes(connection.get(), window).sequence);
      if (atoms.net_wm_name != XCB_NONE) {
        SendNameRequest(connection, replies, window, atoms.net_wm_name, name_bytes);
      }
      SendNameRequest(connection, replies, window, XCB_ATOM_WM_NAME, name_bytes);
    }
    connection.Flush();
    for (std::size_t i = 0; i < batch.size(); ++i) {
      auto tree = replies.Next<xcb_query_tree_reply_t>();
      auto attributes = replies.Next<xcb_get_window_attributes_reply_t>();
      XcbReply<xcb_get_property_reply_t> net_wm_name;
      if (atoms.net_wm_name != XCB_NONE) net_wm_name = replies.Next<xcb_get_property_reply_t>();
      auto wm_name = replies.Next<xcb_get_property_reply_t>();
      // An error on any request means the window was destroyed meanwhile: it
      // keeps empty facts rather than half of them.
      if (!tree || !attributes || (atoms.net_wm_name != XCB_NONE && !net_wm_name) || !wm_name) {
        continue;
      }
      X11WindowFacts& facts = all[start + i];
      facts.children = TopFirst(*tree);
      facts.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      if (!TakeName(net_wm_name.get(), atoms.net_wm_name, atoms, facts.name)) {
        TakeName(wm_name.get(), XCB_ATOM_WM_NAME, atoms, facts.name);
      }
    }
  }
  return all;
}

std::vector<std::vector<xcb_window_t>> FetchChildren(X11Connection& connection,
                                                     std::span<const xcb_window_t> windows) {
  std::vector<std::vector<xcb_window_t>> all(windows.size());
  for (std::size_t start = 0; start < windows.size(); start += kWindowsPerBatch) {
    const auto batch = windows.subspan(start, std::min(kWindowsPerBatch, windows.size() - start));
    ReplyQueue replies(connection);
    for (xcb_window_t window : batch)
      replies.Expect(xcb_query_tree(connection.get(), window).sequence);
    connection.Flush();
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (auto tree = replies.Next<xcb_query_tree_reply_t>()) all[start + i] = TopFirst(*tree);
    }
  }
  return all;
}

X11Name FetchName(X11Connection& connection, const X11NameAtoms& atoms, xcb_window_t window,
                  xcb_atom_t property, std::size_t name_bytes) {
  ReplyQueue replies(connection);
  SendNameRequest(connection, replies, window, property, name_bytes);
  connection.Flush();
  auto reply = replies.Next<xcb_get_property_reply_t>();
  X11Name name;
  TakeName(reply.get(), property, atoms, name);
  return name;
}

}  // namespace quorvane
