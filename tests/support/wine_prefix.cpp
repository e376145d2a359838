#include "support/wine_prefix.h"

#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "support/subprocess.h"

namespace quorvane::testing {

std::string FindWine() {
  const char* path = std::getenv("PATH");
  std::istringstream directories(path ? path : "");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    if (directory.empty()) continue;
    std::string candidate = directory + "/wine";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::vector<std::string> WineCommand(std::vector<std::string> program_and_arguments) {
  std::vector<std::string> command = {"setarch", "--addr-no-randomize", "wine"};
  command.insert(command.end(), std::make_move_iterator(program_and_arguments.begin()),
                 std::make_move_iterator(program_and_arguments.end()));
  return command;
}

std::vector<std::string> WineEnvironment(const std::string& path, const std::string& display) {
  return {
      "WINEPREFIX=" + path,
      "DISPLAY=" + display,
      // Wine's own error messages only: a program that Wine ends by itself
      // (a lost X connection, a failed start-up) then says why on standard
      // error, where a test that sees the run fail shows it. "-all" first also
      // keeps Debian's launcher from printing its multiarch hint on every run.
      "WINEDEBUG=-all,err+all",
      // No Mono or Gecko installer dialogs waiting for a click on the private
      // display, and no menu entries written into the host's home directory.
      "WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d",
      "LC_ALL=C.UTF-8",
  };
}

void BootWinePrefix(const std::vector<std::string>& environment) {
  RunOptions boot;
  boot.argv = WineCommand({"wineboot", "--init"});
  boot.env = environment;
  boot.timeout_seconds = 300;
  RunResult result = RunProcess(boot);
  if (!result.exited || result.exit_code != 0) {
    throw std::runtime_error("wineboot failed (exit " + std::to_string(result.exit_code) +
                             (result.timed_out ? ", timed out" : "") + "): " + result.err);
  }
}

void StopWinePrefix(const std::string& path, const std::vector<std::string>& environment) {
  RunOptions kill;
  kill.argv = {"wineserver", "-k"};
  kill.env = environment;
  kill.timeout_seconds = 30;
  RunProcess(kill);
  // -w returns once the server is gone, so nothing writes into the prefix while
  // it is being removed.
  RunOptions wait = kill;
  wait.argv = {"wineserver", "-w"};
  RunProcess(wait);
  // Debian's Wine gives each prefix's server a directory /tmp/wine-XXXXXX, named
  // in the prefix's file "wineserver", and leaves it behind when the server ends.
  std::string server_directory = ReadFileBytes(path + "/wineserver");
  if (server_directory.rfind("wine-", 0) == 0 && server_directory.find('/') == std::string::npos)
    RemoveTree("/tmp/" + server_directory);
}

WinePrefix::WinePrefix(const std::string& display)
    : directory_(MakeTempDir()),
      path_(directory_ + "/prefix"),
      environment_(WineEnvironment(path_, display)) {
  try {
    BootWinePrefix(environment_);
  } catch (...) {
    StopWinePrefix(path_, environment_);
    RemoveTree(directory_);
    throw;
  }
}

WinePrefix::~WinePrefix() {
  StopWinePrefix(path_, environment_);
  RemoveTree(directory_);
}

}  // namespace quorvane::testing
