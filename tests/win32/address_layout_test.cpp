// Wine programs of the suite start with a fixed address layout. With the layout
// randomized, now and then a start ends with status 1 and no output before the
// program runs: the kernel put Wine's heap over the page Wine maps at 0x7ffe0000.
#include <gtest/gtest.h>
#include <sys/personality.h>

#include <string>
#include <vector>

#include "support/subprocess.h"
#include "win32/wine_desktop.h"

namespace quorvane::testing {
namespace {

class WineAddressLayoutTest : public WineTest {};

// The personality flags of process pid; -1 when they cannot be read.
long Personality(int pid) {
  const std::string text = ReadFileBytes("/proc/" + std::to_string(pid) + "/personality");
  return text.empty() ? -1 : std::stol(text, nullptr, 16);
}

// The processes of the suite's prefix whose command line names program.
std::vector<int> PrefixProcesses(const std::string& program) {
  std::string prefix_entry;
  for (const std::string& entry : WineDesktop::Get()->environment()) {
    if (entry.rfind("WINEPREFIX=", 0) == 0) prefix_entry = entry;
  }
  std::vector<int> found;
  for (const std::string& name : ListDirectory("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string directory = "/proc/" + name;
    const std::string command_line = ReadFileBytes(directory + "/cmdline");
    const std::string environment = '\0' + ReadFileBytes(directory + "/environ");
    if (command_line.find(program) != std::string::npos &&
        environment.find('\0' + prefix_entry + '\0') != std::string::npos)
      found.push_back(std::stoi(name));
  }
  return found;
}

TEST_F(WineAddressLayoutTest, ProgramsAndTheProcessesWineStartsRunWithoutRandomization) {
  TestTree tree("window \"Layout\"\n");
  const long tool = Personality(tree.pid());
  ASSERT_NE(tool, -1);
  EXPECT_NE(tool & ADDR_NO_RANDOMIZE, 0) << "win32_tree.exe runs with a randomized layout";
  // The desktop's process, started by Wine itself when the prefix booted.
  const std::vector<int> desktops = PrefixProcesses("explorer.exe");
  ASSERT_FALSE(desktops.empty());
  for (int pid : desktops)
    EXPECT_NE(Personality(pid) & ADDR_NO_RANDOMIZE, 0) << "explorer.exe (" << pid << ")";
}

}  // namespace
}  // namespace quorvane::testing
