// scripts/install-deps as a user who is not root, on a machine without sudo:
// one line says what root should run instead, and the status says it failed.
// And on each kind of release: it names the release it installs for, says
// when it takes an unknown one as the newest, and picks that one's packages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/subprocess.h"

namespace quorvane::testing {
namespace {

// A directory to be a PATH of its own: links to the named tools of /usr/bin,
// and shell scripts of its own (name, body).
std::string ToolDirectory(const std::vector<std::string>& tools,
                          const std::vector<std::pair<std::string, std::string>>& scripts) {
  const std::string directory = MakeTempDir();
  ::chmod(directory.c_str(), 0755);
  for (const std::string& tool : tools) {
    const std::string path = "/usr/bin/" + tool;
    EXPECT_EQ(::symlink(path.c_str(), (directory + "/" + tool).c_str()), 0) << tool;
  }
  for (const auto& [name, body] : scripts) {
    const std::string path = directory + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
  }
  return directory;
}

// Runs argv from / with only directory on its PATH.
RunResult RunWithPath(const std::vector<std::string>& argv, const std::string& directory) {
  RunOptions run;
  run.argv = argv;
  run.env = {"PATH=" + directory};
  run.cwd = std::string(1, '/');
  return RunProcess(run);
}

TEST(InstallDepsTest, WithoutRootOrSudoItSaysWhatToRunInstead) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  // A PATH of its own, holding the tools the script runs and no sudo; its
  // dpkg-query knows no package, as on a machine where all are missing.
  const std::string directory =
      ToolDirectory({"id", "sort", "grep", "sed", "tr", "locale"}, {{"dpkg-query", "exit 1"}});
  const RunResult result = RunWithPath({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                        "--clear-groups", "/bin/bash", INSTALL_DEPS_SCRIPT, "run"},
                                       directory);
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(result.out, "");
  const std::string head =
      "install-deps: installing needs root and sudo is not installed; as root, run: apt-get "
      "update && apt-get install --no-install-recommends ";
  EXPECT_EQ(result.err.rfind(head, 0), 0u) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "not one line: " << result.err;
  for (const char* package : {" cmake ", " xvfb"}) {
    EXPECT_NE(result.err.find(package), std::string::npos) << package << " not named";
  }
  RemoveTree(directory);
}

TEST(InstallDepsTest, NamesTheReleaseAndTakesAnUnknownOneAsTheNewest) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private /etc/os-release needs root";
  // A PATH of its own whose dpkg-query knows no package and whose apt-get
  // writes down what it was asked for; a private mount namespace puts each
  // case's file over /etc/os-release.
  const std::string scratch = MakeTempDir();
  const std::string asked = scratch + "/apt-get-arguments";
  const std::string directory = ToolDirectory(
      {"id", "sort", "grep", "sed", "tr"},
      {{"dpkg-query", "exit 1"}, {"apt-get", "echo \" $* \" >>" + asked}});
  const std::string later_qt = " qml-qt6 ";
  const std::string bookworm_qt = " qmlscene ";
  struct ReleaseCase {
    const char* name;
    std::string os_release;
    std::string out;
    std::string qt_package;  // one the release's desktops group installs
  };
#define QUORVANE_NEWEST ": taken as the newest release, after Debian 13 (trixie), with its package names\n"
  const ReleaseCase cases[] = {
      {"Debian 12",
       "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n"
       "VERSION_CODENAME=bookworm\nID=debian\n",
       "install-deps: installing for Debian GNU/Linux 12 (bookworm)\n", bookworm_qt},
      {"Debian 13",
       "PRETTY_NAME=\"Debian GNU/Linux 13 (trixie)\"\nVERSION_ID=\"13\"\n"
       "VERSION_CODENAME=trixie\nID=debian\n",
       "install-deps: installing for Debian GNU/Linux 13 (trixie)\n", later_qt},
      {"Debian testing: no VERSION_ID",
       "PRETTY_NAME=\"Debian GNU/Linux forky/sid\"\nVERSION_CODENAME=forky\nID=debian\n",
       "install-deps: installing for Debian GNU/Linux forky/sid\n"
       "install-deps: Debian GNU/Linux forky/sid names no VERSION_ID (testing or unstable)" QUORVANE_NEWEST,
       later_qt},
      {"a released codename not known here",
       "PRETTY_NAME=\"Debian GNU/Linux 14 (forky)\"\nVERSION_ID=\"14\"\n"
       "VERSION_CODENAME=forky\nID=debian\n",
       "install-deps: installing for Debian GNU/Linux 14 (forky)\n"
       "install-deps: Debian GNU/Linux 14 (forky) has a codename not known here (\"forky\")" QUORVANE_NEWEST,
       later_qt},
  };
#undef QUORVANE_NEWEST
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = scratch + "/os-release";
    std::ofstream(file) << c.os_release;
    std::remove(asked.c_str());
    const RunResult result = RunWithPath(
        {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
         "/usr/bin/mount --bind \"$1\" /etc/os-release && exec /bin/bash \"$2\" desktops", "sh",
         file, INSTALL_DEPS_SCRIPT},
        directory);
    // The locales step comes after the packages; this PATH has no locale.
    EXPECT_EQ(result.out, c.out) << result.err;
    const std::string arguments = ReadFileBytes(asked);
    EXPECT_NE(arguments.find(c.qt_package), std::string::npos) << arguments;
  }
  RemoveTree(directory);
  RemoveTree(scratch);
}

}  // namespace
}  // namespace quorvane::testing
