// A fresh Wine prefix for the end-to-end tests of the Windows build.
#ifndef QUORVANE_TESTS_SUPPORT_WINE_PREFIX_H_
#define QUORVANE_TESTS_SUPPORT_WINE_PREFIX_H_

#include <string>
#include <vector>

namespace quorvane::testing {

// The path of the wine launcher found in PATH, or "" when Wine is not installed.
std::string FindWine();

// The command line that runs program_and_arguments under Wine, started with a
// fixed address layout. Debian's Wine loads without a preloader, so the kernel
// places the loader's heap anywhere in the gigabyte above it, now and then over
// the page that Wine maps at the fixed address 0x7ffe0000 in every process; Wine
// then ends the process with status 1 before the program runs, saying only
// "failed to map the shared user data". Without address randomization the heap
// starts right after the loader, far below that page. Programs that Wine starts
// itself (explorer.exe, a program started by a tool) inherit the layout.
std::vector<std::string> WineCommand(std::vector<std::string> program_and_arguments);

// NAME=value entries that run a program in the prefix at path on display: quiet
// (Wine's error messages only, no add-on installers, no desktop menu entries on
// the host)
// and with a fixed locale, so the ANSI code page is 1252 whatever the host's is.
std::vector<std::string> WineEnvironment(const std::string& path, const std::string& display);

// Creates or updates the prefix that environment names (wineboot --init).
// Throws std::runtime_error, with what wineboot said, when booting fails.
void BootWinePrefix(const std::vector<std::string>& environment);

// Ends every Wine process of the prefix at path and waits for its server to go;
// removes the server directory Debian's Wine leaves behind. The prefix stays.
void StopWinePrefix(const std::string& path, const std::vector<std::string>& environment);

// A prefix in a new temporary directory, booted (wineboot) on the X display
// given, which must already accept connections: a prefix booted without a
// display has no window driver, and its programs cannot make windows.
class WinePrefix {
 public:
  // Throws std::runtime_error, with what wineboot said, when booting fails.
  explicit WinePrefix(const std::string& display);
  // Ends every Wine process of the prefix (wineserver -k) and removes it.
  ~WinePrefix();
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  const std::string& path() const { return path_; }

  // See WineEnvironment.
  const std::vector<std::string>& environment() const { return environment_; }

 private:

  std::string directory_;  // the temporary directory holding the prefix
  std::string path_;
  std::vector<std::string> environment_;
};

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_SUPPORT_WINE_PREFIX_H_
