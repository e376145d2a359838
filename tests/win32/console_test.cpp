// quorvane.exe writing to a real console: the console gets its lines in its own
// output code page, while the report file stays in the ANSI code page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/wine_desktop.h"

namespace quorvane::testing {
namespace {

// The same path as Windows sees it, on the drive Wine maps to the root.
std::string WindowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

class WineConsoleTest : public WineTest {
 protected:
  // Runs quorvane.exe on a new console in code_page, hosted by win32_console.exe,
  // which reports the exit status and then the console's rows.
  RunResult RunOnConsole(const std::string& code_page) {
    RunOptions options;
    options.argv = WineCommand({WindowsProgram("win32_console.exe"), code_page,
                                WindowsPath(WindowsProgram("quorvane.exe"))});
    options.env = WineDesktop::Get()->environment();
    options.cwd = directory_;
    return RunProcess(options);
  }
};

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
    RunResult run = RunOnConsole(c.code_page);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> rows = Rows(run.out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "exit 0");
    EXPECT_EQ(LinesFrom(rows, top, 2), (std::vector<std::string>{top, c.shown}));
    EXPECT_EQ(LinesFrom(CrLfLines(Report(++run_number)), top, 2),
              (std::vector<std::string>{top, "caf\xE9 \x80 ? -"}));
  }
}

// Symbols that best fit onto control bytes in the OEM code pages 437 and 850 and
// in the ANSI code page 874: U+25D9 onto LF, U+266A onto CR, U+2190 onto ESC,
// U+2022 onto BEL (0x95 in 874), U+2192 onto 0x1A, U+25CB onto TAB.
constexpr const char* kControlSymbolsTree =
    "window \"Symbols \u2190[2J\"\n"
    "  window \"a\u25d9b c\u266ad e\u2190[2Jf g\u2022h i\u2192j k\u25cbl\"\n"
    "    window \"\u25cbm\"\n";

TEST_F(WineConsoleTest, SymbolsThatBestFitOntoControlBytesReachNoConsole) {
  TestTree tree(kControlSymbolsTree);
  const std::string top = "*Symbols ?[2J:" + tree.Handle(0);
  for (const char* code_page : {"437", "850"}) {
    SCOPED_TRACE(code_page);
    RunResult run = RunOnConsole(code_page);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> rows = Rows(run.out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "exit 0");
    // One row per line, in order, nothing erased or moved: the grandchild's row
    // starts with the console's rendering of its tab.
    std::vector<std::string> listed = LinesFrom(rows, top, 3);
    ASSERT_EQ(listed.size(), 3u) << run.out;
    EXPECT_EQ(listed[1], " a?b c?d e?[2Jf g?h i?j k?l");
    EXPECT_NE(listed[2].find(" ?m"), std::string::npos) << listed[2];
    EXPECT_EQ(listed[2].find_first_not_of(" \t"), listed[2].size() - 2) << listed[2];
  }
}

TEST_F(WineConsoleTest, SymbolsThatBestFitOntoControlBytesReachNoPipeAndNoReportFile) {
  // Thai Windows has the ANSI code page 874, which maps these symbols as 437 does.
  TestTree tree(kControlSymbolsTree);
  const std::string top = "*Symbols ?[2J:" + tree.Handle(0);
  RunOptions options;
  options.argv = WineCommand({WindowsProgram("quorvane.exe")});
  options.env = WineDesktop::Get()->environment();
  for (std::string& entry : options.env) {
    if (entry.rfind("LC_ALL=", 0) == 0) entry = "LC_ALL=th_TH.UTF-8";
  }
  options.cwd = directory_;
  RunResult run = RunProcess(options);
  ExpectSuccess(run);
  EXPECT_EQ(LinesFrom(CrLfLines(run.out), top, 4),
            (std::vector<std::string>{top, " a?b c?d e?[2Jf g\x95h i?j k?l", "\t ?m", " ?m"}));
  EXPECT_EQ(LinesFrom(CrLfLines(Report(1)), top, 4),
            (std::vector<std::string>{top, "a?b c?d e?[2Jf g\x95h i?j k?l", "\t?m", "?m"}));
}

}  // namespace
}  // namespace quorvane::testing
