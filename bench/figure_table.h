// The rows of the benchmark table that scripts/bench prints: each figure with its
// goal, the measured value divided by the goal, and whether the goal was met.
#ifndef QUORVANE_BENCH_FIGURE_TABLE_H_
#define QUORVANE_BENCH_FIGURE_TABLE_H_

#include <span>
#include <string>
#include <vector>

namespace quorvane::bench {

enum class GoalKind { kAtMost, kAtLeast, kNone };

struct Figure {
  std::string name;      // what was measured, on what
  std::string measured;  // the figure as shown, with its unit and any detail
  double value = 0;      // the figure compared with the goal
  GoalKind kind = GoalKind::kNone;
  double goal = 0;
  std::string goal_text;  // the goal as shown
};

// One markdown table row: | figure | measured | goal | measured / goal | verdict |
// differences are those of medians (or of times) the figure was computed from:
// one below zero, or a figure below zero, is noise larger than what was measured,
// and the verdict is "failed measurement", never "met".
std::string FigureRow(const Figure& figure, std::span<const double> differences = {});
// Prints FigureRow and a newline on standard output at once.
void PrintFigure(const Figure& figure, std::span<const double> differences = {});

// Fixed-point text with digits after the point.
std::string Fixed(double value, int digits);
// An integer with thousands separators: 11,000.
std::string Grouped(long long value);

double Median(std::vector<double> values);

}  // namespace quorvane::bench

#endif  // QUORVANE_BENCH_FIGURE_TABLE_H_
