// The process-wide state of one run.
#ifndef QUORVANE_RUN_RUN_STATE_H_
#define QUORVANE_RUN_RUN_STATE_H_

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace quorvane {

class ConsoleChannel;
class WindowSystem;

// The record of one recorded window.
struct TWindows {
  std::uint32_t WindowHandle = 0;
  std::u16string WindowText;  // as read, or "Empty" when the window yielded none
};

// Carries a listed window's finished lines to the console and the report file.
void ReportToConsoleAndFile(std::u16string_view consoleLine, std::u16string_view fileLine);

struct RunState {
  bool VisibleOnly = false;
  std::int32_t Depth = 0;
  std::unique_ptr<TWindows> LastWindow;  // the window most recently recorded
  std::u16string OutputFileName;

  // Where the run reads windows and writes lines; set by the run driver.
  WindowSystem* Windows = nullptr;
  ConsoleChannel* Console = nullptr;
  // The first failure of the run, whatever its kind (a console write, memory, the
  // window system). A descendant walk discards its error and goes on, but the run
  // must still not end as a success, and a later failure must not hide it.
  std::exception_ptr FirstFailure;
  // Where finished lines go; benchmarks of the walk alone put a sink here.
  void (*ReportWindow)(std::u16string_view consoleLine,
                       std::u16string_view fileLine) = ReportToConsoleAndFile;

  // OutputFileName in the report's 8-bit encoding: it is fixed for the run, so it
  // is converted once rather than for every line.
  std::string OutputFileNameText;

  // Scratch space for composing lines, kept across visits so that a listed
  // window costs no allocation once these have grown.
  std::u16string ConsoleLine;
  std::u16string FileLine;
  std::string FileLineText;
};

extern RunState TheRun;

// Keeps failure as TheRun.FirstFailure unless an earlier one is kept already.
void RememberFailure(std::exception_ptr failure);

// Puts a record of (handle, text) into TheRun.LastWindow, releasing the one it held.
void RecordWindow(std::uint32_t handle, std::u16string_view text);

}  // namespace quorvane

#endif  // QUORVANE_RUN_RUN_STATE_H_
