/*
 * Checks how a free numbered report name is found and how lines are then appended under it, using
 * real files in a temporary current directory. Names are relative, so each test depends on the
 * fixture having switched directory first. The name search must only look and create nothing,
 * while appending creates a missing file, keeps existing contents and drops the line when the
 * target cannot take it. The last test runs the append from several processes at once.
 */
#include "report/report_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/subprocess.h"

namespace quorvane::testing {
namespace {

class ReportFileTest : public ::testing::Test {
 protected:
  // Replaces any earlier contents. A failed assertion here returns from this helper only, so the
  // calling test carries on.
  static void MakeFile(const std::string& name, const std::string& bytes = "x") {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  // Must stay declared before directory_: members are initialized in declaration order, and
  // directory_ is bound through this object.
  TemporaryCurrentDirectory here_;
  const std::string& directory_ = here_.path();
};

TEST_F(ReportFileTest, NextFreeFileNameSkipsOnlyFilesAndLinksToFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> directories;
    std::vector<std::pair<std::string, std::string>> links;  // name -> target
    std::u16string expected;
  };
  const Case cases[] = {
      {"empty directory", {}, {}, {}, u"Quorvane1.txt"},
      {"1 and 2 taken", {"Quorvane1.txt", "Quorvane2.txt"}, {}, {}, u"Quorvane3.txt"},
      {"only 2 taken", {"Quorvane2.txt"}, {}, {}, u"Quorvane1.txt"},
      {"directory is not taken", {}, {"Quorvane1.txt"}, {}, u"Quorvane1.txt"},
      {"link to a file is taken", {"target"}, {}, {{"Quorvane1.txt", "target"}}, u"Quorvane2.txt"},
      {"dangling link is not taken", {}, {}, {{"Quorvane1.txt", "nowhere"}}, u"Quorvane1.txt"},
      {"link to a directory is not taken", {}, {"dir"}, {{"Quorvane1.txt", "dir"}},
       u"Quorvane1.txt"},
      {"other names ignored", {"Quorvane01.txt", "quorvane1.txt", "Quorvane1.TXT"}, {}, {},
       u"Quorvane1.txt"},
      {"counts past 9", {"Quorvane1.txt", "Quorvane2.txt", "Quorvane3.txt", "Quorvane4.txt",
                         "Quorvane5.txt", "Quorvane6.txt", "Quorvane7.txt", "Quorvane8.txt",
                         "Quorvane9.txt"}, {}, {}, u"Quorvane10.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer difference is the case's index, so every case gets a fresh subdirectory and
    // cannot see names taken by an earlier one. The path starts from directory_ because the
    // current directory moves with each case.
    std::string sub = directory_ + "/" + std::to_string(&c - cases);
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    ASSERT_EQ(chdir(sub.c_str()), 0);
    for (const auto& f : c.files) MakeFile(f);
    for (const auto& d : c.directories) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    for (const auto& [name, target] : c.links) ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    std::vector<std::string> before = ListDirectory(".");

    // The lowest free number wins, not the highest plus one: with only 2 taken the answer is 1,
    // and with 1 to 9 taken it is 10.
    EXPECT_EQ(NextFreeFileName(u"Quorvane", u"txt"), c.expected);

    EXPECT_EQ(ListDirectory("."), before) << "creates nothing";
  }
}

TEST_F(ReportFileTest, LinesLandWithCrLfInOrder) {
  AppendLineToFile("Quorvane1.txt", "first", true);
  AppendLineToFile("Quorvane1.txt", "", true);
  AppendLineToFile("Quorvane1.txt", "\t\xC3\xA9", true);
  // With the last argument false no CR LF follows, while the empty text above still yields a bare
  // CR LF.
  AppendLineToFile("Quorvane1.txt", "no break", false);
  EXPECT_EQ(ReadFileBytes("Quorvane1.txt"), "first\r\n\r\n\t\xC3\xA9\r\nno break");
}

TEST_F(ReportFileTest, ExistingFileIsAppendedToNeverTruncated) {
  MakeFile("Quorvane1.txt", "made by another process\n");
  AppendLineToFile("Quorvane1.txt", "line", true);
  EXPECT_EQ(ReadFileBytes("Quorvane1.txt"), "made by another process\nline\r\n");
}

TEST_F(ReportFileTest, FileDeletedBetweenLinesIsCreatedAgain) {
  AppendLineToFile("Quorvane1.txt", "one", true);
  ASSERT_EQ(unlink("Quorvane1.txt"), 0);
  AppendLineToFile("Quorvane1.txt", "two", true);
  EXPECT_EQ(ReadFileBytes("Quorvane1.txt"), "two\r\n");
}

TEST_F(ReportFileTest, NewFileHonoursUmask) {
  // The mask belongs to the whole process, so it is put back before any assertion can leave the
  // test. 027 strips group write and all access for others: a requested 0666 or 0644 both end as
  // 0640.
  mode_t old = umask(027);
  AppendLineToFile("Quorvane1.txt", "line", true);
  umask(old);
  struct stat st;
  ASSERT_EQ(stat("Quorvane1.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ReportFileTest, UnwritableTargetsLoseTheLineSilently) {
  // A directory of that name, a dangling link (its target must never be made) and
  // a FIFO nobody reads (which must not block the run).
  ASSERT_EQ(mkdir("Quorvane1.txt", 0755), 0);
  ASSERT_EQ(symlink("elsewhere", "Quorvane2.txt"), 0);
  ASSERT_EQ(mkfifo("Quorvane3.txt", 0644), 0);

  AppendLineToFile("Quorvane1.txt", "line", true);
  AppendLineToFile("Quorvane2.txt", "line", true);
  AppendLineToFile("Quorvane3.txt", "line", true);
  AppendLineToFile("missing-directory/Quorvane1.txt", "line", true);

  // Neither "elsewhere" nor "missing-directory" may appear: the append must not create a link's
  // target or a parent directory.
  std::vector<std::string> expected = {"Quorvane1.txt", "Quorvane2.txt", "Quorvane3.txt"};
  EXPECT_EQ(ListDirectory("."), expected);
  EXPECT_EQ(ListDirectory("Quorvane1.txt"), std::vector<std::string>{});
}

TEST_F(ReportFileTest, ConcurrentWritersLoseNoLineAndSplitNone) {
  // Eight processes append to one file at once, the first line of each racing the
  // others to create it: no line may be lost to a truncation or torn by another.
  constexpr int kWriters = 8, kLines = 200;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each writer repeats a letter of its own, 'a' to 'h', so bytes mixed from two writers show
      // up within a line.
      std::string line(100, static_cast<char>('a' + w));
      for (int i = 0; i < kLines; ++i) AppendLineToFile("Quorvane1.txt", line, true);
      // Leaves the child at once; returning would let it carry on with the test runner's work as a
      // second copy of the parent.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) waitpid(pid, nullptr, 0);

  std::string bytes = ReadFileBytes("Quorvane1.txt");
  // Each line is 100 letters plus CR LF, so 8 * 200 * 102 = 163200 bytes; a lost line makes the
  // file shorter.
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kWriters * kLines * 102));
  for (std::size_t at = 0; at < bytes.size(); at += 102) {
    // The first byte names the writer, and the other 99 must match it.
    ASSERT_EQ(bytes.substr(at, 102), std::string(100, bytes[at]) + "\r\n") << "at " << at;
  }
}

}  // namespace
}  // namespace quorvane::testing
