#include "kept_wine_prefix.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "support/subprocess.h"
#include "support/wine_prefix.h"

namespace quorvane::bench {
namespace {

// A server in the foreground that stays after its last client (-p) and traces
// every request (-d1) on its standard error, sent to trace_path.
std::unique_ptr<testing::ChildProcess> StartTracedServer(
    const std::string& path, const std::vector<std::string>& environment,
    const std::string& trace_path) {
  ::mkdir(path.c_str(), 0755);  // the server works inside the prefix's directory
  testing::RunOptions server;
  server.argv = {"sh", "-c", "exec wineserver -f -p -d1 2>\"$0\"", trace_path};
  server.env = environment;
  auto process = std::make_unique<testing::ChildProcess>(server);
  // A client started before the server has made its socket would start an
  // untraced server of its own (and this one would then leave): wait for the
  // server's first line, then a little for its socket. A lost race shows as a
  // trace without requests, which the counting refuses.
  for (int wait = 0; wait < 100; ++wait) {
    if (testing::ReadFileBytes(trace_path).find("starting") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return process;
}

}  // namespace

KeptWinePrefix::KeptWinePrefix(const std::string& path, const std::string& display,
                               const std::string& server_trace_path)
    : path_(path), environment_(testing::WineEnvironment(path, display)) {
  try {
    if (!server_trace_path.empty())
      traced_server_ = StartTracedServer(path_, environment_, server_trace_path);
    testing::BootWinePrefix(environment_);
  } catch (...) {
    testing::StopWinePrefix(path_, environment_);
    throw;
  }
  if (traced_server_) return;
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
