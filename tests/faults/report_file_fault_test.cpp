// The report file in a directory the run does not own: refused before the run,
// changed under the run, shared by runs at once. The console listing is always
// complete and the run succeeds; the file loses what it must and nothing more, and
// nothing is ever written beside it.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "faults/fault_desktop.h"

namespace quorvane::testing {
namespace {

constexpr char kReport[] = "Quorvane1.txt";

class FaultReportFileTest : public FaultTest {};

void MakeOpenToEveryone(const std::string& directory) {
  ASSERT_EQ(::chmod(directory.c_str(), 0777), 0);
}

// The report name taken before the run by something that is not a file, or a
// directory the run may not write in. elsewhere is a second directory, open to
// everyone, that a link may lead to.
struct RefusedRow {
  const char* name;
  void (*prepare)(const std::string& directory, const std::string& elsewhere);
  bool unprivileged_only;  // a permission refuses it, and root overrides those
  unsigned kind;           // what stands at the report name afterwards; 0: nothing
};

const RefusedRow kRefusedRows[] = {
    {"current directory not writable",
     [](const std::string& directory, const std::string&) {
       ASSERT_EQ(::chmod(directory.c_str(), 0555), 0);
     },
     true, 0},
    {"a directory named Quorvane1.txt",
     [](const std::string& directory, const std::string&) {
       ASSERT_EQ(::mkdir((directory + "/" + kReport).c_str(), 0777), 0);
     },
     false, S_IFDIR},
    {"a dangling link to a name beside it",
     [](const std::string& directory, const std::string&) {
       ASSERT_EQ(::symlink("target.txt", (directory + "/" + kReport).c_str()), 0);
     },
     false, S_IFLNK},
    {"a dangling link into another directory",
     [](const std::string& directory, const std::string& elsewhere) {
       ASSERT_EQ(::symlink((elsewhere + "/target.txt").c_str(), (directory + "/" + kReport).c_str()), 0);
     },
     false, S_IFLNK},
    {"a link to another directory",
     [](const std::string& directory, const std::string& elsewhere) {
       ASSERT_EQ(::symlink(elsewhere.c_str(), (directory + "/" + kReport).c_str()), 0);
     },
     false, S_IFLNK},
    {"a FIFO that nobody reads",
     [](const std::string& directory, const std::string&) {
       ASSERT_EQ(::mkfifo((directory + "/" + kReport).c_str(), 0666), 0);
     },
     false, S_IFIFO},
};

TEST_F(FaultReportFileTest, RefusedBeforeTheRunCostsOnlyTheFile) {
  AssertUnprivilegedRunsWork();
  if (HasFatalFailure()) return;
  const FlatDesktop desktop = UniformDesktop(3, 2, 10, 20);
  WindowTree tree(display(), desktop.Description());
  const std::string console = ConsoleText(desktop.Listing(tree));

  for (const RefusedRow& row : kRefusedRows) {
    for (const bool unprivileged : {false, true}) {
      if (row.unprivileged_only && !unprivileged) continue;
      SCOPED_TRACE(Cat({row.name, unprivileged ? ", run unprivileged" : ", run as this user"}));
      const std::string directory = MakeTempDir();
      const std::string elsewhere = MakeTempDir();
      MakeOpenToEveryone(directory);
      MakeOpenToEveryone(elsewhere);
      row.prepare(directory, elsewhere);
      RunOptions options = QuorvaneOptions(display(), directory);
      if (unprivileged) options.argv = Unprivileged(options.argv);

      const RunResult run = RunProcess(options);

      EXPECT_TRUE(run.exited);
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(run.out == console) << "the console listing is not complete";
      EXPECT_EQ(ListDirectory(directory),
                row.kind == 0 ? std::vector<std::string>{} : std::vector<std::string>{kReport});
      EXPECT_EQ(FileKind(directory + "/" + kReport), row.kind);
      if (row.kind == S_IFDIR) {
        EXPECT_EQ(ListDirectory(directory + "/" + kReport), std::vector<std::string>{});
      }
      EXPECT_EQ(ListDirectory(elsewhere), std::vector<std::string>{}) << "a link was followed";
      RemoveTree(directory);
      RemoveTree(elsewhere);
    }
  }
}

// What another program does to the report file while the run waits in the
// middle of its listing, and what the directory holds once the run is over.
// stop is the line the run waited at: every line before it was in the file.
struct MidRunRow {
  const char* name;
  void (*act)(const std::string& directory);
  bool unprivileged;  // the change is a permission, which root overrides
  void (*check)(const std::string& directory, const std::vector<ListedLine>& listing,
                std::size_t stop);
};

std::string ReportPath(const std::string& directory) { return directory + "/" + kReport; }

void ExpectOnlyLaterLines(const std::string& directory, const std::vector<ListedLine>& listing,
                          std::size_t stop) {
  EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{kReport});
  EXPECT_TRUE(ReadFileBytes(ReportPath(directory)) == FileText(listing, stop))
      << "the report does not hold exactly the lines from the change on";
}

const MidRunRow kMidRunRows[] = {
    {"deleted: the next line creates it again",
     [](const std::string& directory) { ASSERT_EQ(::unlink(ReportPath(directory).c_str()), 0); },
     false, ExpectOnlyLaterLines},
    {"emptied: later lines start at its beginning",
     [](const std::string& directory) { ASSERT_EQ(::truncate(ReportPath(directory).c_str(), 0), 0); },
     false, ExpectOnlyLaterLines},
    {"renamed: the old file keeps the earlier lines",
     [](const std::string& directory) {
       ASSERT_EQ(::rename(ReportPath(directory).c_str(), (directory + "/moved.txt").c_str()), 0);
     },
     false,
     [](const std::string& directory, const std::vector<ListedLine>& listing, std::size_t stop) {
       EXPECT_EQ(ListDirectory(directory), (std::vector<std::string>{kReport, "moved.txt"}));
       EXPECT_TRUE(ReadFileBytes(directory + "/moved.txt") == FileText(listing, 0, stop));
       EXPECT_TRUE(ReadFileBytes(ReportPath(directory)) == FileText(listing, stop));
     }},
    {"made read-only: later lines are lost from the file only",
     [](const std::string& directory) { ASSERT_EQ(::chmod(ReportPath(directory).c_str(), 0444), 0); },
     true,
     [](const std::string& directory, const std::vector<ListedLine>& listing, std::size_t stop) {
       EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{kReport});
       EXPECT_TRUE(ReadFileBytes(ReportPath(directory)) == FileText(listing, 0, stop));
     }},
    {"replaced by a directory",
     [](const std::string& directory) {
       ASSERT_EQ(::unlink(ReportPath(directory).c_str()), 0);
       ASSERT_EQ(::mkdir(ReportPath(directory).c_str(), 0777), 0);
     },
     false,
     [](const std::string& directory, const std::vector<ListedLine>&, std::size_t) {
       EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{kReport});
       EXPECT_EQ(ListDirectory(ReportPath(directory)), std::vector<std::string>{});
     }},
    {"replaced by a dangling link: its target is never created",
     [](const std::string& directory) {
       ASSERT_EQ(::unlink(ReportPath(directory).c_str()), 0);
       ASSERT_EQ(::symlink("moved.txt", ReportPath(directory).c_str()), 0);
     },
     false,
     [](const std::string& directory, const std::vector<ListedLine>&, std::size_t) {
       EXPECT_EQ(ListDirectory(directory), std::vector<std::string>{kReport});
       EXPECT_EQ(FileKind(ReportPath(directory)), S_IFLNK);
     }},
};

TEST_F(FaultReportFileTest, ChangedDuringTheRunLosesOnlyWhatTheChangeRefuses) {
  AssertUnprivilegedRunsWork();
  if (HasFatalFailure()) return;
  // About 130 KB of console lines: the run waits at the first spill of its
  // standard output buffer, halfway through the listing.
  const FlatDesktop desktop = UniformDesktop(600, 2, 40, 80);
  WindowTree tree(display(), desktop.Description());
  const std::vector<ListedLine> listing = desktop.Listing(tree);
  const std::size_t stop = FirstSpillLine(listing);
  ASSERT_GT(stop, 500u);
  ASSERT_LT(stop + 500, listing.size()) << "the run must wait with many lines still to come";

  for (const MidRunRow& row : kMidRunRows) {
    SCOPED_TRACE(row.name);
    const std::string directory = MakeTempDir();
    MakeOpenToEveryone(directory);
    StalledPipe output;
    RunOptions options = QuorvaneOptions(display(), directory);
    if (row.unprivileged) options.argv = Unprivileged(options.argv);
    options.stdout_fd = output.write_end();
    ChildProcess quorvane(options);
    output.CloseWriteEnd();

    // Until the test reads, the run cannot get past that line's console write,
    // which comes before its file line.
    ASSERT_TRUE(WaitForFileBytes(ReportPath(directory), FileText(listing, 0, stop), 60))
        << "the run did not wait at line " << stop << " with every earlier line in the file";
    row.act(directory);
    const std::string out = output.ReadToEnd(60);
    const RunResult run = quorvane.Wait(60);

    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(out == ConsoleText(listing)) << "the console listing is not complete";
    row.check(directory, listing, stop);
    RemoveTree(directory);
  }
}

TEST_F(FaultReportFileTest, TwentyRunsAtOnceInOneDirectoryLoseAndTearNoLine) {
  constexpr int kRuns = 20;
  const FlatDesktop desktop = UniformDesktop(40, 4, 30, 60);
  WindowTree tree(display(), desktop.Description());
  const std::vector<ListedLine> listing = desktop.Listing(tree);
  std::map<std::string, int> expected_count;
  for (const ListedLine& line : listing) expected_count[line.file] += kRuns;

  const std::string directory = MakeTempDir();
  std::vector<std::unique_ptr<ChildProcess>> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(std::make_unique<ChildProcess>(QuorvaneOptions(display(), directory)));
  }
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    runs[i]->CloseStdin();
    const RunResult run = runs[i]->Wait(120);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out == ConsoleText(listing)) << "the console listing is not complete";
  }

  // The runs may share a report file: each appends whole lines to whatever file
  // bears its name and never truncates one. Every line of every run is found
  // somewhere, whole.
  const std::regex report_name("Quorvane[1-9][0-9]*\\.txt");
  std::map<std::string, int> count;
  for (const std::string& name : ListDirectory(directory)) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::regex_match(name, report_name));
    const std::string bytes = ReadFileBytes(directory + "/" + name);
    EXPECT_FALSE(bytes.empty()) << "a report file was emptied";
    EXPECT_TRUE(bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0)
        << "the last line is not whole";
    for (const std::string& line : SplitCrLfLines(bytes)) ++count[line];
  }
  EXPECT_TRUE(count == expected_count) << "lines were lost, torn or doubled";
  RemoveTree(directory);
}

}  // namespace
}  // namespace quorvane::testing
