// A toplevel's title as a compositor passes it on. The protocols say UTF-8,
// but a compositor hands on an Xwayland program's title as the program set it,
// and a STRING title (WM_NAME of an older X program) is Latin-1.
#ifndef QUORVANE_WALK_WAYLAND_TOPLEVEL_TITLE_H_
#define QUORVANE_WALK_WAYLAND_TOPLEVEL_TITLE_H_

#include <string>
#include <string_view>

namespace quorvane {

// title as UTF-8: unchanged when it is valid UTF-8, or valid but for an
// incomplete sequence at its very end after a whole multi-byte one (a title cut
// short, whose tail the decoder makes U+FFFD); otherwise read as Latin-1, every
// byte one character.
std::string ToplevelTitleAsUtf8(std::string_view title);

}  // namespace quorvane

#endif  // QUORVANE_WALK_WAYLAND_TOPLEVEL_TITLE_H_
