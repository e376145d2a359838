// The report file under Wine: which name a run takes, and what it leaves alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "win32/wine_desktop.h"

namespace quorvane::testing {
namespace {

class WineReportFileTest : public WineTest {};

void WriteFile(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before quorvane.exe starts.
  std::ofstream(path, std::ios::binary) << bytes;
}

struct NamingCase {
  const char* name;
  const char* setup;  // what stands in the directory before the run (see Prepare)
  int expected;       // the number of the report that gets the line; 0: none does
};

// setup words: "file N" (a file QuorvaneN.txt), "dir N", "link-to-nothing N",
// "link-to-dir N", "link-to-file N".
void Prepare(const std::string& directory, const std::string& setup) {
  std::istringstream words(setup);
  std::string kind;
  int n;
  // Words are read in pairs of kind and number; "file 1 file 2" makes two files, and an empty
  // setup makes nothing.
  while (words >> kind >> n) {
    std::string path = directory + "/Quorvane" + std::to_string(n) + ".txt";
    if (kind == "file") {
      WriteFile(path, "earlier\r\n");
    } else if (kind == "dir") {
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    } else if (kind == "link-to-nothing") {
      // A relative link target is looked up in the link's own directory, where no "nowhere"
      // exists, so the link dangles.
      ASSERT_EQ(::symlink("nowhere", path.c_str()), 0);
    } else if (kind == "link-to-dir") {
      // The name "target" is fixed, so a setup can hold only one link of this kind.
      ASSERT_EQ(::mkdir((directory + "/target").c_str(), 0755), 0);
      ASSERT_EQ(::symlink("target", path.c_str()), 0);
    } else if (kind == "link-to-file") {
      WriteFile(directory + "/target", "earlier\r\n");
      ASSERT_EQ(::symlink("target", path.c_str()), 0);
    } else {
      FAIL() << "unknown setup " << kind;
    }
  }
}

// Only an existing file, reached directly or through a link, makes a run move on to the next
// number. Numbering takes the first gap and not the number after the highest: with only
// Quorvane2.txt present, the run writes Quorvane1.txt.
const NamingCase kNamingCases[] = {
    {"empty directory", "", 1},
    {"two files taken", "file 1 file 2", 3},
    {"gap before a taken name", "file 2", 1},
    {"directory takes no name, and cannot be written", "dir 1", 0},
    {"link to nothing takes no name", "link-to-nothing 1", 0},
    {"link to a directory takes no name", "link-to-dir 1", 0},
    {"link to a file takes its name", "link-to-file 1", 2},
};

TEST_F(WineReportFileTest, RunTakesTheFirstNameNoFileHolds) {
  TestTree tree("window \"Numbered\"\n");
  const std::string line = "*Numbered:" + tree.Handle(0);
  for (const NamingCase& c : kNamingCases) {
    SCOPED_TRACE(c.name);
    // The case's index names its directory. This works because c is a reference into the array;
    // the address of a copy would give no index.
    std::string directory = directory_ + "/" + std::to_string(&c - kNamingCases);
    ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
    Prepare(directory, c.setup);
    std::vector<std::string> before = ListDirectory(directory);

    RunResult run = RunQuorvane({}, directory);
    ExpectSuccess(run);
    EXPECT_TRUE(HasLine(CrLfLines(run.out), line));

    std::vector<std::string> after = ListDirectory(directory);
    for (const std::string& name : before) {
      std::string path = directory + "/" + name;
      struct stat status;
      // lstat does not follow links, so a link is skipped here and the file it points to is
      // checked under its own name, "target".
      if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        EXPECT_EQ(ReadFileBytes(path), "earlier\r\n") << name << " was changed";
      }
    }
    if (c.expected == 0) {
      // The chosen name cannot hold a file: the line reaches the console only,
      // and no other name is tried.
      EXPECT_EQ(after, before);
      continue;
    }
    std::string report = "Quorvane" + std::to_string(c.expected) + ".txt";
    // The directory must hold what it held before plus the one report. For "link-to-file 1" that
    // is Quorvane1.txt, Quorvane2.txt and target. The comparison needs both lists sorted, hence
    // the sort after adding the name.
    before.push_back(report);
    std::sort(before.begin(), before.end());
    EXPECT_EQ(after, before);
    // Report() looks only in directory_, so the file of a case's subdirectory is read by its path.
    ExpectReportMatchesConsole(run.out, ReadFileBytes(directory + "/" + report));
  }
}

TEST_F(WineReportFileTest, EachRunWritesItsOwnNextFile) {
  TestTree tree(
      "window \"First\"\n"
      "  window \"Second\"\n");
  const std::string expected = "*First:" + tree.Handle(0) + "\r\nSecond\r\n";
  for (int run_number = 1; run_number <= 3; ++run_number) {
    RunResult run = RunQuorvane();
    ExpectSuccess(run);
    EXPECT_NE(Report(run_number).find(expected), std::string::npos) << Report(run_number);
    ExpectReportMatchesConsole(run.out, Report(run_number));
  }
  // The exact list shows that three runs made three files and left nothing else behind.
  EXPECT_EQ(ListDirectory(directory_),
            (std::vector<std::string>{"Quorvane1.txt", "Quorvane2.txt", "Quorvane3.txt"}));
}

}  // namespace
}  // namespace quorvane::testing
