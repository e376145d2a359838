// The current directory, standard output and standard error on a file system
// that answers some calls with EINTR, as an interruptible network file system
// does: whatever interrupts a call, it is made again. The report file holds every
// line standard output holds, an earlier report is never taken for free, and a
// message on standard error is whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "faults/fault_desktop.h"
#include "report/file_descriptor.h"

namespace quorvane::testing {
namespace {

// tests/tools/interrupting_fuse.cpp mounted on a fresh directory for the object's
// lifetime.
class InterruptingFileSystem {
 public:
  InterruptingFileSystem() : path_(MakeTempDir()) {
    RunOptions options;
    options.argv = {INTERRUPTING_FUSE_BINARY, path_};
    tool_ = std::make_unique<ChildProcess>(options);
    if (tool_->ReadLine(60) != "ready") {
      throw std::runtime_error(Cat({"interrupting_fuse did not mount: ", tool_->Wait(5).err}));
    }
  }
  ~InterruptingFileSystem() {
    tool_->CloseStdin();
    tool_->Wait(30);
    RemoveTree(path_);
  }
  InterruptingFileSystem(const InterruptingFileSystem&) = delete;
  InterruptingFileSystem& operator=(const InterruptingFileSystem&) = delete;

  const std::string& path() const { return path_; }

  // From now on, the first and every third call of each kind answers EINTR.
  void Interrupt() {
    tool_->WriteStdin("interrupt\n");
    if (tool_->ReadLine(30) != "interrupting") throw std::runtime_error("interrupting_fuse: no interrupting");
  }

  // Every call is answered again; how many of each kind were interrupted.
  std::map<std::string, int> Answer() {
    tool_->WriteStdin("answer\n");
    std::istringstream line(tool_->ReadLine(30).value_or(""));
    std::string word;
    line >> word;
    if (word != "answered") throw std::runtime_error("interrupting_fuse: no answer");
    std::map<std::string, int> counts;
    while (line >> word) counts[word.substr(0, word.find('='))] = std::stoi(word.substr(word.find('=') + 1));
    return counts;
  }

 private:
  std::string path_;
  std::unique_ptr<ChildProcess> tool_;
};

class FaultInterruptedCallTest : public FaultTest {};

constexpr char kConsole[] = "console.out";

// Runs quorvane with its current directory on fs while fs interrupts, standard
// output and standard error both going to kConsole there (opened before).
// Returns the run and what fs interrupted.
struct InterruptedRun {
  RunResult process;
  std::map<std::string, int> interrupted;
};

InterruptedRun RunInterrupted(InterruptingFileSystem& fs, const std::string& display) {
  const std::string console_path = Cat({fs.path(), "/", kConsole});
  FileDescriptor console(::open(console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (console.get() < 0) throw std::runtime_error(Cat({"cannot open ", console_path}));
  RunOptions options = QuorvaneOptions(display, fs.path());
  options.argv = {"/bin/sh", "-c", "exec \"$0\" 2>&1", QuorvaneBinary()};
  options.stdout_fd = console.get();
  fs.Interrupt();
  InterruptedRun run;
  run.process = RunProcess(options);
  run.interrupted = fs.Answer();
  return run;
}

// What stands in the directory before the run, and the name its report takes.
struct DirectoryRow {
  const char* name;
  std::string earlier_report;  // the bytes of an earlier run's Quorvane1.txt; none when empty
  const char* report;
};

const DirectoryRow kDirectoryRows[] = {
    {"an empty directory", "", "Quorvane1.txt"},
    // A stat of Quorvane1.txt meets EINTR first: taken for free, it would get this
    // run's lines after the earlier ones.
    {"an earlier report in the directory", "*earlier:00000001\r\nline\r\n", "Quorvane2.txt"},
};

TEST_F(FaultInterruptedCallTest, TheReportFileHoldsEveryLineStandardOutputHolds) {
  const FlatDesktop desktop = UniformDesktop(40, 3, 20, 30);
  WindowTree tree(display(), desktop.Description());
  const std::vector<ListedLine> listing = desktop.Listing(tree);

  for (const DirectoryRow& row : kDirectoryRows) {
    SCOPED_TRACE(row.name);
    InterruptingFileSystem fs;
    std::vector<std::string> expected_files = {row.report, kConsole};
    if (!row.earlier_report.empty()) {
      std::ofstream(Cat({fs.path(), "/Quorvane1.txt"}), std::ios::binary) << row.earlier_report;
      expected_files = {"Quorvane1.txt", "Quorvane2.txt", kConsole};
    }

    const InterruptedRun run = RunInterrupted(fs, display());

    EXPECT_TRUE(run.process.exited);
    EXPECT_EQ(run.process.exit_code, 0);
    EXPECT_TRUE(ReadFileBytes(Cat({fs.path(), "/", kConsole})) == ConsoleText(listing))
        << "standard output does not hold the listing";
    EXPECT_TRUE(ReadFileBytes(Cat({fs.path(), "/", row.report})) == FileText(listing))
        << "the report file does not hold every line";
    if (!row.earlier_report.empty()) {
      EXPECT_EQ(ReadFileBytes(Cat({fs.path(), "/Quorvane1.txt"})), row.earlier_report);
      EXPECT_GT(run.interrupted.at("getattr"), 0);
    }
    EXPECT_EQ(ListDirectory(fs.path()), expected_files);
    // The calls that make the report file were interrupted, and so were the
    // writes of both channels.
    EXPECT_GT(run.interrupted.at("create") + run.interrupted.at("open"), 0);
    EXPECT_GT(run.interrupted.at("write"), 2);
  }
}

// A display with no server: the run's one write on the file system is its
// message on standard error, and it is interrupted.
TEST_F(FaultInterruptedCallTest, AMessageOnStandardErrorIsWhole) {
  int number = 900;
  struct stat status;
  while (::stat(Cat({"/tmp/.X11-unix/X", std::to_string(number)}).c_str(), &status) == 0) ++number;
  const std::string no_server = Cat({":", std::to_string(number)});
  // The message as a pipe gets it.
  const std::string directory = MakeTempDir();
  const RunResult plain = RunQuorvaneIn(directory, no_server);
  RemoveTree(directory);
  ASSERT_EQ(plain.exit_code, 1);
  ASSERT_NE(plain.err, "");

  InterruptingFileSystem fs;
  const InterruptedRun run = RunInterrupted(fs, no_server);

  EXPECT_TRUE(run.process.exited);
  EXPECT_EQ(run.process.exit_code, 1);
  EXPECT_EQ(ReadFileBytes(Cat({fs.path(), "/", kConsole})), plain.err);
  EXPECT_EQ(run.interrupted.at("write"), 1);
}

}  // namespace
}  // namespace quorvane::testing
