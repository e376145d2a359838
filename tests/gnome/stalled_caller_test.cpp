// The installed quorvane on a real headless gnome-shell 43 while another
// program of the user, whose executable lies on a FUSE file system that has
// stopped answering, calls the extension: the Shell checks that caller without
// asking its file system, refuses it at once, and goes on answering quorvane.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "gnome/gnome_session.h"

namespace quorvane::testing {
namespace {

TEST(StalledCallerTest, ACallerOnAStalledFileSystemNeitherBlocksTheShellNorTheRun) {
  GnomeSession session({});
  session.Start({"xterm", "-T", "beside a stalled mount", "-e", "cat"});
  const std::string xterm_line =
      TopLevelLine("beside a stalled mount", session.XWindowNamed("beside a stalled mount"));
  session.WaitForLine(xterm_line);

  const std::string mountpoint = MakeTempDir();
  RunOptions mount;
  mount.argv = {STALLING_FUSE_BINARY, mountpoint, BUS_METHOD_CALLER_BINARY};
  ChildProcess file_system(mount);
  ASSERT_EQ(file_system.ReadLine(60), "ready") << file_system.Wait(5).err;
  // Whatever happens below, the stalled calls are released first: a process
  // waiting on one cannot be killed.
  struct Release {
    ChildProcess& file_system;
    ~Release() { file_system.CloseStdin(); }
  } release{file_system};

  RunOptions call;
  call.argv = {mountpoint + "/program", "org.gnome.Shell", "/org/quorvane/WindowList",
               "org.quorvane.WindowList", "GetWindows"};
  call.env = session.ClientEnvironment();
  ChildProcess caller(call);
  ASSERT_EQ(caller.ReadLine(60), "connected") << caller.Wait(5).err;

  file_system.WriteStdin("stall\n");
  ASSERT_EQ(file_system.ReadLine(60), "stalling");
  // The mount stalls for real: a stat of the program does not come back.
  RunOptions probe;
  probe.argv = {"stat", mountpoint + "/program"};
  ChildProcess stat_probe(probe);
  ASSERT_EQ(file_system.ReadLine(60), "stalled getattr /program");

  caller.WriteStdin("\n");
  ASSERT_EQ(caller.ReadLine(60), "sent");
  // Refused at once: its path is not the installed quorvane's.
  EXPECT_EQ(caller.ReadLine(10),
            "error org.freedesktop.DBus.Error.AccessDenied: window-list@quorvane answers only " +
                session.InstalledQuorvane());

  const QuorvaneRun run = session.RunQuorvane();
  EXPECT_EQ(run.process.exit_code, 0);
  EXPECT_EQ(run.process.err, "");
  EXPECT_NE(run.process.out.find(xterm_line), std::string::npos) << run.process.out;

  // Released, the stat comes back and the file system unmounts itself.
  file_system.CloseStdin();
  EXPECT_FALSE(stat_probe.Wait(30).timed_out);
  const RunResult unmounted = file_system.Wait(30);
  EXPECT_EQ(unmounted.exit_code, 0) << unmounted.err;
  struct stat status;
  EXPECT_EQ(::stat((mountpoint + "/program").c_str(), &status), -1);
  RemoveTree(mountpoint);
}

}  // namespace
}  // namespace quorvane::testing
