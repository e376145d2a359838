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

void PrintFigure(const Figure& figure) {
  std::string ratio = "—";
  std::string verdict = "for reference";
  if (figure.kind != GoalKind::kNone) {
    ratio = figure.goal != 0 ? Fixed(figure.value / figure.goal, 2) : "—";
    const bool met = figure.kind == GoalKind::kAtMost ? figure.value <= figure.goal
                                                      : figure.value >= figure.goal;
    verdict = met ? "met" : "**missed**";
  }
  std::printf("| %s | %s | %s | %s | %s |\n", figure.name.c_str(), figure.measured.c_str(),
              figure.kind == GoalKind::kNone ? "—" : figure.goal_text.c_str(), ratio.c_str(),
              verdict.c_str());
  std::fflush(stdout);
}

}  // namespace quorvane::bench
