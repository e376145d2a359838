#include "run/run_state.h"

namespace quorvane {

RunState TheRun;

void RecordWindow(std::uint32_t handle, std::u16string_view text) {
  // Releasing the old record and creating a new one is the same as refilling the
  // one the slot holds, and the refill keeps the text's storage.
  if (!TheRun.LastWindow) TheRun.LastWindow = std::make_unique<TWindows>();
  TheRun.LastWindow->WindowHandle = handle;
  TheRun.LastWindow->WindowText.assign(text);
}

}  // namespace quorvane
