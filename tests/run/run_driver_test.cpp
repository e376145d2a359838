#include "run/run_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include "report/file_descriptor.h"
#include "run/run_state.h"
#include "support/run_fixture.h"
#include "walk/window_system_error.h"

namespace quorvane::testing {
namespace {

using Call = MemoryWindowSystem::Call;

class RunDriverTest : public RunFixture {
 protected:
  // A visible top-level window with one visible and one invisible child.
  void AddSmallDesktop() {
    windows_.Add(0x10, 0, u"Main");
    windows_.Add(0x11, 0x10, u"shown");
    windows_.Add(0x12, 0x10, u"hidden", false);
  }

  // Runs with standard output on /dev/full: the run must fail with the I/O error.
  void ExpectRunFailsOnAFullDevice() {
    FileDescriptor full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_GE(full.get(), 0);
    ConsoleChannel console(full.get());

    ::testing::internal::CaptureStderr();
    int status = RunToExitStatus({}, windows_, console);
    std::string error = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 1);
    EXPECT_EQ(error, "quorvane: I/O error: standard output: " + std::string(strerror(ENOSPC)) +
                         " (errno " + std::to_string(ENOSPC) + ")\n");
  }
};

TEST_F(RunDriverTest, FirstArgumentVisibleInAnyCaseLimitsDescendants) {
  struct Case {
    std::vector<std::string> arguments;
    bool visible_only;
  };
  const Case cases[] = {
      {{}, false},
      {{"visible"}, true},
      {{"VISIBLE"}, true},
      {{"Visible"}, true},
      {{"visible", "ignored"}, true},
      {{"x", "visible"}, false},
      {{"visibles"}, false},
      {{"--visible"}, false},
      {{""}, false},
  };
  AddSmallDesktop();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    ASSERT_EQ(ftruncate(console_fd_, 0), 0);
    ASSERT_EQ(lseek(console_fd_, 0, SEEK_SET), 0);
    ASSERT_EQ(Run(c.arguments), 0);
    EXPECT_EQ(TheRun.VisibleOnly, c.visible_only);
    // The window system is told whether descendants' visibility will be asked,
    // and the walk keeps to what it said.
    EXPECT_EQ(windows_.planned_descendants_visibility(), c.visible_only);
    EXPECT_EQ(windows_.unplanned_questions(), 0);
    std::vector<std::string> expected = {"*Main:00000010", " shown"};
    if (!c.visible_only) expected.push_back(" hidden");
    EXPECT_EQ(Console(), CrLfLines(expected));
  }
}

TEST_F(RunDriverTest, NothingToListLeavesNoFileAndSucceeds) {
  windows_.Add(1, 0, u"hidden", false);
  windows_.Add(2, 0, u"");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(ListDirectory(directory_), std::vector<std::string>{"console.out"});
}

TEST_F(RunDriverTest, ReportGoesToTheNextFreeNumber) {
  AddSmallDesktop();
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(unlink(Path("Quorvane1.txt").c_str()), 0);
  ASSERT_EQ(Run({"visible"}), 0);

  EXPECT_EQ(Report(1), CrLfLines({"*Main:00000010", "shown"}));
  EXPECT_EQ(Report(2), CrLfLines({"*Main:00000010", "shown", "hidden"}));
  EXPECT_EQ(ListDirectory(directory_),
            (std::vector<std::string>{"Quorvane1.txt", "Quorvane2.txt", "console.out"}));
}

TEST_F(RunDriverTest, NameIsChosenBeforeTheWalkAndAFileMadeMeanwhileIsAppendedTo) {
  AddSmallDesktop();
  windows_.OnCall(Call::kGetWindowText, 0x10, [this] {
    int fd = open(Path("Quorvane1.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "other\n", 6), 6);
    close(fd);
  });
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Report(1), "other\n" + CrLfLines({"*Main:00000010", "shown", "hidden"}));
  EXPECT_EQ(Report(2), "");
}

TEST_F(RunDriverTest, OutputThatCannotBeWrittenOutAtTheEndFailsTheRun) {
  AddSmallDesktop();
  ExpectRunFailsOnAFullDevice();
  EXPECT_EQ(Report(), CrLfLines({"*Main:00000010", "shown", "hidden"})) << "the file holds every line";
}

TEST_F(RunDriverTest, ConsoleFailureDiscardedInsideADescendantWalkStillFailsTheRun) {
  // The last child's line is the one that makes the buffer spill onto a full
  // device: the walk discards that error and nothing is left to fail at the end,
  // yet the listing did not reach standard output.
  windows_.Add(0x10, 0, u"Main");  // 16 bytes with CR LF
  const std::size_t kChildLineBytes = 1 + 198 + 2;
  const std::size_t children = (ConsoleChannel::kBufferSize - 16) / kChildLineBytes + 1;
  ASSERT_GE(16 + children * kChildLineBytes, ConsoleChannel::kBufferSize);
  ASSERT_LT(16 + (children - 1) * kChildLineBytes, ConsoleChannel::kBufferSize);
  for (std::size_t i = 0; i < children; ++i)
    windows_.Add(0x100 + static_cast<WindowHandle>(i), 0x10, std::u16string(198, u'c'));
  ExpectRunFailsOnAFullDevice();
  // Every window but the one whose console line failed has its file line.
  std::vector<std::string> lines = {"*Main:00000010"};
  lines.insert(lines.end(), children - 1, std::string(198, 'c'));
  EXPECT_EQ(Report(), CrLfLines(lines));
}

TEST_F(RunDriverTest, ConsoleFailureInADescendantWalkIsReportedOverALaterLostConnection) {
  // As above, the last child's line spills the buffer onto a full device; then the
  // window system goes away while the next top-level window is read.
  windows_.Add(0x10, 0, u"Main");
  const std::size_t kChildLineBytes = 1 + 198 + 2;
  const std::size_t children = (ConsoleChannel::kBufferSize - 16) / kChildLineBytes + 1;
  for (std::size_t i = 0; i < children; ++i)
    windows_.Add(0x100 + static_cast<WindowHandle>(i), 0x10, std::u16string(198, u'c'));
  windows_.Add(0x20, 0, u"Next");
  windows_.OnCall(Call::kGetWindowText, 0x20,
                  [] { throw WindowSystemError("the X server closed the connection"); });
  ExpectRunFailsOnAFullDevice();
}

}  // namespace
}  // namespace quorvane::testing
