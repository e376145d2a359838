// The report file: choosing its name and appending one line at a time.
#ifndef QUORVANE_REPORT_REPORT_FILE_H_
#define QUORVANE_REPORT_REPORT_FILE_H_

#include <string>
#include <string_view>

namespace quorvane {

// prefix + n + "." + extension for the smallest n >= 1 at which no file exists.
// Only files count as taken (a directory, or a link to a directory or to nothing,
// does not); creates nothing.
std::u16string NextFreeFileName(std::u16string_view prefix,
                                std::u16string_view extension);

// True when a file (not a directory, nor a link to one or to nothing) of that name
// exists. A file held open by another process still exists. A look that is
// interrupted (EINTR) is made again, never taken for "no file".
bool IsExistingFile(const std::u16string& name);

// Appends line (8-bit text), and CR LF when addLineBreak, at the end of fileName,
// creating the file when it does not exist. A call that is interrupted (EINTR,
// which an interruptible network file system answers whatever the cause) is made
// again; every other failure is silent: the line is lost from the file and the
// run goes on. The file is open only during the call, and the bytes land whole at
// the end of the file, never truncating it, whatever other processes do meanwhile.
void AppendLineToFile(const std::string& fileName, std::string_view line,
                      bool addLineBreak);

}  // namespace quorvane

#endif  // QUORVANE_REPORT_REPORT_FILE_H_
