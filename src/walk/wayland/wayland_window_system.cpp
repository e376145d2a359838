#include "walk/wayland/wayland_window_system.h"

#include <algorithm>

#include "report/utf8.h"
#include "walk/wayland/kwin_shortfall.h"
#include "walk/wayland/toplevel_handles.h"
#include "walk/wayland/wayland_connection.h"

namespace quorvane {

WaylandWindowSystem::WaylandWindowSystem(const ToplevelSnapshot& snapshot)
    : order_(ToplevelHandles(snapshot.toplevels)) {
  texts_.reserve(order_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) {
    std::u16string& text = texts_[order_[i]];
    if (snapshot.toplevels[i].title) AppendUtf16FromUtf8(*snapshot.toplevels[i].title, text);
  }
}

WaylandAnswer WaylandWindowSystem::Open() {
  WaylandConnection connection;
  const ToplevelSnapshot snapshot = ReadToplevelSnapshot(connection);
  WaylandAnswer answer;
  answer.compositor = connection.name();
  answer.family = snapshot.family;
  if (snapshot.protocol == ToplevelProtocol::kNone) {
    answer.shortfall = snapshot.family == CompositorFamily::kKWin
                           ? KWinShortfall(connection.name(), snapshot.plasma_windows_version,
                                           OwnExecutablePath())
                           : connection.name() + " shares no window list";
  } else {
    answer.windows = std::make_unique<WaylandWindowSystem>(snapshot);
  }
  return answer;
}

void WaylandWindowSystem::EnumWindows(WindowEnumProc proc, std::intptr_t value) {
  // The snapshot is read and the connection gone: nothing here can fail, and
  // an exception from proc passes straight through.
  for (const WindowHandle window : order_) {
    if (proc(window, value) == 0) return;
  }
}

int WaylandWindowSystem::GetWindowTextW(WindowHandle window, char16_t* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  const auto text = texts_.find(window);
  const std::size_t count =
      text == texts_.end()
          ? 0
          : std::min(text->second.size(), static_cast<std::size_t>(capacity) - 1);
  if (count > 0) std::copy_n(text->second.data(), count, buffer);
  buffer[count] = u'\0';
  return static_cast<int>(count);
}

}  // namespace quorvane
