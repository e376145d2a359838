#include "figure_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::bench {
namespace {

// The verdict, the row's last cell.
std::string Verdict(const std::string& row) {
  const std::size_t end = row.rfind(" |");
  const std::size_t start = row.rfind("| ", end - 1) + 2;
  return row.substr(start, end - start);
}

TEST(FigureTableTest, VerdictOfEachFigure) {
  struct Case {
    const char* name;
    double value;
    GoalKind kind;
    double goal;
    std::vector<double> differences;
    std::string verdict;
  } cases[] = {
      {"at most, within", 0.9, GoalKind::kAtMost, 1.1, {}, "met"},
      {"at most, over", 1.2, GoalKind::kAtMost, 1.1, {}, "**missed**"},
      {"at least, over", 6e6, GoalKind::kAtLeast, 5e6, {}, "met"},
      {"at least, under", 4e6, GoalKind::kAtLeast, 5e6, {}, "**missed**"},
      {"no goal", 3, GoalKind::kNone, 0, {}, "for reference"},
      // A time per window from the difference of two medians, which came out below
      // zero: -32 µs a window for the floor, so quorvane's 193 µs gave -6.02.
      {"ratio below zero from a difference below zero", -6.02, GoalKind::kAtMost, 1.1,
       {193e-6, -32e-6}, "**failed measurement**"},
      // Two differences below zero make a ratio above zero that would pass.
      {"ratio above zero from two differences below zero", 0.8, GoalKind::kAtMost, 1.1,
       {-32e-6, -40e-6}, "**failed measurement**"},
      {"a difference below zero as the figure itself", -0.01, GoalKind::kAtMost, 0.15,
       {-0.01}, "**failed measurement**"},
      {"a figure below zero whatever it came from", -1, GoalKind::kAtMost, 8, {},
       "**failed measurement**"},
      {"differences above zero", 0.9, GoalKind::kAtMost, 1.1, {193e-6, 215e-6}, "met"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Figure figure{"figure", "measured", c.value, c.kind, c.goal, "goal"};
    EXPECT_EQ(Verdict(FigureRow(figure, c.differences)), c.verdict)
        << FigureRow(figure, c.differences);
  }
}

TEST(FigureTableTest, AFailedMeasurementShowsNoRatio) {
  Figure figure{"figure", "-32 µs", -6.02, GoalKind::kAtMost, 1.1, "≤ 1.1x"};
  EXPECT_EQ(FigureRow(figure), "| figure | -32 µs | ≤ 1.1x | — | **failed measurement** |");
  figure.value = 0.55;
  EXPECT_EQ(FigureRow(figure), "| figure | -32 µs | ≤ 1.1x | 0.50 | met |");
}

}  // namespace
}  // namespace quorvane::bench
