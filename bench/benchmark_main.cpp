/*
 * Runs a benchmark's body and turns a std::exception from it into an exit status; anything else
 * thrown passes through, and --quick counts only as argv[1].
 */
#include "benchmark_main.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace quorvane::bench {

int RunBenchmark(int argc, char** argv, const char* program,
                 const std::function<void(bool quick)>& run) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  try {
    run(quick);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", program, error.what());
    return 1;
  }
}

}  // namespace quorvane::bench
