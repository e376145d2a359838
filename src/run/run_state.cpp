#include "run/run_state.h"

#include <utility>

#include "report/console_channel.h"
#include "report/report_file.h"
#include "report/text_encoding.h"

namespace quorvane {

RunState TheRun;

// The console line first: a window whose console line failed gets no file line.
void ReportToConsoleAndFile(std::u16string_view consoleLine, std::u16string_view fileLine) {
  TheRun.Console->WriteLine(consoleLine);
  TheRun.FileLineText.clear();
  AppendReportText(fileLine, TheRun.FileLineText);
  AppendLineToFile(TheRun.OutputFileNameText, TheRun.FileLineText, true);
}

void RememberFailure(std::exception_ptr failure) {
  if (!TheRun.FirstFailure) TheRun.FirstFailure = std::move(failure);
}

void RecordWindow(std::uint32_t handle, std::u16string_view text) {
  // Releasing the old record and creating a new one is the same as refilling the
  // one the slot holds, and the refill keeps the text's storage.
  if (!TheRun.LastWindow) TheRun.LastWindow = std::make_unique<TWindows>();
  TheRun.LastWindow->WindowHandle = handle;
  TheRun.LastWindow->WindowText.assign(text);
}

}  // namespace quorvane
