// cmake --install of this build into a staging directory (DESTDIR): the files
// land where a Linux system looks for them, and the installed program works.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package/release_checks.h"
#include "support/subprocess.h"

namespace quorvane::testing {
namespace {

// Every regular file below directory, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& directory) {
  RunOptions options;
  options.argv = {"find", ".", "-type", "f"};
  options.cwd = directory;
  const RunResult found = RunProcess(options);
  EXPECT_EQ(found.exit_code, 0) << found.err;
  std::vector<std::string> files;
  std::size_t start = 0;
  for (std::size_t end; (end = found.out.find('\n', start)) != std::string::npos; start = end + 1) {
    files.push_back(found.out.substr(start + 2, end - start - 2));  // without "./"
  }
  std::sort(files.begin(), files.end());
  return files;
}

// cmake --install of this build for prefix, staged below destdir.
void Install(const std::string& prefix, const std::string& destdir) {
  RunOptions options;
  options.argv = {"cmake", "--install", QUORVANE_BUILD_DIR, "--prefix", prefix};
  options.env = {"DESTDIR=" + destdir};
  const RunResult install = RunProcess(options);
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override { Install("/usr", staging_); }
  void TearDown() override { RemoveTree(staging_); }

  const std::string staging_ = MakeTempDir();
};

TEST_F(InstallTest, PutsProgramManualPageAndDocumentsInTheirPlaces) {
  EXPECT_EQ(FilesBelow(staging_),
            (std::vector<std::string>{
                "usr/bin/quorvane",
                "usr/share/applications/quorvane.desktop",
                "usr/share/doc/quorvane/LICENSE",
                "usr/share/doc/quorvane/README.md",
                "usr/share/gnome-shell/extensions/window-list@quorvane/extension.js",
                "usr/share/gnome-shell/extensions/window-list@quorvane/metadata.json",
                "usr/share/gnome-shell/extensions/window-list@quorvane/windowList.js",
                "usr/share/man/man1/quorvane.1",
            }));
  EXPECT_EQ(ReadFileBytes(staging_ + "/usr/share/doc/quorvane/README.md"),
            ReadFileBytes(QUORVANE_SOURCE_DIR "/README.md"));
  EXPECT_EQ(ReadFileBytes(staging_ + "/usr/share/doc/quorvane/LICENSE"),
            ReadFileBytes(QUORVANE_SOURCE_DIR "/LICENSE"));
}

TEST_F(InstallTest, ExtensionAnswersTheBinaryAtItsInstalledPathNotInTheStaging) {
  const std::string extension = staging_ + "/usr/share/gnome-shell/extensions/window-list@quorvane";
  ExpectExtensionFor(extension, "/usr/bin/quorvane");

  // Another prefix, given at install time, is the one written in, as a JSON
  // string whatever it holds.
  for (const std::string prefix : {"/opt/quorvane", "/opt/my tools", "/opt/a\"b$c"}) {
    SCOPED_TRACE(prefix);
    const std::string staging = MakeTempDir();
    Install(prefix, staging);
    ExpectExtensionFor(staging + prefix + "/share/gnome-shell/extensions/window-list@quorvane",
                       prefix + "/bin/quorvane");
    RemoveTree(staging);
  }
}

TEST_F(InstallTest, InstalledProgramListsADesktop) {
  ExpectListsSmallDesktop(staging_ + "/usr/bin/quorvane");
}

TEST_F(InstallTest, DesktopEntryNamesTheProgramWhereThePrefixPutsIt) {
  // DESTDIR stages the files; the entry names where they will be.
  ExpectKWinDesktopEntry(staging_ + "/usr/share/applications/quorvane.desktop",
                         "/usr/bin/quorvane");
  struct PrefixCase {
    std::string prefix;
    std::string exec;  // as the entry must write it
  };
  const PrefixCase cases[] = {
      {"/usr/local", "/usr/local/bin/quorvane"},
      {"/opt/quorvane-0.2", "/opt/quorvane-0.2/bin/quorvane"},
      // Exec is split like a command line, and % starts a field code.
      {"/opt/my tools", "\"/opt/my tools/bin/quorvane\""},
      {"/opt/a\"b$c`d", "\"/opt/a\\\\\"b\\\\$c\\\\`d/bin/quorvane\""},
      {"/opt/100%", "\"/opt/100%%/bin/quorvane\""},
  };
  for (const PrefixCase& c : cases) {
    SCOPED_TRACE(c.prefix);
    const std::string staging = MakeTempDir();
    Install(c.prefix, staging);
    ExpectKWinDesktopEntry(staging + c.prefix + "/share/applications/quorvane.desktop", c.exec);
    RemoveTree(staging);
  }
}

TEST_F(InstallTest, ManualPageRendersWithoutWarnings) {
  ExpectCleanManualPage(RunMan({"-l", staging_ + "/usr/share/man/man1/quorvane.1"}));
}

}  // namespace
}  // namespace quorvane::testing
