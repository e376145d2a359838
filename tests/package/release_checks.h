// Checks that every form of the release shares: an installed quorvane lists a real
// desktop, and its manual page renders cleanly.
#ifndef QUORVANE_TESTS_PACKAGE_RELEASE_CHECKS_H_
#define QUORVANE_TESTS_PACKAGE_RELEASE_CHECKS_H_

#include <string>
#include <vector>

#include "support/subprocess.h"

namespace quorvane::testing {

// Runs program (a path, or a name looked up in PATH) on a fresh Xvfb holding a
// small window tree, and expects the whole listing on standard output and in
// Quorvane1.txt.
void ExpectListsSmallDesktop(const std::string& program);

// Runs man with arguments and groff's warnings on, its output plain text.
RunResult RunMan(const std::vector<std::string>& arguments);

// Expects the rendering to have succeeded without a warning and to show the
// version and every section the page promises.
void ExpectCleanManualPage(const RunResult& rendering);

// Expects the desktop entry at path to be the one KWin asks for before it
// shares its window list: Exec naming exec, the X-KDE-Wayland-Interfaces key,
// no menu entry, and desktop-file-validate without a word.
void ExpectKWinDesktopEntry(const std::string& path, const std::string& exec);

// Expects the GNOME Shell extension in directory to be whole and to answer
// only binary: its metadata names it, and its form is the one this machine's
// GNOME Shell (that of the release it is built for) loads.
void ExpectExtensionFor(const std::string& directory, const std::string& binary);

// Runs a command that must succeed, and returns its standard output.
std::string Output(const std::vector<std::string>& argv);

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_PACKAGE_RELEASE_CHECKS_H_
