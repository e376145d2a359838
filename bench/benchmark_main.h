// What every benchmark program that prints rows of the table does in main():
// "--quick" as its first argument asks for fewer runs, and an error ends it with
// status 1 and one line on standard error, after the program's name.
#ifndef QUORVANE_BENCH_BENCHMARK_MAIN_H_
#define QUORVANE_BENCH_BENCHMARK_MAIN_H_

#include <functional>

namespace quorvane::bench {

int RunBenchmark(int argc, char** argv, const char* program,
                 const std::function<void(bool quick)>& run);

}  // namespace quorvane::bench

#endif  // QUORVANE_BENCH_BENCHMARK_MAIN_H_
