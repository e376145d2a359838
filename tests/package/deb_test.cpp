// The Debian package that scripts/package wrote to dist/: its control fields and
// layout, and a real install and removal on this machine (CI runs as root).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gnome/gnome_session.h"
#include "package/release_checks.h"
#include "support/subprocess.h"

namespace quorvane::testing {
namespace {

// A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Strips spaces and newlines only, so a tab at either end stays. Text of nothing else gives "".
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \n") - first + 1);
}

std::string Architecture() { return Trimmed(Output({"dpkg", "--print-architecture"})); }

// A field of /etc/os-release: VERSION_CODENAME is bookworm, trixie.
std::string OsRelease(const std::string& field) {
  // Sourcing the file in a shell takes off the quotes a value may have there, so VERSION_ID="12"
  // gives 12. The field is spliced into the shell command and must be a plain variable name.
  return Trimmed(Output({"sh", "-c", ". /etc/os-release && echo \"$" + field + "\""}));
}
std::string ReleaseCodename() { return OsRelease("VERSION_CODENAME"); }

// Each Debian release's package is a version of its own: 0.2.0+deb12.
std::string PackageVersion() {
  return std::string(QUORVANE_VERSION "+deb") + OsRelease("VERSION_ID");
}

// The package scripts/package made for this machine's release: each release's
// has the extension form and library versions of its own.
std::string DebPath() {
  // For version 0.2.0 on bookworm and amd64 the name ends in quorvane_0.2.0_bookworm_amd64.deb:
  // the file name carries the codename, while the Version field carries the release number.
  return std::string(QUORVANE_DIST_DIR "/quorvane_" QUORVANE_VERSION "_") + ReleaseCodename() +
         "_" + Architecture() + ".deb";
}

// Its debug symbols, beside it.
std::string DbgsymPath() {
  return std::string(QUORVANE_DIST_DIR "/quorvane-dbgsym_" QUORVANE_VERSION "_") +
         ReleaseCodename() + "_" + Architecture() + ".ddeb";
}

std::string FieldOf(const std::string& package, const std::string& name) {
  return Trimmed(Output({"dpkg-deb", "--field", package, name}));
}
std::string Field(const std::string& name) { return FieldOf(DebPath(), name); }

// The package names of a Depends field, without versions or alternatives.
std::vector<std::string> DependedOn(const std::string& depends) {
  // "libc6 (>= 2.36), libfoo | libbar" gives libc6 and libfoo. Each item is trimmed first, since
  // the space after a comma would otherwise be taken for the end of the name.
  std::vector<std::string> names;
  std::istringstream stream(depends);
  for (std::string item; std::getline(stream, item, ',');) {
    item = Trimmed(item);
    names.push_back(item.substr(0, item.find_first_of(" (|")));
  }
  return names;
}

// The Debian package that holds the shared library soname on this machine.
std::string PackageOfLibrary(const std::string& soname) {
  const std::string multiarch = Trimmed(Output({"dpkg-architecture", "-qDEB_HOST_MULTIARCH"}));
  const std::string owner = Output({"dpkg", "--search", "*/" + multiarch + "/" + soname});
  return owner.substr(0, owner.find(':'));
}

// dpkg refuses to run while another dpkg or apt holds its lock; waits it out.
RunResult RunDpkg(const std::vector<std::string>& arguments) {
  // Only the lock message leads to another attempt; success or a different failure is returned at
  // once. With 300 attempts two seconds apart the wait is at least ten minutes before the last
  // refusal is handed back. The timeout of 300 seconds applies to each dpkg run, not to the whole
  // wait.
  RunOptions options;
  options.argv = {"dpkg"};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.timeout_seconds = 300;
  RunResult result;
  for (int attempt = 0; attempt < 300; ++attempt) {
    result = RunProcess(options);
    if (result.exit_code == 0 || result.err.find("locked by another process") == std::string::npos)
      break;
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  return result;
}

// dpkg-query fails for a package it does not know, which counts as not installed. A package
// removed with configuration files left behind reads "config-files" instead, so expecting
// "not-installed" after a removal also checks that none remain.
std::string PackageStatus() {
  RunOptions options;
  options.argv = {"dpkg-query", "--show", "--showformat=${db:Status-Status}", "quorvane"};
  const RunResult query = RunProcess(options);
  return query.exit_code == 0 ? query.out : "not-installed";
}

// access follows symbolic links, so a link whose target is gone counts as missing.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

class DebTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a missing package gives this one
  // message instead of a string of failed dpkg-deb calls.
  void SetUp() override {
    if (!Exists(DebPath())) FAIL() << DebPath() << " is missing: run scripts/package first";
  }
};

TEST_F(DebTest, ControlFieldsNameVersionDependenciesAndDescription) {
  EXPECT_EQ(Field("Package"), "quorvane");
  EXPECT_EQ(Field("Version"), PackageVersion());
  EXPECT_EQ(Field("Architecture"), Architecture());
  EXPECT_EQ(Field("Section"), "utils");
  EXPECT_EQ(Field("Priority"), "optional");
  EXPECT_NE(Field("Maintainer").find('<'), std::string::npos) << "no address in Maintainer";

  // A one-line summary, then a long description of lines a terminal shows whole.
  const std::vector<std::string> description =
      Lines(Output({"dpkg-deb", "--field", DebPath(), "Description"}));
  // An assertion, because description[0] is read next.
  ASSERT_GE(description.size(), 3u);
  EXPECT_EQ(description[0], QUORVANE_DESCRIPTION);
  // In a control file a continuation line starts with a space; rfind(' ', 0) looks at position 0
  // alone. The limit of 80 includes that space and counts bytes, so a letter outside ASCII takes
  // more than one.
  for (std::size_t i = 1; i < description.size(); ++i) {
    EXPECT_EQ(description[i].rfind(' ', 0), 0u) << "not a continuation line: " << description[i];
    EXPECT_LE(description[i].size(), 80u) << description[i];
  }

  // shlibdeps: every library the packaged program needs comes from a package it
  // depends on, with a lowest version.
  const std::string depends = Field("Depends");
  const std::vector<std::string> names = DependedOn(depends);
  for (const char* expected : {"libc6", "libwayland-client0"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end())
        << expected << " missing from Depends: " << depends;
  }
  // The C++ runtime and libxcb are linked in; sd-bus is loaded when the GNOME
  // route is taken, so libsystemd0 is recommended rather than depended on.
  for (const char* absent : {"libstdc++6", "libxcb1", "libsystemd0"}) {
    EXPECT_EQ(std::find(names.begin(), names.end(), absent), names.end())
        << absent << " in Depends: " << depends;
  }
  EXPECT_EQ(Field("Recommends"), "libsystemd0");
  EXPECT_NE(depends.find("libc6 (>= "), std::string::npos) << depends;
  const std::string unpacked = MakeTempDir();
  Output({"dpkg-deb", "--extract", DebPath(), unpacked});
  // Counting the NEEDED entries keeps the loop from passing without having checked anything,
  // should readelf's output not match.
  int needed = 0;
  for (const std::string& line : Lines(Output({"readelf", "--dynamic", unpacked + "/usr/bin/quorvane"}))) {
    const std::size_t open = line.find("(NEEDED)");
    if (open == std::string::npos) continue;
    ++needed;
    // A line ending in "Shared library: [libc.so.6]" gives libc.so.6. The owner is then looked up
    // in this machine's dpkg database, so the libraries have to be installed here.
    const std::size_t from = line.find('[') + 1;
    const std::string soname = line.substr(from, line.find(']') - from);
    const std::string package = PackageOfLibrary(soname);
    EXPECT_NE(std::find(names.begin(), names.end(), package), names.end())
        << soname << " comes from " << package << ", which Depends does not name: " << depends;
  }
  EXPECT_GE(needed, 3);
  RemoveTree(unpacked);
}

TEST_F(DebTest, FilesAreLaidOutAsDebianWants) {
  std::vector<std::string> files;
  for (const std::string& line : Lines(Output({"dpkg-deb", "--contents", DebPath()}))) {
    // The listing looks like that of ls -l: a first letter d marks a directory, which is left out,
    // and the path starts at "./".
    if (line[0] != 'd') files.push_back(line.substr(line.find("./")));
  }
  std::sort(files.begin(), files.end());
  const std::string extension = "./usr/share/gnome-shell/extensions/window-list@quorvane/";
  EXPECT_EQ(files, (std::vector<std::string>{
                       "./usr/bin/quorvane",
                       "./usr/share/applications/quorvane.desktop",
                       "./usr/share/doc/quorvane/README.md.gz",
                       "./usr/share/doc/quorvane/copyright",
                       extension + "extension.js",
                       extension + "metadata.json",
                       extension + "windowList.js",
                       "./usr/share/man/man1/quorvane.1.gz",
                   }));

  const std::string unpacked = MakeTempDir();
  Output({"dpkg-deb", "--extract", DebPath(), unpacked});
  // gzip -9n: no file name and no time stamp in the header (flags 0, mtime 0).
  for (const char* compressed :
       {"/usr/share/man/man1/quorvane.1.gz", "/usr/share/doc/quorvane/README.md.gz"}) {
    const std::string bytes = ReadFileBytes(unpacked + compressed);
    ASSERT_GE(bytes.size(), 10u) << compressed;
    EXPECT_EQ(bytes.substr(0, 3), "\x1f\x8b\x08") << compressed;
    // Bytes 3 to 7 are the flags and the four bytes of the time. The expected value is built with
    // a count because a literal starting with a zero byte would be read as an empty string.
    EXPECT_EQ(bytes.substr(3, 5), std::string(5, '\0')) << compressed << ": name or time stored";
  }
  EXPECT_EQ(Output({"gzip", "-dc", unpacked + "/usr/share/doc/quorvane/README.md.gz"}),
            ReadFileBytes(QUORVANE_SOURCE_DIR "/README.md"));
  // substr(1) drops the dot of "./usr", so the path joins onto the unpacked directory.
  ExpectExtensionFor(unpacked + extension.substr(1), "/usr/bin/quorvane");

  // The machine-readable format, with the license text of LICENSE.
  const std::vector<std::string> copyright =
      Lines(ReadFileBytes(unpacked + "/usr/share/doc/quorvane/copyright"));
  ASSERT_GE(copyright.size(), 8u);
  EXPECT_EQ(copyright[0], "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  EXPECT_NE(std::find(copyright.begin(), copyright.end(), "Files: *"), copyright.end());
  EXPECT_NE(std::find(copyright.begin(), copyright.end(), "Copyright: " QUORVANE_COPYRIGHT),
            copyright.end());
  const auto license = std::find(copyright.begin(), copyright.end(), "License: Expat");
  ASSERT_NE(license, copyright.end());
  std::string license_text;
  for (auto line = license + 1; line != copyright.end(); ++line) {
    ASSERT_EQ(line->rfind(' ', 0), 0u) << "license line not indented: " << *line;
    license_text += (*line == " ." ? "" : line->substr(1)) + "\n";
  }
  const std::string license_file = ReadFileBytes(QUORVANE_SOURCE_DIR "/LICENSE");
  // The comparison starts at the permission sentence, leaving out what LICENSE has above it. If
  // that sentence were not in LICENSE, substr would throw.
  EXPECT_EQ(license_file.substr(license_file.find("Permission is hereby granted")), license_text);

  ExpectKWinDesktopEntry(unpacked + "/usr/share/applications/quorvane.desktop",
                         "/usr/bin/quorvane");

  // Stripped: no symbol table.
  EXPECT_EQ(Output({"readelf", "--sections", unpacked + "/usr/bin/quorvane"}).find(".symtab"),
            std::string::npos);
  RemoveTree(unpacked);
}

// The section names of an ELF file, as readelf lists them.
std::vector<std::string> Sections(const std::string& file) {
  // readelf pads one-digit indexes, as in "[ 1] .interp", so the name is taken after "] " rather
  // than as a certain field. The heading line "[Nr] Name" passes too and adds "Name", which does
  // not disturb looking up a section by name. --wide keeps each section on one line.
  std::vector<std::string> names;
  for (const std::string& line : Lines(Output({"readelf", "--wide", "--sections", file}))) {
    const std::size_t open = line.find("] ");
    if (line.find('[') == std::string::npos || open == std::string::npos) continue;
    std::istringstream fields(line.substr(open + 2));
    std::string name;
    if (fields >> name) names.push_back(name);
  }
  return names;
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(DebTest, DebugSymbolsComeInTheDbgsymPackageUnderTheBinarysBuildId) {
  ASSERT_TRUE(Exists(DbgsymPath())) << DbgsymPath() << " is missing";
  EXPECT_EQ(FieldOf(DbgsymPath(), "Package"), "quorvane-dbgsym");
  EXPECT_EQ(FieldOf(DbgsymPath(), "Version"), PackageVersion());
  // The equals sign ties the symbols to exactly this version of the program, since those of
  // another build would not fit.
  EXPECT_EQ(FieldOf(DbgsymPath(), "Depends"), "quorvane (= " + PackageVersion() + ")");
  EXPECT_EQ(FieldOf(DbgsymPath(), "Section"), "debug");

  const std::string unpacked = MakeTempDir();
  Output({"dpkg-deb", "--extract", DebPath(), unpacked});
  // Both packages go into one directory, so the binary and its debug file lie as they would on a
  // machine with both installed.
  Output({"dpkg-deb", "--extract", DbgsymPath(), unpacked});
  const std::string binary = unpacked + "/usr/bin/quorvane";
  const std::vector<std::string> binary_sections = Sections(binary);
  EXPECT_FALSE(Holds(binary_sections, ".symtab")) << "the packaged binary is not stripped";
  EXPECT_FALSE(Holds(binary_sections, ".debug_info")) << "the packaged binary is not stripped";

  // gdb finds the symbols by the binary's build id.
  const std::string notes = Output({"readelf", "--notes", binary});
  const std::size_t at = notes.find("Build ID: ");
  ASSERT_NE(at, std::string::npos) << notes;
  // "Build ID: " is 10 characters long, so the id runs from there to the end of the line. An id
  // ab12cd would lead to .build-id/ab/12cd.debug, which is why it must have more than two
  // characters.
  const std::string id = Trimmed(notes.substr(at + 10, notes.find('\n', at) - at - 10));
  ASSERT_GT(id.size(), 2u);
  const std::string symbols =
      unpacked + "/usr/lib/debug/.build-id/" + id.substr(0, 2) + "/" + id.substr(2) + ".debug";
  ASSERT_TRUE(Exists(symbols)) << "no debug file for build id " << id;
  // The debug file must hold the very sections that the packaged binary was found to lack.
  const std::vector<std::string> symbol_sections = Sections(symbols);
  EXPECT_TRUE(Holds(symbol_sections, ".symtab"));
  EXPECT_TRUE(Holds(symbol_sections, ".debug_info"));
  RemoveTree(unpacked);
}

// Test runs of several checkouts on one machine take turns at installing.
class InstallLock {
 public:
  // flock blocks until the other holder lets go. O_CLOEXEC keeps the descriptor out of the
  // programs the test starts, as one that outlived the test would go on holding the lock.
  InstallLock() : fd_(::open("/tmp/quorvane-deb-install-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  // Closing the descriptor releases the lock. The file itself stays, so that later runs lock the
  // same one.
  ~InstallLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;

 private:
  int fd_;
};

// Installed with dpkg -i for its lifetime; removed again on every path out.
class InstalledPackage {
 public:
  // A failed installation does not throw, so the caller must look at install() first. The
  // destructor removes the package in that case too, because dpkg can leave one unpacked but not
  // configured.
  explicit InstalledPackage(const std::string& deb) : install_(RunDpkg({"--install", deb})) {}
  ~InstalledPackage() { Remove(); }
  InstalledPackage(const InstalledPackage&) = delete;
  InstalledPackage& operator=(const InstalledPackage&) = delete;

  const RunResult& install() const { return install_; }
  // The first call does the work; later ones return an empty result, so the destructor does
  // nothing after an explicit removal. The flag is set before dpkg runs, so a failed removal is
  // not tried again.
  RunResult Remove() {
    if (removed_) return {};
    removed_ = true;
    return RunDpkg({"--remove", "quorvane"});
  }

 private:
  RunResult install_;
  bool removed_ = false;
};

TEST_F(DebTest, InstallsListsADesktopAndRemovesCleanly) {
  if (::geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
  // Declared before the package and so destroyed after it, which keeps the lock held until the
  // removal is done.
  InstallLock lock;
  // This has to stop the test before an InstalledPackage exists, whose destructor would remove a
  // quorvane that the machine had already.
  ASSERT_EQ(PackageStatus(), "not-installed")
      << "quorvane is installed on this machine already; the test installs and removes "
         "its own (dpkg --remove quorvane first)";
  // The same list is used twice: each file must be there after installing and gone after removing.
  const std::vector<std::string> installed_files = {
      "/usr/bin/quorvane", "/usr/share/applications/quorvane.desktop",
      "/usr/share/man/man1/quorvane.1.gz",
      "/usr/share/doc/quorvane/copyright", "/usr/share/doc/quorvane/README.md.gz",
      "/usr/share/gnome-shell/extensions/window-list@quorvane/metadata.json"};
  {
    // The inner scope bounds the package's lifetime, so it is removed before the checks below even
    // if an assertion inside ends the test early.
    InstalledPackage package(DebPath());
    ASSERT_EQ(package.install().exit_code, 0) << package.install().out << package.install().err;
    EXPECT_EQ(PackageStatus(), "installed");
    for (const std::string& file : installed_files) EXPECT_TRUE(Exists(file)) << file;

    EXPECT_EQ(Output({"sh", "-c", "command -v quorvane"}), "/usr/bin/quorvane\n");
    ExpectListsSmallDesktop("quorvane");
    EXPECT_EQ(Output({"man", "-w", "quorvane"}), "/usr/share/man/man1/quorvane.1.gz\n");
    ExpectCleanManualPage(RunMan({"quorvane"}));

    // Removed explicitly rather than by the destructor, so that dpkg's exit code can be checked.
    const RunResult removal = package.Remove();
    EXPECT_EQ(removal.exit_code, 0) << removal.out << removal.err;
  }
  EXPECT_EQ(PackageStatus(), "not-installed");
  for (const std::string& file : installed_files) EXPECT_FALSE(Exists(file)) << file;
  // The directories must go as well; a file left in one would keep dpkg from deleting it.
  EXPECT_FALSE(Exists("/usr/share/doc/quorvane"));
  EXPECT_FALSE(Exists("/usr/share/gnome-shell/extensions/window-list@quorvane"));
  RunOptions man;
  // Failure is the expected outcome here, so the exit code is read directly.
  man.argv = {"man", "-w", "quorvane"};
  EXPECT_NE(RunProcess(man).exit_code, 0) << "the manual page is still found";
}

TEST_F(DebTest, ItsGnomeShellExtensionLoadsInThisReleasesShellAndAnswers) {
  if (::geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
  InstallLock lock;
  ASSERT_EQ(PackageStatus(), "not-installed")
      << "quorvane is installed on this machine already; the test installs and removes "
         "its own (dpkg --remove quorvane first)";
  // The session below lives in an inner scope and ends first, so the Shell is no longer running
  // when its extension's files are deleted.
  InstalledPackage package(DebPath());
  ASSERT_EQ(package.install().exit_code, 0) << package.install().out << package.install().err;
  {
    // A headless GNOME Shell of this machine with the extension the package
    // put in /usr/share enabled: it starts only once the Shell has loaded it
    // and it answers. A Wayland window can be listed only through the
    // extension (the fallback lists Xwayland's windows alone), with no notice.
    GnomeSession session({.installed_prefix = "/usr"});
    RunOptions toplevels;
    toplevels.argv = {WAYLAND_TOPLEVELS_BINARY, "title=packaged extension on Wayland"};
    toplevels.env = session.ClientEnvironment();
    ChildProcess wayland_window(toplevels);
    // Waiting for "ready" keeps the listing from racing the Wayland window. If the line does not
    // come, the client's error output goes into the failure message.
    ASSERT_EQ(wayland_window.ReadLine(120), "ready") << wayland_window.Wait(5).err;
    // cat waits for input from the terminal, which keeps the xterm and its window open while
    // quorvane runs.
    session.Start({"xterm", "-T", "packaged extension", "-e", "cat"});
    const QuorvaneRun run = session.WaitForLine(
        TopLevelLine("packaged extension", session.XWindowNamed("packaged extension")));
    EXPECT_EQ(run.process.exit_code, 0);
    // The X11 fallback would print a notice, so an empty error output is part of the proof that
    // the extension answered.
    EXPECT_EQ(run.process.err, "") << "not listed through the extension";
    // The star and the colon enclose the whole title, which starts with the same words as the
    // xterm's; the xterm's line therefore cannot match.
    EXPECT_NE(run.process.out.find("*packaged extension on Wayland:"), std::string::npos)
        << run.process.out;
  }
  const RunResult removal = package.Remove();
  EXPECT_EQ(removal.exit_code, 0) << removal.out << removal.err;
}

}  // namespace
}  // namespace quorvane::testing
