// scripts/run without a display: it lists its sample desktop on a private Xvfb
// and must leave nothing behind, whatever quorvane's status, however the ends of
// its helpers fall.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/crlf_lines.h"
#include "support/subprocess.h"

namespace quorvane::testing {
namespace {

// The sample desktop (scripts/sample-desktop.txt) listed with "visible"; the
// tree tool is the private server's first client, so its handles are fixed.
const std::vector<std::string> kSampleListing = {
    "*Text Editor \xE2\x80\x94 notes.txt:00200000",
    " Toolbar", "\t Open", "\t Save", " Open", " Save", " Document", "\t Ruler", " Ruler",
    "*Calculator:00200006", " Display"};
constexpr char kNotice[] = "No X display reachable: listing a sample desktop on a private Xvfb.\n";

// The processes whose environment holds entry ("NAME=value"): a run's children
// inherit its TMPDIR, so these are what a run left behind.
std::vector<pid_t> ProcessesWithEnvironment(const std::string& entry) {
  std::vector<pid_t> found;
  for (const std::string& name : ListDirectory("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string environment = ReadFileBytes("/proc/" + name + "/environ");
    std::string_view rest = environment;
    while (!rest.empty()) {
      const std::string_view variable = rest.substr(0, rest.find('\0'));
      if (variable == entry) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
      rest.remove_prefix(std::min(rest.size(), variable.size() + 1));
    }
  }
  return found;
}

struct RunCase {
  const char* name;
  bool standard_output_full;  // quorvane then fails with status 1
};

const RunCase kCases[] = {
    {"listing to a pipe", false},
    {"standard output on /dev/full", true},
};

// One run of the script in a directory of its own, with a TMPDIR of its own.
struct ScriptRun {
  const RunCase* row;
  std::string directory;
  std::string tmpdir;
  std::unique_ptr<ChildProcess> process;
};

ScriptRun StartScript(const RunCase& row, int full_fd) {
  ScriptRun run{&row, MakeTempDir(), "", nullptr};
  run.tmpdir = run.directory + "/tmp";
  mkdir(run.tmpdir.c_str(), 0700);
  RunOptions options;
  options.argv = {"bash", RUN_SCRIPT, "visible"};
  options.env = {"DISPLAY=", "WAYLAND_DISPLAY=", "WAYLAND_SOCKET=", "TMPDIR=" + run.tmpdir,
                 std::string("QUORVANE_RUN_BINARY=") + QUORVANE_BINARY,
                 std::string("QUORVANE_RUN_TREE_TOOL=") + X11_TREE_BINARY};
  options.cwd = run.directory;
  if (row.standard_output_full) options.stdout_fd = full_fd;
  run.process = std::make_unique<ChildProcess>(options);
  return run;
}

void ExpectRunEndedClean(ScriptRun& run, int index) {
  SCOPED_TRACE(::testing::Message() << "run " << index << ", " << run.row->name);
  const RunResult result = run.process->Wait(120);
  ASSERT_TRUE(result.exited) << "signal " << result.signal << (result.timed_out ? ", timed out" : "");
  if (run.row->standard_output_full) {
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("quorvane: I/O error: standard output"), std::string::npos)
        << result.err;
  } else {
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, CrLfLines(kSampleListing));
    EXPECT_EQ(result.err, kNotice);
  }
  EXPECT_EQ(ListDirectory(run.tmpdir), std::vector<std::string>{}) << "temporary files left";
  for (pid_t pid : ProcessesWithEnvironment("TMPDIR=" + run.tmpdir)) {
    std::string command = ReadFileBytes("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    ADD_FAILURE() << "process " << pid << " left running: " << command;
    kill(pid, SIGKILL);
  }
  RemoveTree(run.directory);
}

TEST(RunScriptTest, EveryRunEndsWithQuorvanesStatusAndLeavesNothingBehind) {
  const int full_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full_fd, 0);
  // Several runs at once load the machine, so that the tree tool, which ends
  // when the script closes its input, often ends before the clean-up reaches it.
  constexpr int kRuns = 40;
  constexpr int kAtOnce = 4;
  for (int first = 0; first < kRuns; first += kAtOnce) {
    std::vector<ScriptRun> runs;
    for (int i = first; i < first + kAtOnce; ++i) {
      runs.push_back(StartScript(kCases[i % std::size(kCases)], full_fd));
    }
    for (int i = 0; i < kAtOnce; ++i) ExpectRunEndedClean(runs[i], first + i);
  }
  close(full_fd);
}

TEST(RunScriptTest, ATreeToolThatFailsEndsTheRunWithItsReason) {
  const std::string directory = MakeTempDir();
  const std::string tmpdir = directory + "/tmp";
  mkdir(tmpdir.c_str(), 0700);
  const std::string talking_tool = directory + "/talking-tool";
  {
    RunOptions write;
    write.argv = {"sh", "-c",
                  "printf '#!/bin/sh\\necho \"cannot open display\" >&2\\nexit 3\\n' >\"$1\" && "
                  "chmod +x \"$1\"",
                  "sh", talking_tool};
    ASSERT_EQ(RunProcess(write).exit_code, 0);
  }
  struct ToolCase {
    const char* name;
    std::string tool;
    std::string reason;
  };
  const ToolCase cases[] = {
      {"a tool that fails without a word", "/bin/false", "/bin/false: it ended with status 1\n"},
      {"a tool that says why", talking_tool,
       talking_tool + ": it ended with status 3: cannot open display\n"},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.argv = {"bash", RUN_SCRIPT};
    options.env = {"DISPLAY=", "WAYLAND_DISPLAY=", "WAYLAND_SOCKET=", "TMPDIR=" + tmpdir,
                   std::string("QUORVANE_RUN_BINARY=") + QUORVANE_BINARY,
                   "QUORVANE_RUN_TREE_TOOL=" + c.tool};
    options.cwd = directory;
    const RunResult result = RunProcess(options);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              std::string(kNotice) + "run: the sample desktop could not be made: " + c.reason);
    EXPECT_EQ(ListDirectory(tmpdir), std::vector<std::string>{}) << "temporary files left";
    EXPECT_EQ(ProcessesWithEnvironment("TMPDIR=" + tmpdir), std::vector<pid_t>{})
        << "processes left running";
  }
  RemoveTree(directory);
}

}  // namespace
}  // namespace quorvane::testing
