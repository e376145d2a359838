// scripts/install-deps as a user who is not root, on a machine without sudo:
// one line says what root should run instead, and the status says it failed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/subprocess.h"

namespace quorvane::testing {
namespace {

TEST(InstallDepsTest, WithoutRootOrSudoItSaysWhatToRunInstead) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  // A PATH of its own, holding the tools the script runs and no sudo; its
  // dpkg-query knows no package, as on a machine where all are missing.
  const std::string directory = MakeTempDir();
  ::chmod(directory.c_str(), 0755);
  for (const char* tool : {"id", "sort", "grep", "sed", "tr", "locale"}) {
    const std::string path = "/usr/bin/" + std::string(tool);
    ASSERT_EQ(::symlink(path.c_str(), (directory + "/" + tool).c_str()), 0) << tool;
  }
  {
    RunOptions write;
    write.argv = {"sh", "-c", "printf '#!/bin/sh\\nexit 1\\n' >\"$1\" && chmod 755 \"$1\"", "sh",
                  directory + "/dpkg-query"};
    ASSERT_EQ(RunProcess(write).exit_code, 0);
  }
  RunOptions run;
  run.argv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/bin/bash",
              INSTALL_DEPS_SCRIPT, "run"};
  run.env = {"PATH=" + directory};
  run.cwd = "/";
  const RunResult result = RunProcess(run);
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

}  // namespace
}  // namespace quorvane::testing
