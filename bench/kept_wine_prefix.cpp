#include "kept_wine_prefix.h"

#include "support/subprocess.h"
#include "support/wine_prefix.h"

namespace quorvane::bench {

KeptWinePrefix::KeptWinePrefix(const std::string& path, const std::string& display)
    : path_(path), environment_(testing::WineEnvironment(path, display)) {
  try {
    testing::BootWinePrefix(environment_);
  } catch (...) {
    testing::StopWinePrefix(path_, environment_);
    throw;
  }
  // The server stays up between the runs being timed, as it does on a desktop
  // where Wine programs are running; otherwise some runs would pay its start.
  testing::RunOptions persist;
  persist.argv = {"wineserver", "-p"};
  persist.env = environment_;
  persist.timeout_seconds = 30;
  testing::RunProcess(persist);
}

KeptWinePrefix::~KeptWinePrefix() { testing::StopWinePrefix(path_, environment_); }

}  // namespace quorvane::bench
