/*
 * Turns measured numbers into markdown table rows and judges them against their goals. A caller
 * reduces its runs with Median, words the result with Fixed or Grouped, and passes both in a
 * Figure. FigureRow picks the verdict and PrintFigure writes the row out; no state is kept between
 * calls.
 */
#include "figure_table.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace quorvane::bench {

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string Grouped(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: in 11000 that is at i = 2,
    // giving 11,000.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return value < 0 ? "-" + grouped : grouped;
}

double Median(std::vector<double> values) {
  if (values.empty()) throw std::invalid_argument("median of nothing");
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string FigureRow(const Figure& figure, std::span<const double> differences) {
  std::string ratio = "—";
  std::string verdict = "for reference";
  // Failure is decided before the goal, so a negative time cannot pass a kAtMost goal. For kNone
  // only differences can fail the row.
  const bool failed = (figure.kind != GoalKind::kNone && figure.value < 0) ||
                      std::any_of(differences.begin(), differences.end(),
                                  [](double difference) { return difference < 0; });
  if (failed) {
    verdict = "**failed measurement**";
  } else if (figure.kind != GoalKind::kNone) {
    ratio = figure.goal != 0 ? Fixed(figure.value / figure.goal, 2) : "—";
    const bool met = figure.kind == GoalKind::kAtMost ? figure.value <= figure.goal
                                                      : figure.value >= figure.goal;
    verdict = met ? "met" : "**missed**";
  }
  return "| " + figure.name + " | " + figure.measured + " | " +
         (figure.kind == GoalKind::kNone ? "—" : figure.goal_text) + " | " + ratio + " | " +
         verdict + " |";
}

void PrintFigure(const Figure& figure, std::span<const double> differences) {
  std::printf("%s\n", FigureRow(figure, differences).c_str());
  std::fflush(stdout);
}

}  // namespace quorvane::bench
