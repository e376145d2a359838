// One timed listing of an X display by quorvane or by a peer program.
#ifndef QUORVANE_BENCH_X11_LISTING_RUNS_H_
#define QUORVANE_BENCH_X11_LISTING_RUNS_H_

#include <string>
#include <vector>

#include "measured_run.h"
#include "window_trees.h"

namespace quorvane::bench {

// quorvane lists display, writing its report in a directory of its own as a
// user would. With check, the report must hold the tree's lines, so that a run
// that listed less does not pass for a fast one. Throws unless it exits 0.
MeasuredRun RunQuorvane(const std::string& display, const WindowTree& tree, bool check);

// A peer program (argv) lists display. Throws unless it exits 0 in time.
MeasuredRun RunPeer(const std::string& display, const std::vector<std::string>& argv,
                    double timeout_seconds = 600);

// The X round trips of one listing of display, by the back end's own count
// (x11_round_trips). Throws unless it succeeds.
long RoundTrips(const std::string& display);

// The number of lines `wmctrl` prints with arguments on display, -1 when it
// fails (no window manager yet).
long WmctrlLines(const std::string& display, const std::vector<std::string>& arguments);

// "0.123 s" below a second, "12.34 s" above.
std::string Seconds(double seconds);

}  // namespace quorvane::bench

#endif  // QUORVANE_BENCH_X11_LISTING_RUNS_H_
