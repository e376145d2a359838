// The walk alone over the in-memory tree, with a sink that discards lines: visits
// per second and heap allocations per visit.
#include <benchmark/benchmark.h>

#include "allocation_counter.h"
#include "run/run_state.h"
#include "walk/memory/memory_window_system.h"
#include "walk/window_walk.h"

namespace quorvane {
namespace {

long listed_lines = 0;
void DiscardLines(std::u16string_view, std::u16string_view) { ++listed_lines; }

// 1,000 titled top-level windows with 9 titled children each: 10,000 windows.
void BuildWideTree(MemoryWindowSystem& windows, bool titled) {
  WindowHandle next = 1;
  for (int top = 0; top < 1000; ++top) {
    WindowHandle parent = next++;
    windows.Add(parent, 0, u"Top-level window title");
    for (int child = 0; child < 9; ++child)
      windows.Add(next++, parent, titled ? u"Child window text" : u"");
  }
}

// One top-level window over a chain 18 deep: 2^18 - 1 descendant visits.
void BuildDeepChain(MemoryWindowSystem& windows, bool titled) {
  windows.Add(1, 0, u"Top");
  for (WindowHandle level = 1; level <= 18; ++level)
    windows.Add(level + 1, level, titled ? u"Chain link text" : u"");
}

void RunWalk(benchmark::State& state, void (*build)(MemoryWindowSystem&, bool)) {
  bool titled = state.range(0) != 0;
  MemoryWindowSystem windows;
  windows.CountCalls(false);
  build(windows, titled);
  TheRun.Windows = &windows;
  TheRun.ReportWindow = DiscardLines;
  TheRun.VisibleOnly = false;

  // Visits per walk, from one walk with call counting on: without "visible", every
  // top-level visit asks for visibility once and every descendant visit asks for
  // children once.
  windows.CountCalls(true);
  windows.EnumWindows(TopWindowProc, 0);
  using Call = MemoryWindowSystem::Call;
  long visits = windows.CallCount(Call::kHasChildWindow) + windows.CallCount(Call::kIsWindowVisible);
  windows.CountCalls(false);

  long allocations_before = HeapAllocations();
  listed_lines = 0;
  for (auto _ : state) {
    windows.EnumWindows(TopWindowProc, 0);
  }
  long total_visits = visits * static_cast<long>(state.iterations());
  state.counters["visits/s"] =
      benchmark::Counter(static_cast<double>(total_visits), benchmark::Counter::kIsRate);
  state.counters["allocs/visit"] =
      static_cast<double>(HeapAllocations() - allocations_before) / total_visits;
  state.counters["lines/walk"] = static_cast<double>(listed_lines) / state.iterations();
  TheRun.LastWindow.reset();
  TheRun.ReportWindow = ReportToConsoleAndFile;
}

void BM_WalkWideTree(benchmark::State& state) { RunWalk(state, BuildWideTree); }
void BM_WalkDeepChain(benchmark::State& state) { RunWalk(state, BuildDeepChain); }

BENCHMARK(BM_WalkWideTree)->ArgName("titled")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkDeepChain)->ArgName("titled")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane

BENCHMARK_MAIN();
