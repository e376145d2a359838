// Real programs on a real wlroots compositor (sway, labwc) for the end-to-end
// tests: which programs a release has, starting them, and waiting until
// quorvane lists their windows.
#ifndef QUORVANE_TESTS_WAYLAND_DESKTOP_PROGRAMS_H_
#define QUORVANE_TESTS_WAYLAND_DESKTOP_PROGRAMS_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "wayland/wayland_desktop.h"

namespace quorvane::testing {

// A program that opens one window titled title; x11 when it is an X client,
// which reaches the compositor through Xwayland.
struct RealProgram {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::string title;
  bool x11 = false;
};

// The programs of a desktop: Debian 12's (GTK 3 zenity, Qt 5's qmlscene,
// xterm) or, with today's, Debian 13's (foot, GTK 4 zenity, Qt 6's qml6,
// xterm). directory receives the QML file.
std::vector<RealProgram> RealPrograms(bool today, const std::string& directory);

// Programs started on a compositor, with its environment and a home in its
// runtime directory; killed when the object goes. Their output goes to a log
// there.
class ProgramsOn {
 public:
  explicit ProgramsOn(const Compositor& compositor) : compositor_(compositor) {}
  void Start(const RealProgram& program);
  // The programs' log, for failure messages.
  std::string Log() const;

 private:
  const Compositor& compositor_;
  std::vector<std::unique_ptr<ChildProcess>> processes_;
};

// The lines of a listing, without their CR LF, split into title and handle.
struct ListedLine {
  std::string title;
  std::string handle;
};
std::vector<ListedLine> ListedLines(const std::string& listing);

// Runs quorvane twice on the compositor and its Xwayland and checks what every
// such listing must be: a clean run (status 0, nothing on standard error, the
// report file the same lines), handles of 8 hexadecimal digits, no two alike,
// the same in both runs. Returns the titles, in the order listed, and the
// handles of the first run.
struct ListedTwice {
  std::vector<std::string> titles;
  std::vector<std::string> handles;
};
ListedTwice ListTwice(const Compositor& compositor);

// Runs quorvane on the compositor's Xwayland alone (WAYLAND_DISPLAY empty), as
// the compositor's clients run, in its runtime directory.
RunResult RunX11View(const Compositor& compositor);

// Runs quorvane on the compositor (and its Xwayland) until its listing has
// count lines, or holds a line for title; fails the test after a generous
// wait, with the last run and the programs' log.
void WaitForLines(const Compositor& compositor, std::size_t count, const ProgramsOn& programs);
void WaitForTitle(const Compositor& compositor, const std::string& title,
                  const ProgramsOn& programs);

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_WAYLAND_DESKTOP_PROGRAMS_H_
