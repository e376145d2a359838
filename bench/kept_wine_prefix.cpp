#include "kept_wine_prefix.h"

#include <stdexcept>

#include "support/subprocess.h"

namespace quorvane::bench {

KeptWinePrefix::KeptWinePrefix(const std::string& path, const std::string& display)
    : path_(path) {
  environment_ = {
      "WINEPREFIX=" + path_,
      "DISPLAY=" + display,
      "WINEDEBUG=-all",
      // No add-on installer dialogs and no menu entries on the host.
      "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d",
      "LC_ALL=C.UTF-8",
  };
  testing::RunOptions boot;
  boot.argv = {"wine", "wineboot", "--init"};
  boot.env = environment_;
  boot.timeout_seconds = 300;
  const testing::RunResult result = testing::RunProcess(boot);
  if (!result.exited || result.exit_code != 0) {
    ShutDown();
    throw std::runtime_error("wineboot failed (exit " + std::to_string(result.exit_code) +
                             (result.timed_out ? ", timed out" : "") + "): " + result.err);
  }
  // The server stays up between the runs being timed, as it does on a desktop
  // where Wine programs are running; otherwise some runs would pay its start.
  testing::RunOptions persist;
  persist.argv = {"wineserver", "-p"};
  persist.env = environment_;
  persist.timeout_seconds = 30;
  testing::RunProcess(persist);
}

KeptWinePrefix::~KeptWinePrefix() { ShutDown(); }

void KeptWinePrefix::ShutDown() {
  testing::RunOptions kill;
  kill.argv = {"wineserver", "-k"};
  kill.env = environment_;
  kill.timeout_seconds = 30;
  testing::RunProcess(kill);
  testing::RunOptions wait = kill;
  wait.argv = {"wineserver", "-w"};
  testing::RunProcess(wait);
  // Debian's Wine leaves the server's directory /tmp/wine-XXXXXX, named in the
  // prefix's file "wineserver", behind when the server ends.
  const std::string server_directory = testing::ReadFileBytes(path_ + "/wineserver");
  if (server_directory.rfind("wine-", 0) == 0 && server_directory.find('/') == std::string::npos) {
    testing::RemoveTree("/tmp/" + server_directory);
  }
}

}  // namespace quorvane::bench
