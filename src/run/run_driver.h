// One run: set up the run state, choose the report file, read the command-line
// word, walk the desktop.
#ifndef QUORVANE_RUN_RUN_DRIVER_H_
#define QUORVANE_RUN_RUN_DRIVER_H_

#include <exception>
#include <string>
#include <vector>

namespace quorvane {

class ConsoleChannel;
class WindowSystem;

// Runs the listing and returns 0. arguments are the command-line arguments after
// the program name. A run in which anything failed, whether the error left the
// top-level pass or a descendant walk discarded it and went on, throws the first
// failure of the run once the walk is over.
int RunQuorvane(const std::vector<std::u16string>& arguments, WindowSystem& windows,
                ConsoleChannel& console);

// RunQuorvane inside the fatal-error path: an error that escapes it writes out what
// the console still buffers, reports the error's kind and message as one line on
// standard error and yields exit status 1.
int RunToExitStatus(const std::vector<std::u16string>& arguments,
                    WindowSystem& windows, ConsoleChannel& console);

// Opens the platform's desktop and lists it through RunToExitStatus on standard
// output; a desktop that cannot be reached is reported like any fatal error.
int ListDesktop(const std::vector<std::u16string>& arguments);

// Writes the fatal report of error as one line on standard error.
void ReportFatalError(const std::exception& error);

// Writes "quorvane: " and notice as one line on standard error.
void ReportNotice(const std::string& notice);

// Writes text on standard error as one line: much of what a run says there
// quotes other programs (bus peers, compositors), so it is cleaned as window
// titles are and cut to kErrorLineCharacters.
void WriteErrorLine(const std::string& text);

}  // namespace quorvane

#endif  // QUORVANE_RUN_RUN_DRIVER_H_
