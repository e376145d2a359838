// Checks of one quorvane run that several end-to-end suites share.
#ifndef QUORVANE_TESTS_SUPPORT_LISTING_CHECKS_H_
#define QUORVANE_TESTS_SUPPORT_LISTING_CHECKS_H_

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/crlf_lines.h"
#include "support/subprocess.h"

namespace quorvane::testing {

// A normal run that wrote lines (CR LF ended, top-level lines only) to standard
// output and the same bytes to its report file.
inline void ExpectCleanListing(const RunResult& process, const std::string& report,
                               const std::string& lines) {
  EXPECT_TRUE(process.exited);
  EXPECT_EQ(process.exit_code, 0);
  EXPECT_EQ(process.err, "");
  EXPECT_EQ(process.out, lines);
  EXPECT_EQ(report, lines);
}

// A run on a desktop where a window titled "stable" stands while windows titled
// "churn" come and go: a normal run whose every line matches line and that lists
// the stable window once. Returns how many churn windows it listed.
inline int ExpectStableAmidChurn(const RunResult& process, const std::string& report,
                                 const std::regex& line) {
  EXPECT_TRUE(process.exited);
  EXPECT_EQ(process.exit_code, 0);
  EXPECT_EQ(process.err, "");
  int stable_lines = 0;
  int churn_lines = 0;
  for (const std::string& listed : SplitCrLfLines(process.out)) {
    EXPECT_TRUE(std::regex_match(listed, line)) << "stray line: " << listed;
    if (listed.find("churn") != std::string::npos) ++churn_lines;
    if (listed.find("stable") != std::string::npos) ++stable_lines;
  }
  EXPECT_EQ(stable_lines, 1) << process.out;
  EXPECT_EQ(report, process.out);
  return churn_lines;
}

// How many round trips a Wayland client asked for, from libwayland's own trace
// of the messages it sent (WAYLAND_DEBUG=client on its standard error): a
// sync request on the display, written wl_display@1 up to libwayland 1.22 and
// wl_display#1 from 1.23 on.
inline int RoundTripsInTrace(const std::string& trace) {
  int count = 0;
  for (const char* sync : {"-> wl_display@1.sync(", "-> wl_display#1.sync("}) {
    for (std::size_t at = 0; (at = trace.find(sync, at)) != std::string::npos; ++at) ++count;
  }
  return count;
}

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_SUPPORT_LISTING_CHECKS_H_
