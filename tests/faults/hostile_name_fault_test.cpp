// Window names as hostile as a program on the desktop can make them: a megabyte
// long, full of NULs, control characters, invalid UTF-8, COMPOUND_TEXT escape
// sequences. Each window still makes one line, cut to 99 or 199 code units, and
// no control byte reaches either channel.
#include <cstddef>
#include <string>
#include <vector>

#include "faults/fault_desktop.h"

namespace quorvane::testing {
namespace {

class FaultHostileNameTest : public FaultTest {};

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The first count pieces of pieces repeated without end.
std::string Cycle(const std::vector<const char*>& pieces, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += pieces[i % pieces.size()];
  return text;
}

struct HostileNameRow {
  const char* name;
  const char* properties;  // of an x11_tree window line; about 1 MiB each
  // The listed text, UTF-8, for a buffer that holds `units` UTF-16 code units;
  // nullptr: the window is not listed.
  std::string (*listed)(std::size_t units);
};

const HostileNameRow kRows[] = {
    {"1 MiB of Latin-1", "wm_name=\"x\"*1048576",
     [](std::size_t units) { return std::string(units, 'x'); }},
    {"1 MiB of three-byte UTF-8", "net_wm_name=\"\\xe2\\x82\\xac\"*349525",
     [](std::size_t units) { return Cycle({"\xE2\x82\xAC"}, units); }},
    {"1 MiB of four-byte UTF-8, cut inside a pair", "net_wm_name=\"\\xf0\\x9f\\x98\\x80\"*262144",
     [](std::size_t units) {
       // An odd count of units ends in half a surrogate pair, written as U+FFFD.
       return Cycle({"\xF0\x9F\x98\x80"}, units / 2) + (units % 2 ? kReplacement : "");
     }},
    {"1 MiB of NULs", "wm_name=\"\\x00\"*1048576", nullptr},
    {"1 MiB NUL-separated list", "net_wm_name=\"ok\\x00\"*349525",
     [](std::size_t) { return std::string("ok"); }},
    {"1 MiB starting with a NUL falls back to WM_NAME",
     "net_wm_name=\"\\x00x\"*524288 wm_name=fallback",
     [](std::size_t) { return std::string("fallback"); }},
    {"1 MiB of C0 and C1 controls in Latin-1",
     "wm_name=\"\\x01\\x1b\\t\\n\\r\\x7f\\x85\\x9b\"*131072",
     [](std::size_t units) { return Cycle({kReplacement}, units); }},
    {"1 MiB of C1 controls in UTF-8", "net_wm_name=\"\\xc2\\x85\\xc2\\x9b\"*262144",
     [](std::size_t units) { return Cycle({kReplacement}, units); }},
    {"1 MiB of text and escape characters", "net_wm_name=\"a\\x1b\"*524288",
     [](std::size_t units) { return Cycle({"a", kReplacement}, units); }},
    {"1 MiB of invalid bytes", "net_wm_name=\"\\xff\\xfe\\xc0\\xaf\"*262144",
     [](std::size_t units) { return Cycle({kReplacement}, units); }},
    {"1 MiB of sequences cut short", "net_wm_name=\"\\xe2\\x82\"*524288",
     [](std::size_t units) { return Cycle({kReplacement}, units); }},
    {"1 MiB of encoded surrogates", "net_wm_name=\"\\xed\\xa0\\x80\"*349525",
     [](std::size_t units) { return Cycle({kReplacement}, units); }},
    // ESC - A designates Latin-1 for the right half again.
    {"1 MiB of COMPOUND_TEXT with escape sequences",
     "wm_name:COMPOUND_TEXT=\"\\x1b-A\\xe9t\\xe9\"*174763",
     [](std::size_t units) { return Cycle({"\xC3\xA9", "t", "\xC3\xA9"}, units); }},
    // 121 bytes a character: the name must be fetched far beyond 3 bytes a unit.
    {"1 MiB of COMPOUND_TEXT mostly designations",
     "wm_name:COMPOUND_TEXT=\"\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B"
     "\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B"
     "\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B"
     "\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(B\\x1b(Bx\"*8666",
     [](std::size_t units) { return std::string(units, 'x'); }},
    {"1 MiB of COMPOUND_TEXT cut segments and controls",
     "wm_name:COMPOUND_TEXT=\"\\x1b%G\\xe2\\x82\\xac\\x1b%@\\x9b5m\\x1b$(B$\\t\"*58254",
     [](std::size_t units) {
       return Cycle({"\xE2\x82\xAC", kReplacement, kReplacement, kReplacement}, units);
     }},
};

// Every line: tabs, then text without a control character (C0, DEL or C1 in
// UTF-8), then CR LF.
void ExpectNoControlBytes(const std::string& text, const char* channel) {
  std::size_t line_start = 0;
  bool in_tabs = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      line_start = ++i + 1;
      in_tabs = true;
      continue;
    }
    if (byte == '\t' && in_tabs) continue;
    in_tabs = false;
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || c1) {
      ADD_FAILURE() << channel << ": control byte " << static_cast<int>(byte) << " in the line at "
                    << line_start;
      return;
    }
  }
}

TEST_F(FaultHostileNameTest, EveryWindowMakesOneCleanLineCutToItsBuffer) {
  // Each row is a top-level window with a child of the same name, so both
  // buffers are tried: 100 code units at the top level, 200 below.
  std::string description;
  for (const HostileNameRow& row : kRows) {
    description += Cat({"window ", row.properties, "\n  window ", row.properties, "\n"});
  }
  WindowTree tree(display(), description);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    if (kRows[i].listed == nullptr) continue;
    expected.push_back(Cat({"*", kRows[i].listed(99), ":", tree.Handle(2 * i)}));
    expected.push_back(Cat({" ", kRows[i].listed(199)}));
  }

  const QuorvaneRun run = RunQuorvane(display());

  EXPECT_TRUE(run.process.exited);
  EXPECT_EQ(run.process.exit_code, 0);
  EXPECT_EQ(run.process.err, "");
  ExpectNoControlBytes(run.process.out, "console");
  ExpectNoControlBytes(run.report, "report file");
  // Line by line, so that a failure names the row.
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> split;
    std::size_t start = 0;
    for (std::size_t end; (end = run.process.out.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      split.push_back(run.process.out.substr(start, end - start));
    }
    return split;
  }();
  ASSERT_EQ(lines.size(), expected.size()) << "not one line per listed window";
  for (std::size_t i = 0, line = 0; i < std::size(kRows); ++i) {
    if (kRows[i].listed == nullptr) continue;
    SCOPED_TRACE(kRows[i].name);
    EXPECT_EQ(lines[line], expected[line]) << "top-level window";
    EXPECT_EQ(lines[line + 1], expected[line + 1]) << "its child";
    line += 2;
  }
  EXPECT_EQ(run.process.out, CrLfLines(expected));
  EXPECT_EQ(run.report, FileLinesOf(CrLfLines(expected)));
}

}  // namespace
}  // namespace quorvane::testing
