// A run of the walk over an in-memory tree, in a fresh current directory, with the
// console channel writing to a file the test reads back.
#ifndef QUORVANE_TESTS_SUPPORT_RUN_FIXTURE_H_
#define QUORVANE_TESTS_SUPPORT_RUN_FIXTURE_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "report/console_channel.h"
#include "report/text_encoding.h"
#include "run/run_driver.h"
#include "support/crlf_lines.h"
#include "support/subprocess.h"
#include "walk/memory/memory_window_system.h"

namespace quorvane::testing {

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    console_fd_ = open("console.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(console_fd_, 0);
    console_ = std::make_unique<ConsoleChannel>(console_fd_);
  }

  void TearDown() override {
    console_.reset();
    close(console_fd_);
  }

  // Runs the listing with the given arguments (after the program name) through the
  // fatal-error path; returns the exit status.
  int Run(const std::vector<std::string>& arguments = {}) {
    std::vector<std::u16string> wide;
    for (const std::string& argument : arguments) wide.push_back(FromReportText(argument));
    return RunToExitStatus(wide, windows_, *console_);
  }

  std::string Console() const { return ReadFileBytes(directory_ + "/console.out"); }
  std::string Report(int n = 1) const {
    return ReadFileBytes(directory_ + "/Quorvane" + std::to_string(n) + ".txt");
  }
  std::string Path(const std::string& name) const { return directory_ + "/" + name; }

  MemoryWindowSystem windows_;
  TemporaryCurrentDirectory here_;
  const std::string& directory_ = here_.path();
  int console_fd_ = -1;
  std::unique_ptr<ConsoleChannel> console_;
};

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_SUPPORT_RUN_FIXTURE_H_
