// A Wine prefix kept between benchmark runs: booting a new one costs seconds
// that a quick benchmark run cannot spare, and only the first run pays them.
#ifndef QUORVANE_BENCH_KEPT_WINE_PREFIX_H_
#define QUORVANE_BENCH_KEPT_WINE_PREFIX_H_

#include <memory>
#include <string>
#include <vector>

namespace quorvane::testing {
class ChildProcess;
}

namespace quorvane::bench {

class KeptWinePrefix {
 public:
  // Creates the prefix at path, or brings an existing one up to date, on the X
  // display given, and keeps its server running. With a server_trace_path the
  // server writes a line there for every request it serves and every reply it
  // gives. Throws std::runtime_error with what wineboot said when it fails.
  KeptWinePrefix(const std::string& path, const std::string& display,
                 const std::string& server_trace_path = "");
  // Ends the prefix's Wine processes; the prefix itself stays.
  ~KeptWinePrefix();
  KeptWinePrefix(const KeptWinePrefix&) = delete;
  KeptWinePrefix& operator=(const KeptWinePrefix&) = delete;

  // NAME=value entries that run a program in this prefix, quietly and with a
  // fixed locale.
  const std::vector<std::string>& environment() const { return environment_; }

 private:
  std::string path_;
  std::vector<std::string> environment_;
  std::unique_ptr<testing::ChildProcess> traced_server_;
};

}  // namespace quorvane::bench

#endif  // QUORVANE_BENCH_KEPT_WINE_PREFIX_H_
