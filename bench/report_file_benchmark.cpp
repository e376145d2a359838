// What one listed line costs on its way out, in nanoseconds per line:
// AppendLineToFile (open, write, close) on a real file in a temporary directory,
// and the console channel when standard output is a file, not a terminal (a
// buffer written out per 64 KiB).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "report/console_channel.h"
#include "report/file_descriptor.h"
#include "report/report_file.h"
#include "support/subprocess.h"

namespace quorvane {
namespace {

// A line as long as a typical descendant's: a few tabs and a window's text.
const std::string kLine = "\t\tChild window 123.4 of a typical application";

void BM_AppendLineToFile(benchmark::State& state) {
  const std::string directory = testing::MakeTempDir();
  const std::string name = directory + "/Quorvane1.txt";
  for (auto _ : state) AppendLineToFile(name, kLine, true);
  testing::RemoveTree(directory);
}

void BM_ConsoleLineToFile(benchmark::State& state) {
  const std::string directory = testing::MakeTempDir();
  {
    FileDescriptor output(::open((directory + "/console.txt").c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ConsoleChannel console(output.get());
    const std::u16string line(kLine.begin(), kLine.end());
    for (auto _ : state) console.WriteLine(line);
    console.Flush();
  }
  testing::RemoveTree(directory);
}

BENCHMARK(BM_AppendLineToFile)->UseRealTime();
BENCHMARK(BM_ConsoleLineToFile)->UseRealTime();

}  // namespace
}  // namespace quorvane

BENCHMARK_MAIN();
