#include "walk/x11/x11_window_facts.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

// The windows of a level go out in pieces of kWindowsPerPiece, read in the order
// sent; pieces are sent ahead of the reading as long as the requests not yet
// answered stay within kWindowsInFlight windows, so that on a link with latency a
// level of up to that many windows costs one wait, and a wider one a wait per that
// many. A window's first step costs 24 bytes of requests (tree, attributes, list
// of properties), its second 24 a property it carries, and the one window per
// screen its root names as the manager's check window 24 more: 3,072 windows can
// send more than Linux's socket buffers hold (about 200 KiB), so a server that
// stops reading can hold a send, and the sending is under the silence deadline
// (X11Connection::AnswerDue) like the waits for replies. Replies that arrive while
// an earlier one is awaited wait in libxcb: at most kWindowsInFlight windows' worth.

template <class Reply>
XcbReply<Reply> As(XcbReply<void> reply) {
  return XcbReply<Reply>(static_cast<Reply*>(reply.release()));
}

// The replies of one batch, read in the order sent. Replies left unread when an
// error cuts the batch short are dropped, so none piles up in the connection.
class ReplyQueue {
 public:
  explicit ReplyQueue(X11Connection& connection) : connection_(connection), batch_(connection) {}
  ~ReplyQueue() {
    for (unsigned int sequence : sequences_) connection_.Discard(sequence);
  }
  ReplyQueue(const ReplyQueue&) = delete;
  ReplyQueue& operator=(const ReplyQueue&) = delete;

  void Expect(unsigned int sequence) { sequences_.push_back(sequence); }

  template <class Reply>
  XcbReply<Reply> Next() {
    const unsigned int sequence = sequences_.front();
    sequences_.pop_front();
    return As<Reply>(connection_.WaitForReply(sequence));
  }

 private:
  X11Connection& connection_;
  const X11Connection::Batch batch_;
  std::deque<unsigned int> sequences_;  // sent, not yet read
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

// Takes the name from reply when it holds 8-bit text that is not empty, or may
// yet: compound text can open with more escape sequences than a read holds, and
// those decode to nothing.
bool TakeName(const xcb_get_property_reply_t* reply, xcb_atom_t property,
              const X11Atoms& atoms, X11Name& name) {
  if (reply == nullptr || reply->type == XCB_NONE || reply->format != 8) return false;
  const std::string_view bytes(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
  const X11TextEncoding encoding = reply->type == atoms.utf8_string ? X11TextEncoding::kUtf8
                                   : reply->type == atoms.compound_text
                                       ? X11TextEncoding::kCompoundText
                                       : X11TextEncoding::kLatin1;
  std::u16string text = DecodeX11Text(encoding, bytes);
  const bool cut = reply->bytes_after > 0 && bytes.find('\0') == std::string_view::npos;
  if (text.empty() && !cut) return false;
  name.cut = cut;
  if (name.cut) text.resize(std::min(text.size(), ExactPrefixUnits(encoding, bytes)));
  name.text = std::move(text);
  name.property = property;
  return true;
}

void TakeAttributes(const xcb_get_window_attributes_reply_t& attributes,
                    X11WindowFacts& facts) {
  facts.mapped = attributes.map_state != XCB_MAP_STATE_UNMAPPED;
  facts.input_only = attributes._class == XCB_WINDOW_CLASS_INPUT_ONLY;
  facts.visible = attributes.map_state == XCB_MAP_STATE_VIEWABLE && !facts.input_only;
}

// ICCCM's state of a window its program has withdrawn. Every other state is
// one the program shows: NormalState, IconicState, or one of the manager's own
// (ctwm marks the windows of the other workspaces with 4, InactiveState).
constexpr std::uint32_t kWithdrawnState = 0;

// Marks a window that carries WM_STATE as a client, visible by its state
// rather than by whether it is viewable.
void TakeClientState(const xcb_get_property_reply_t* reply, X11WindowFacts& facts) {
  if (reply == nullptr || reply->type == XCB_NONE) return;
  facts.client = true;
  facts.visible = false;
  if (reply->format != 32 || xcb_get_property_value_length(reply) < 4) return;
  const std::uint32_t state = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  facts.visible = state != kWithdrawnState && !facts.input_only;
}

// The replies to the name and state requests SendPropertyRequests sends for
// carried, taken in the order it sends them; take gives the next reply.
struct NameAndStateReplies {
  XcbReply<xcb_get_property_reply_t> net_wm_name;
  XcbReply<xcb_get_property_reply_t> wm_name;
  XcbReply<xcb_get_property_reply_t> wm_state;
};

template <class Take>
NameAndStateReplies TakeNameAndStateReplies(const X11PropertiesCarried& carried, Take take) {
  NameAndStateReplies replies;
  if (carried.net_wm_name) replies.net_wm_name = As<xcb_get_property_reply_t>(take());
  if (carried.wm_name) replies.wm_name = As<xcb_get_property_reply_t>(take());
  if (carried.wm_state) replies.wm_state = As<xcb_get_property_reply_t>(take());
  return replies;
}

// The name from _NET_WM_NAME or, failing that, WM_NAME.
void TakeNames(const NameAndStateReplies& replies, const X11Atoms& atoms, X11Name& name) {
  if (!TakeName(replies.net_wm_name.get(), atoms.net_wm_name, atoms, name)) {
    TakeName(replies.wm_name.get(), XCB_ATOM_WM_NAME, atoms, name);
  }
}

// What a first step asks for at once instead of the list of properties: all the
// second step could (less the attributes: whether the window is a client, and so
// needs them, is not known before its WM_STATE is read).
X11PropertiesCarried AskedAtOnce(const X11Atoms& atoms) {
  X11PropertiesCarried all;
  all.net_wm_name = atoms.net_wm_name != XCB_NONE;
  all.wm_name = true;
  all.wm_state = atoms.wm_state != XCB_NONE;
  return all;
}

// The window a _NET_SUPPORTING_WM_CHECK reply names, XCB_NONE for none.
xcb_window_t NamedWindow(const xcb_get_property_reply_t* reply) {
  if (reply == nullptr || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
      xcb_get_property_value_length(reply) < 4) {
    return XCB_NONE;
  }
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
}

// Asks window which window its _NET_SUPPORTING_WM_CHECK names.
unsigned int SendCheckRequest(X11Connection& connection, const X11Atoms& atoms,
                              xcb_window_t window) {
  return xcb_get_property(connection.get(), 0, window, atoms.net_supporting_wm_check,
                          XCB_ATOM_WINDOW, 0, 1)
      .sequence;
}

// send(window) for every window and read(index) for each, in the same order, in
// pieces of kWindowsPerPiece, keeping up to kWindowsInFlight windows sent ahead.
template <class Send, class Read>
void SendAndRead(X11Connection& connection, std::span<const xcb_window_t> windows, Send send,
                 Read read) {
  std::size_t sent = 0;
  for (std::size_t start = 0; start < windows.size(); start += kWindowsPerPiece) {
    const std::size_t end = std::min(start + kWindowsPerPiece, windows.size());
    if (sent < windows.size() && sent < start + kWindowsInFlight) {
      const std::size_t until = std::min(start + kWindowsInFlight, windows.size());
      const X11Connection::AnswerDue answer_due(connection);
      for (; sent < until; ++sent) send(windows[sent]);
      connection.Flush();
    }
    for (std::size_t i = start; i < end; ++i) read(i);
  }
}

}  // namespace

X11Atoms LookUpAtoms(X11Connection& connection) {
  X11Atoms atoms;
  std::vector<std::pair<std::string, xcb_atom_t*>> wanted = {
      {"_NET_WM_NAME", &atoms.net_wm_name},
      {"UTF8_STRING", &atoms.utf8_string},
      {"COMPOUND_TEXT", &atoms.compound_text},
      {"WM_STATE", &atoms.wm_state},
      {"_NET_SUPPORTING_WM_CHECK", &atoms.net_supporting_wm_check}};
  atoms.wm_screen_selections.resize(
      static_cast<std::size_t>(xcb_setup_roots_length(xcb_get_setup(connection.get()))));
  for (std::size_t n = 0; n < atoms.wm_screen_selections.size(); ++n) {
    wanted.emplace_back("WM_S" + std::to_string(n), &atoms.wm_screen_selections[n]);
  }
  ReplyQueue replies(connection);
  // only_if_exists: an atom the server does not know names no property and no
  // selection anyone owns, and creating it would leave a trace on the server.
  for (const auto& [name, atom] : wanted) {
    replies.Expect(xcb_intern_atom(connection.get(), 1, static_cast<std::uint16_t>(name.size()),
                                   name.data())
                       .sequence);
  }
  connection.Flush();
  for (const auto& [name, atom] : wanted) {
    auto reply = replies.Next<xcb_intern_atom_reply_t>();
    *atom = reply ? reply->atom : XCB_NONE;
  }
  return atoms;
}

bool X11Managers::Manages(xcb_window_t root) const {
  return std::find(managed_roots.begin(), managed_roots.end(), root) != managed_roots.end();
}

bool X11Managers::NamedAsCheck(xcb_window_t window) const {
  return std::find(named_checks.begin(), named_checks.end(), window) != named_checks.end();
}

X11Roots FetchRoots(X11Connection& connection, const X11Atoms& atoms,
                    std::span<const xcb_window_t> roots) {
  X11Roots all;
  all.children.resize(roots.size());
  ReplyQueue replies(connection);
  // A selection or property whose atom the server does not know has no owner or
  // value: only the requests that can find one are sent.
  const auto selection = [&](std::size_t n) {
    return n < atoms.wm_screen_selections.size() ? atoms.wm_screen_selections[n] : XCB_NONE;
  };
  for (std::size_t n = 0; n < roots.size(); ++n) {
    replies.Expect(xcb_query_tree(connection.get(), roots[n]).sequence);
    replies.Expect(xcb_get_window_attributes(connection.get(), roots[n]).sequence);
    if (selection(n) != XCB_NONE) {
      replies.Expect(xcb_get_selection_owner(connection.get(), selection(n)).sequence);
    }
    if (atoms.net_supporting_wm_check != XCB_NONE) {
      replies.Expect(SendCheckRequest(connection, atoms, roots[n]));
    }
  }
  connection.Flush();
  for (std::size_t n = 0; n < roots.size(); ++n) {
    if (auto tree = replies.Next<xcb_query_tree_reply_t>()) all.children[n] = TopFirst(*tree);
    auto attributes = replies.Next<xcb_get_window_attributes_reply_t>();
    bool managed = attributes && (attributes->all_event_masks &
                                  XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
    if (selection(n) != XCB_NONE) {
      auto owner = replies.Next<xcb_get_selection_owner_reply_t>();
      managed = managed || (owner && owner->owner != XCB_NONE);
    }
    if (managed) all.managers.managed_roots.push_back(roots[n]);
    if (atoms.net_supporting_wm_check != XCB_NONE) {
      auto check = replies.Next<xcb_get_property_reply_t>();
      if (const xcb_window_t named = NamedWindow(check.get()); named != XCB_NONE) {
        all.managers.named_checks.push_back(named);
      }
    }
  }
  return all;
}

std::size_t NameBytesFor(std::size_t units) { return units * 3 + 4; }

// The windows' requests are sent unchecked: libxcb keeps a record of its own (one
// allocation) for every checked request until it is answered, and there are
// several a window. An error then reaches the waits as no reply all the same
// (X11Connection::WaitForReply).
X11FactsRequests SendWindowFactsRequests(X11Connection& connection, const X11Atoms& atoms,
                                         const X11Managers& managers, xcb_window_t window,
                                         bool with_attributes, bool names_at_once) {
  X11FactsRequests requests;
  requests.attributes = with_attributes;
  requests.names = names_at_once;
  const auto expect = [&](unsigned int sequence) {
    requests.sequences.at(requests.count++) = sequence;
  };
  expect(xcb_query_tree_unchecked(connection.get(), window).sequence);
  if (with_attributes) {
    expect(xcb_get_window_attributes_unchecked(connection.get(), window).sequence);
  }
  if (names_at_once) {
    const X11FactsRequests names =
        SendPropertyRequests(connection, atoms, window, AskedAtOnce(atoms));
    for (std::size_t i = 0; i < names.count; ++i) expect(names.sequences[i]);
  } else {
    expect(xcb_list_properties_unchecked(connection.get(), window).sequence);
  }
  if (managers.NamedAsCheck(window)) expect(SendCheckRequest(connection, atoms, window));
  return requests;
}

X11WindowFacts ReadWindowFacts(X11Connection& connection, const X11Atoms& atoms,
                               const X11Managers& managers, xcb_window_t window,
                               const X11FactsRequests& requests,
                               X11PropertiesCarried& carried) {
  carried = {};
  // Every reply is taken, whatever came before, so that none is left behind.
  std::size_t next = 0;
  const auto take = [&] { return connection.WaitForReply(requests.sequences[next++]); };
  auto tree = As<xcb_query_tree_reply_t>(take());
  XcbReply<xcb_get_window_attributes_reply_t> attributes;
  if (requests.attributes) attributes = As<xcb_get_window_attributes_reply_t>(take());
  XcbReply<xcb_list_properties_reply_t> properties;
  const X11PropertiesCarried asked = AskedAtOnce(atoms);
  NameAndStateReplies names;
  if (requests.names) {
    names = TakeNameAndStateReplies(asked, take);
  } else {
    properties = As<xcb_list_properties_reply_t>(take());
  }
  XcbReply<xcb_get_property_reply_t> check;
  if (managers.NamedAsCheck(window)) check = As<xcb_get_property_reply_t>(take());
  X11WindowFacts facts;
  // An error on any request means the window was destroyed meanwhile: it keeps
  // empty facts rather than half of them.
  if (!tree || (requests.attributes && !attributes)) return facts;
  if (requests.names ? (asked.net_wm_name && !names.net_wm_name) || !names.wm_name ||
                           (asked.wm_state && !names.wm_state)
                     : !properties) {
    return facts;
  }
  facts.children = TopFirst(*tree);
  if (attributes) TakeAttributes(*attributes, facts);
  facts.manager_check = NamedWindow(check.get()) == window;
  const bool managed = managers.Manages(tree->root);
  if (requests.names) {
    const auto carries = [](const XcbReply<xcb_get_property_reply_t>& reply) {
      return reply && reply->type != XCB_NONE;
    };
    carried.named = carries(names.net_wm_name) || carries(names.wm_name);
    TakeNames(names, atoms, facts.name);
    if (managed && carries(names.wm_state)) {
      if (attributes) {
        TakeClientState(names.wm_state.get(), facts);
      } else {
        // A client read without its attributes: the second step reads them, and
        // its state again with them.
        carried.wm_state = carried.attributes = true;
      }
    }
    return facts;
  }
  const xcb_atom_t* listed = xcb_list_properties_atoms(properties.get());
  const int count = xcb_list_properties_atoms_length(properties.get());
  for (int i = 0; i < count; ++i) {
    // XCB_NONE is never listed, so an atom the server does not know matches none.
    if (listed[i] == XCB_ATOM_WM_NAME) carried.wm_name = true;
    if (listed[i] == atoms.net_wm_name && atoms.net_wm_name != XCB_NONE) {
      carried.net_wm_name = true;
    }
    if (listed[i] == atoms.wm_state && atoms.wm_state != XCB_NONE && managed) {
      carried.wm_state = true;
    }
  }
  carried.attributes = carried.wm_state && !requests.attributes;
  carried.named = carried.net_wm_name || carried.wm_name;
  return facts;
}

X11FactsRequests SendPropertyRequests(X11Connection& connection, const X11Atoms& atoms,
                                      xcb_window_t window, const X11PropertiesCarried& carried) {
  X11FactsRequests requests;
  const auto expect = [&](unsigned int sequence) {
    requests.sequences.at(requests.count++) = sequence;
  };
  const auto send_name = [&](xcb_atom_t property) {
    expect(xcb_get_property_unchecked(connection.get(), 0, window, property,
                                      XCB_GET_PROPERTY_TYPE_ANY, 0,
                                      PropertyLengthInWords(NameBytesFor(kNameUnitsFirstRead)))
               .sequence);
  };
  if (carried.attributes) {
    expect(xcb_get_window_attributes_unchecked(connection.get(), window).sequence);
  }
  // Both names, when both are there: a _NET_WM_NAME that holds no text leaves
  // the name to WM_NAME.
  if (carried.net_wm_name) send_name(atoms.net_wm_name);
  if (carried.wm_name) send_name(XCB_ATOM_WM_NAME);
  // Only the state, the property's first word, is read.
  if (carried.wm_state) {
    expect(xcb_get_property_unchecked(connection.get(), 0, window, atoms.wm_state,
                                      XCB_GET_PROPERTY_TYPE_ANY, 0, 1)
               .sequence);
  }
  return requests;
}

void ReadProperties(X11Connection& connection, const X11Atoms& atoms,
                    const X11PropertiesCarried& carried, const X11FactsRequests& requests,
                    X11WindowFacts& facts) {
  std::size_t next = 0;
  const auto take = [&] { return connection.WaitForReply(requests.sequences[next++]); };
  XcbReply<xcb_get_window_attributes_reply_t> attributes;
  if (carried.attributes) attributes = As<xcb_get_window_attributes_reply_t>(take());
  const NameAndStateReplies replies = TakeNameAndStateReplies(carried, take);
  // A window destroyed since the first step keeps what that step read.
  if (carried.attributes && !attributes) return;
  if (attributes) TakeAttributes(*attributes, facts);
  TakeClientState(replies.wm_state.get(), facts);
  TakeNames(replies, atoms, facts.name);
}

void DiscardWindowFacts(X11Connection& connection, const X11FactsRequests& requests) {
  for (std::size_t i = 0; i < requests.count; ++i) connection.Discard(requests.sequences[i]);
}

std::vector<X11WindowFacts> FetchWindowFacts(X11Connection& connection,
                                             const X11Atoms& atoms,
                                             const X11Managers& managers,
                                             std::span<const xcb_window_t> windows,
                                             bool with_attributes) {
  std::vector<X11WindowFacts> all(windows.size());
  std::vector<X11PropertiesCarried> carried(windows.size());
  // The windows that carry properties to read, and their indexes in windows.
  std::vector<xcb_window_t> with_properties;
  std::vector<std::size_t> indexes;
  const X11Connection::Batch batch(connection);
  // Sent, not yet read; what an error leaves unread is dropped.
  std::deque<X11FactsRequests> sent;
  struct DropUnread {
    ~DropUnread() {
      for (const X11FactsRequests& requests : sent) DiscardWindowFacts(connection, requests);
    }
    X11Connection& connection;
    std::deque<X11FactsRequests>& sent;
  } drop_unread{connection, sent};
  SendAndRead(
      connection, windows,
      [&](xcb_window_t window) {
        sent.push_back(
            SendWindowFactsRequests(connection, atoms, managers, window, with_attributes));
      },
      [&](std::size_t i) {
        const X11FactsRequests requests = sent.front();
        sent.pop_front();
        all[i] = ReadWindowFacts(connection, atoms, managers, windows[i], requests, carried[i]);
        if (carried[i].any()) {
          with_properties.push_back(windows[i]);
          indexes.push_back(i);
        }
      });
  if (with_properties.empty()) return all;
  // The properties are asked for once the lists are read: a round trip more.
  const X11Connection::Batch properties_batch(connection);
  std::size_t next_sent = 0;
  SendAndRead(
      connection, with_properties,
      [&](xcb_window_t window) {
        sent.push_back(
            SendPropertyRequests(connection, atoms, window, carried[indexes[next_sent++]]));
      },
      [&](std::size_t k) {
        const X11FactsRequests requests = sent.front();
        sent.pop_front();
        const std::size_t i = indexes[k];
        ReadProperties(connection, atoms, carried[i], requests, all[i]);
      });
  return all;
}

X11Name FetchName(X11Connection& connection, const X11Atoms& atoms, xcb_window_t window,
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
