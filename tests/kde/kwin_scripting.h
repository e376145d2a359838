// KWin's own view of its windows, as an independent check of quorvane's: a
// script that KWin runs through its D-Bus scripting interface (KWin 5.27 and 6), its
// answer sent back over the session bus to a name this process owns.
#ifndef QUORVANE_TESTS_KDE_KWIN_SCRIPTING_H_
#define QUORVANE_TESTS_KDE_KWIN_SCRIPTING_H_

#include <string>
#include <vector>

namespace quorvane::testing {

// One window as KWin's scripting sees it.
struct KWinWindow {
  std::string uuid;     // internalId, as "{...}"
  std::string caption;  // the title KWin shows
  bool minimized = false;
  bool operator==(const KWinWindow&) const = default;
};

// Runs script (KWin JavaScript) in the KWin on the session bus at bus_address.
// The script calls answer(text) once; that text is returned. Throws when KWin
// refuses the script or no answer comes within timeout_seconds.
std::string RunKWinScript(const std::string& bus_address, const std::string& script,
                          double timeout_seconds = 30);

// KWin's stacking order, top first: every window it manages, with its
// uuid, caption and minimized state.
std::vector<KWinWindow> KWinStackingOrder(const std::string& bus_address);

// Minimizes every window whose caption is caption; returns how many it did.
int MinimizeKWinWindow(const std::string& bus_address, const std::string& caption);

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_KDE_KWIN_SCRIPTING_H_
