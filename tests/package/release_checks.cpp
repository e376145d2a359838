/*
 * Drives installed programs and system tools as child processes and turns their exit codes, output
 * and files into test expectations. RunMan only collects a rendering, which a caller hands to
 * ExpectCleanManualPage; ExpectExtensionFor takes the text it parses from Output. The ASSERT
 * macros here end only the helper they stand in, so a test that calls one goes on to its next
 * statement. Nothing is kept between calls.
 */
#include "package/release_checks.h"

#include <gtest/gtest.h>

#include "support/crlf_lines.h"
#include "support/xvfb.h"
#include "x11/x11_desktop.h"

namespace quorvane::testing {

void ExpectListsSmallDesktop(const std::string& program) {
  Xvfb xvfb;
  WindowTree tree(xvfb.display(),
                  "window net_wm_name=Editor\n"
                  "  window net_wm_name=Toolbar\n"
                  "    window wm_name=Open\n"
                  "  window wm_name=Status\n"
                  "window unmapped net_wm_name=Hidden\n");
  const std::string directory = MakeTempDir();
  RunOptions options = QuorvaneOptions(xvfb.display(), directory);
  // Only the program is swapped; the other arguments stay as QuorvaneOptions set them for this
  // display and directory.
  options.argv.front() = program;
  const RunResult run = RunProcess(options);
  // The report has to be in memory before the next line deletes its directory.
  const std::string report = ReadFileBytes(directory + "/Quorvane1.txt");
  RemoveTree(directory);

  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  const std::string top = "*Editor:" + tree.Handle(0);
  // Standard output puts a space before each title below the top line, after the tab if there is
  // one; the report has none. Open, nested in Toolbar, is expected twice, with a tab and then
  // without. The unmapped Hidden must appear in neither.
  EXPECT_EQ(run.out, CrLfLines({top, " Toolbar", "\t Open", " Open", " Status"}));
  EXPECT_EQ(report, CrLfLines({top, "Toolbar", "\tOpen", "Open", "Status"}));
}

RunResult RunMan(const std::vector<std::string>& arguments) {
  RunOptions options;
  options.argv = {"man", "--warnings"};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  // Plain text of a fixed width, whatever the terminal and locale of the caller.
  options.env = {"MANWIDTH=80", "MAN_KEEP_FORMATTING=", "LC_ALL=C.UTF-8", "PAGER=cat",
                 "MANPAGER=cat"};
  return RunProcess(options);
}

void ExpectCleanManualPage(const RunResult& rendering) {
  EXPECT_EQ(rendering.exit_code, 0) << rendering.err;
  EXPECT_EQ(rendering.err, "") << "warnings while rendering";
  EXPECT_NE(rendering.out.find("quorvane " QUORVANE_VERSION), std::string::npos)
      << "the version is not on the page:\n"
      << rendering.out;
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "EXIT STATUS",
                              "ENVIRONMENT", "EXAMPLES", "NOTES", "SEE ALSO"}) {
    // A heading counts only when it fills a line from its first column, so the word NAME in
    // running text does not pass. This relies on RunMan's plain output: formatting bytes around a
    // heading would break the match.
    EXPECT_NE(rendering.out.find(std::string("\n") + section + "\n"), std::string::npos)
        << "no section " << section;
  }
}

void ExpectKWinDesktopEntry(const std::string& path, const std::string& exec) {
  const std::string entry = ReadFileBytes(path);
  ASSERT_FALSE(entry.empty()) << path << " is missing";
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
  const std::vector<std::string> lines = {
      "Type=Application", "Exec=" + exec, "NoDisplay=true",
      "X-KDE-Wayland-Interfaces=org_kde_plasma_window_management"};
  for (const std::string& line : lines) {
    // The line breaks on both sides demand the whole line: a TryExec key or an extra argument
    // after the program does not satisfy Exec. The caller passes exec already quoted and escaped
    // as the entry spells it.
    EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << "no " << line << " in\n"
                                                                  << entry;
  }
  RunOptions validate;
  validate.argv = {"desktop-file-validate", path};
  const RunResult validated = RunProcess(validate);
  EXPECT_EQ(validated.exit_code, 0);
  EXPECT_EQ(validated.out + validated.err, "");
}

void ExpectExtensionFor(const std::string& directory, const std::string& binary) {
  // Read as GNOME Shell reads it: JSON, through gjs.
  const char* read_metadata =
      "const [, bytes] = imports.gi.GLib.file_get_contents(ARGV[0]);"
      "const metadata = JSON.parse(new TextDecoder().decode(bytes));"
      "print(metadata.uuid);"
      "print(metadata['quorvane-binary']);"
      "print(metadata['shell-version'].join(' '));";
  // Three lines come back: the uuid, the binary's path with its JSON escapes undone, and the
  // versions joined by spaces, such as "45 46".
  const std::string metadata = Output({"gjs", "-c", read_metadata, directory + "/metadata.json"});
  // The form this machine's own GNOME Shell loads, the Shell of the release
  // the package is for: 44 and earlier the imports form, 45 and later modules.
  const std::string version = Output({"gnome-shell", "--version"});
  const std::size_t digits = version.find_first_of("0123456789");
  ASSERT_NE(digits, std::string::npos) << version;
  // The conversion stops at the first character that is not a digit, so "GNOME Shell 45.2" gives
  // 45.
  const int shell = std::stoi(version.substr(digits));
  const std::string form = shell < 45 ? "imports" : "module";
  const std::string head = "window-list@quorvane\n" + binary + "\n";
  // Passing this also proves that metadata reaches at least to head.size(), which the append below
  // needs as a valid offset.
  ASSERT_EQ(metadata.substr(0, head.size()), head) << metadata;
  // The imports form names 43 and 44, the module form 45 and on: the Shell's
  // own among them.
  const std::size_t end = metadata.find('\n', head.size());
  // Spaces at both ends make every version a separate word: "45 46" becomes " 45 46 ", where " 45
  // " is found but " 4 " is not.
  std::string shells(1, ' ');
  shells.append(metadata, head.size(), end == std::string::npos ? end : end - head.size());
  shells.push_back(' ');
  std::string own = std::to_string(shell);
  own.insert(own.begin(), ' ');
  own.push_back(' ');
  EXPECT_NE(shells.find(own), std::string::npos)
      << "GNOME Shell " << shell << " is not among the versions named: " << shells;
  // The nearest version of the other form must be absent, since one extension.js cannot serve
  // both.
  EXPECT_EQ(shells.find(form == "imports" ? " 45 " : " 44 "), std::string::npos) << shells;

  // The entry of that form, around the one listing file.
  const std::string source = QUORVANE_SOURCE_DIR "/gnome-shell/";
  EXPECT_EQ(ReadFileBytes(directory + "/extension.js"),
            ReadFileBytes(source + "extension-" + form + ".js"));
  const std::string listing = ReadFileBytes(source + "windowList.js");
  // The module form is the same listing with one export line appended, compared byte for byte.
  EXPECT_EQ(ReadFileBytes(directory + "/windowList.js"),
            form == "imports" ? listing : listing + "\nexport {WindowListService};\n");
}

std::string Output(const std::vector<std::string>& argv) {
  RunOptions options;
  options.argv = argv;
  const RunResult result = RunProcess(options);
  // An ASSERT cannot be used in a function that returns a value, so after a failure the caller
  // still receives whatever was printed. argv must not be empty.
  EXPECT_EQ(result.exit_code, 0) << argv.front() << ": " << result.err;
  return result.out;
}

}  // namespace quorvane::testing
