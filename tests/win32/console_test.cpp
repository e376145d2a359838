// quorvane.exe writing to a real console: the console gets its lines in its own
// output code page, while the report file stays in the ANSI code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/wine_desktop.h"

namespace quorvane::testing {
namespace {

class WineConsoleTest : public WineTest {};

// The same path as Windows sees it, on the drive Wine maps to the root.
std::string WindowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

// A split of the tool's report: its first line, then one entry per console row.
std::vector<std::string> Rows(const std::string& text) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    rows.push_back(text.substr(start, end - start));
  return rows;
}

struct CodePageCase {
  const char* name;
  const char* code_page;
  const char* shown;  // the descendant's console row, in UTF-8
};

// e-acute is in all three; the euro sign is not in 437; Zhe only in UTF-8; the
// box-drawing line is in 437 and best-fits to '-' in 1252.
const CodePageCase kCodePageCases[] = {
    {"OEM United States", "437", " caf\u00e9 ? ? \u2500"},
    {"ANSI Western", "1252", " caf\u00e9 \u20ac ? -"},
    {"UTF-8", "65001", " caf\u00e9 \u20ac \u0416 \u2500"},
};

TEST_F(WineConsoleTest, ConsoleShowsItsOwnCodePageAndTheFileStaysAnsi) {
  TestTree tree(
      "window \"Console test\"\n"
      "  window \"caf\\u00e9 \\u20ac \\u0416 \\u2500\"\n");
  const std::string top = "*Console test:" + tree.Handle(0);
  int run_number = 0;
  for (const CodePageCase& c : kCodePageCases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.argv = {"wine", WindowsProgram("win32_console.exe"), c.code_page,
                    WindowsPath(WindowsProgram("quorvane.exe"))};
    options.env = WineDesktop::Get()->environment();
    options.cwd = directory_;
    RunResult run = RunProcess(options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> rows = Rows(run.out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "exit 0");
    EXPECT_EQ(LinesFrom(rows, top, 2), (std::vector<std::string>{top, c.shown}));
    EXPECT_EQ(LinesFrom(CrLfLines(Report(++run_number)), top, 2),
              (std::vector<std::string>{top, "caf\xE9 \x80 ? -"}));
  }
}

}  // namespace
}  // namespace quorvane::testing
