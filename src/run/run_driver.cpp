#include "run/run_driver.h"

#include <exception>
#include <utility>

#include "report/console_channel.h"
#include "report/report_file.h"
#include "report/terminal_text.h"
#include "report/text_encoding.h"
#include "run/command_line.h"
#include "run/fatal_error.h"
#include "run/run_state.h"
#include "walk/window_system.h"
#include "walk/window_walk.h"

namespace quorvane {

int RunQuorvane(const std::vector<std::u16string>& arguments, WindowSystem& windows,
                ConsoleChannel& console) {
  TheRun.VisibleOnly = false;
  TheRun.LastWindow.reset();
  TheRun.Depth = 0;
  TheRun.Windows = &windows;
  TheRun.Console = &console;
  TheRun.FirstFailure = nullptr;

  // The name is chosen before any window is visited; the file itself comes into
  // being with the first line.
  TheRun.OutputFileName = NextFreeFileName(u"Quorvane", u"txt");
  TheRun.OutputFileNameText = ToReportText(TheRun.OutputFileName);

  if (!arguments.empty() && IsVisibleWord(arguments.front())) TheRun.VisibleOnly = true;
  // Only "visible" asks whether descendants are visible.
  windows.PlanVisibilityQuestions(TheRun.VisibleOnly);

  try {
    windows.EnumWindows(TopWindowProc, 0);
  } catch (...) {
    RememberFailure(std::current_exception());
  }

  TheRun.LastWindow.reset();
  // A run that failed anywhere is not a success, whether the failure ended the
  // top-level pass or came inside a descendant walk, which discarded it and went
  // on. Of all its failures, the first is the one reported: a console that failed
  // before the window system went away is what the user needs to hear about.
  if (auto failure = std::exchange(TheRun.FirstFailure, nullptr)) {
    std::rethrow_exception(failure);
  }
  console.Flush();
  return 0;
}

void WriteErrorLine(const std::string& text) {
  const std::string line = CleanedText(text, kErrorLineCharacters);
  WriteStandardError(line + "\n");
}

void ReportFatalError(const std::exception& error) { WriteErrorLine(FatalErrorReport(error)); }

void ReportNotice(const std::string& notice) { WriteErrorLine("quorvane: " + notice); }

int RunToExitStatus(const std::vector<std::u16string>& arguments, WindowSystem& windows,
                    ConsoleChannel& console) {
  try {
    return RunQuorvane(arguments, windows, console);
  } catch (const std::exception& error) {
    TheRun.LastWindow.reset();
    // What the console still holds goes out before the report; if that fails too,
    // the first error is the one worth naming.
    try {
      console.Flush();
    } catch (...) {
    }
    ReportFatalError(error);
    return 1;
  } catch (...) {
    TheRun.LastWindow.reset();
    try {
      console.Flush();
    } catch (...) {
    }
    ReportFatalError(std::runtime_error("unknown error"));
    return 1;
  }
}

}  // namespace quorvane
