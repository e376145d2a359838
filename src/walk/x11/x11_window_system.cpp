#include "walk/x11/x11_window_system.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "walk/window_system_error.h"
#include "walk/x11/x11_group_stream.h"

namespace quorvane {
namespace {

// Children of the root whose subtrees are handed to the walk together, from a
// stream that reads the groups after it meanwhile (X11GroupStream). Their facts
// may be a few thousand walks old when used.
constexpr std::size_t kTopLevelsPerGroup = 256;

// name, or when it is cut short of wanted code units a longer read of its
// property, kept in longer. One more read is enough for UTF-8; compound text may
// hold any number of bytes per unit (escape sequences decode to nothing), so the
// read doubles until it brings enough or the property ends.
const X11Name& ReadOn(X11Connection& connection, const X11Atoms& atoms,
                      xcb_window_t window, const X11Name& name, std::size_t wanted,
                      X11Name& longer) {
  const X11Name* read = &name;
  // name was read with the first read's bytes: a read that asks for no more
  // than those brings nothing new.
  const std::size_t first_read = NameBytesFor(kNameUnitsFirstRead);
  for (std::size_t bytes = std::max(NameBytesFor(wanted), 2 * first_read);
       read->cut && wanted > read->text.size(); bytes *= 2) {
    longer = FetchName(connection, atoms, window, name.property, bytes);
    read = &longer;
  }
  return *read;
}

}  // namespace

class X11WindowSystem::SnapshotReading {
 public:
  explicit SnapshotReading(X11WindowSystem& windows) : windows_(windows) {}
  ~SnapshotReading() {
    if (read_ && windows_.snapshot_ == read_) windows_.snapshot_.reset();
  }
  SnapshotReading(const SnapshotReading&) = delete;
  SnapshotReading& operator=(const SnapshotReading&) = delete;

  void Read(std::span<const xcb_window_t> group) {
    Take(X11Snapshot::Read(windows_.connection_, windows_.atoms_, windows_.Managers(), group,
                           windows_.descendants_visibility_));
  }
  void Take(X11Snapshot snapshot) {
    read_ = std::make_shared<const X11Snapshot>(std::move(snapshot));
    windows_.snapshot_ = read_;
  }

 private:
  X11WindowSystem& windows_;
  std::shared_ptr<const X11Snapshot> read_;
};

X11WindowSystem::X11WindowSystem(std::string display)
    : connection_(std::move(display)), atoms_(LookUpAtoms(connection_)) {}

template <class Use>
auto X11WindowSystem::WithFacts(xcb_window_t window, Use use) {
  if (snapshot_) {
    if (const X11WindowFacts* held = snapshot_->Find(window)) return use(*held);
  }
  return use(FetchWindowFacts(connection_, atoms_, Managers(), std::span(&window, 1)).front());
}

std::vector<xcb_window_t> X11WindowSystem::Roots() const {
  std::vector<xcb_window_t> roots;
  for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())); screen.rem;
       xcb_screen_next(&screen)) {
    roots.push_back(screen.data->root);
  }
  return roots;
}

const X11Managers& X11WindowSystem::Managers() {
  if (!managers_) managers_ = FetchRoots(connection_, atoms_, Roots()).managers;
  return *managers_;
}

void X11WindowSystem::EnumWindows(WindowEnumProc proc, std::intptr_t value) {
  connection_.ThrowIfFailed();
  X11Roots roots = FetchRoots(connection_, atoms_, Roots());
  managers_ = std::move(roots.managers);
  std::vector<xcb_window_t> root_children;
  for (auto& children : roots.children) {
    root_children.insert(root_children.end(), children.begin(), children.end());
  }
  X11GroupStream stream(connection_, atoms_, *managers_, root_children, kTopLevelsPerGroup,
                        descendants_visibility_);
  SnapshotReading reading(*this);
  bool go_on = true;
  for (std::size_t i = 0; go_on && i < root_children.size(); ++i) {
    // Held here too: a nested enumeration may replace the snapshot meanwhile.
    std::shared_ptr<const X11Snapshot> snapshot = snapshot_;
    const std::vector<xcb_window_t>* top_levels =
        snapshot ? snapshot->TopLevelsFor(root_children[i]) : nullptr;
    if (top_levels == nullptr) {
      if (stream.next_group_start() == i) {
        reading.Take(stream.Next());
      } else {
        // A nested enumeration took the group's snapshot away: the rest of the
        // group is read again on its own.
        const std::size_t end = std::min(stream.next_group_start(), root_children.size());
        reading.Take(X11Snapshot::Read(connection_, atoms_, Managers(),
                                       std::span(root_children).subspan(i, end - i),
                                       descendants_visibility_));
      }
      snapshot = snapshot_;
      top_levels = snapshot->TopLevelsFor(root_children[i]);
    }
    for (std::size_t k = 0; go_on && k < top_levels->size(); ++k) {
      go_on = proc((*top_levels)[k], value) != 0;
    }
  }
  // A failure inside a descendant walk is discarded by the walk; the run must
  // still not end as if the desktop had been listed in full.
  connection_.ThrowIfFailed();
}

void X11WindowSystem::EnumChildWindows(WindowHandle parent, WindowEnumProc proc,
                                       std::intptr_t value) {
  connection_.ThrowIfFailed();
  SnapshotReading reading(*this);
  if (!snapshot_ || !snapshot_->Find(parent)) reading.Read(std::span(&parent, 1));
  const std::shared_ptr<const X11Snapshot> snapshot = snapshot_;
  // An explicit stack rather than recursion: a deep tree must not exhaust the
  // call stack, which the walk's own nesting already uses.
  struct Frame {
    const std::vector<xcb_window_t>* children;
    std::size_t next = 0;
  };
  std::vector<Frame> stack{{&snapshot->Find(parent)->children}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children->size()) {
      stack.pop_back();
      continue;
    }
    const xcb_window_t child = (*frame.children)[frame.next++];
    if (proc(child, value) == 0) return;
    stack.push_back({&snapshot->Find(child)->children});
  }
}

int X11WindowSystem::GetWindowTextW(WindowHandle window, char16_t* buffer, int capacity) {
  connection_.ThrowIfFailed();
  if (buffer == nullptr || capacity <= 0) return 0;
  const std::size_t wanted = static_cast<std::size_t>(capacity) - 1;
  return WithFacts(window, [&](const X11WindowFacts& facts) {
    X11Name longer;
    const X11Name* name = &ReadOn(connection_, atoms_, window, facts.name, wanted, longer);
    // A _NET_WM_NAME that turns out to hold no text leaves the name to WM_NAME,
    // however long it was.
    X11Name fallback;
    if (name->text.empty() && facts.name.property == atoms_.net_wm_name &&
        atoms_.net_wm_name != XCB_NONE) {
      fallback = FetchName(connection_, atoms_, window, XCB_ATOM_WM_NAME,
                           NameBytesFor(kNameUnitsFirstRead));
      name = &ReadOn(connection_, atoms_, window, fallback, wanted, longer);
    }
    const std::size_t count = std::min(wanted, name->text.size());
    std::copy_n(name->text.data(), count, buffer);
    buffer[count] = u'\0';
    return static_cast<int>(count);
  });
}

bool X11WindowSystem::IsWindowVisible(WindowHandle window) {
  connection_.ThrowIfFailed();
  return WithFacts(window, [](const X11WindowFacts& facts) { return facts.visible; });
}

bool X11WindowSystem::HasChildWindow(WindowHandle window) {
  connection_.ThrowIfFailed();
  return WithFacts(window, [](const X11WindowFacts& facts) { return !facts.children.empty(); });
}

}  // namespace quorvane
