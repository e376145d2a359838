// The Windows zip that scripts/package wrote to dist/: what it holds, and its
// quorvane.exe as Windows sees it (version resource, manifest, imports), read
// back under Wine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "win32/wine_desktop.h"

namespace quorvane::testing {
namespace {

const std::string kZip = QUORVANE_DIST_DIR "/quorvane-" QUORVANE_VERSION "-win64.zip";

// A final line break adds no empty line: "a\nb\n" gives two lines, and empty text gives none. A
// carriage return before the break stays in the line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The exit code is left to the caller, which asserts on it with a message of its own.
RunResult RunCommand(const std::vector<std::string>& argv) {
  RunOptions options;
  options.argv = argv;
  return RunProcess(options);
}

// The zip unpacked into a fresh directory for each test.
class ZipTest : public WineTest {
 protected:
  void SetUp() override {
    WineTest::SetUp();
    // A skip or fatal failure inside the base SetUp returns only from that function, so it has to
    // be looked for here before the work goes on.
    if (IsSkipped() || HasFatalFailure()) return;
    // A fatal failure in SetUp keeps the test body from running, so no test works on a missing or
    // half unpacked zip.
    ASSERT_EQ(::access(kZip.c_str(), R_OK), 0) << kZip << " is missing: run scripts/package first";
    const RunResult unzip = RunCommand({"unzip", "-q", kZip, "-d", directory_ + "/zip"});
    ASSERT_EQ(unzip.exit_code, 0) << unzip.err;
  }

  std::string Unpacked(const std::string& name) const { return directory_ + "/zip/" + name; }
};

TEST_F(ZipTest, HoldsTheProgramReadmeAndLicenseAtItsTop) {
  const RunResult listing = RunCommand({"unzip", "-Z1", kZip});
  ASSERT_EQ(listing.exit_code, 0) << listing.err;
  std::vector<std::string> entries = Lines(listing.out);
  std::sort(entries.begin(), entries.end());
  // Sorting makes the order inside the archive irrelevant; capitals sort before small letters,
  // hence quorvane.exe last. Full equality also rejects an extra file or a leading directory.
  EXPECT_EQ(entries, (std::vector<std::string>{"LICENSE", "README.md", "quorvane.exe"}));
  // The comparison is by bytes, so line endings converted during packing would show up here.
  EXPECT_EQ(ReadFileBytes(Unpacked("README.md")), ReadFileBytes(QUORVANE_SOURCE_DIR "/README.md"));
  EXPECT_EQ(ReadFileBytes(Unpacked("LICENSE")), ReadFileBytes(QUORVANE_SOURCE_DIR "/LICENSE"));
}

TEST_F(ZipTest, ProgramImportsOnlyKernel32User32AndMsvcrt) {
  const RunResult dump = RunCommand({"x86_64-w64-mingw32-objdump", "-p", Unpacked("quorvane.exe")});
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  std::set<std::string> imports;
  // The line is taken by value because the loop cuts and lowercases it in place.
  for (std::string line : Lines(dump.out)) {
    const std::string kMarker = "DLL Name: ";
    const std::size_t at = line.find(kMarker);
    if (at == std::string::npos) continue;
    line = line.substr(at + kMarker.size());
    // Windows ignores case in DLL names, so "KERNEL32.dll" and "kernel32.dll" must count as one.
    // The unsigned char parameter matters because tolower is undefined for negative values other
    // than EOF.
    std::transform(line.begin(), line.end(), line.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    imports.insert(line);
  }
  // The zip carries no DLL of its own, so an additional import, such as a compiler runtime, would
  // have to be found on the user's machine.
  EXPECT_EQ(imports, (std::set<std::string>{"kernel32.dll", "msvcrt.dll", "user32.dll"}));
}

TEST_F(ZipTest, VersionResourceAndManifestReadBackUnderWine) {
  RunOptions options;
  // The helper program runs under Wine with the unpacked executable as its argument, and prints
  // the version fields first and the manifest after a marker line.
  options.argv = WineCommand({WindowsProgram("win32_version.exe"), Unpacked("quorvane.exe")});
  options.env = WineDesktop::Get()->environment();
  const RunResult read = RunProcess(options);
  ASSERT_EQ(read.exit_code, 0) << read.err;

  const std::string kManifestMarker = "Manifest:\n";
  const std::size_t manifest_at = read.out.find(kManifestMarker);
  ASSERT_NE(manifest_at, std::string::npos) << read.out;
  const std::string four_part = QUORVANE_VERSION ".0";
  // The fields must come in exactly this order, with nothing before or between them.
  EXPECT_EQ(Lines(read.out.substr(0, manifest_at)),
            (std::vector<std::string>{
                "FixedFileVersion=" + four_part,
                "FixedProductVersion=" + four_part,
                "FileDescription=quorvane: " QUORVANE_DESCRIPTION,
                "FileVersion=" QUORVANE_VERSION,
                "InternalName=quorvane",
                "LegalCopyright=Copyright (c) " QUORVANE_COPYRIGHT " (MIT License)",
                "OriginalFilename=quorvane.exe",
                "ProductName=quorvane",
                "ProductVersion=" QUORVANE_VERSION,
            }));

  const std::string manifest = read.out.substr(manifest_at + kManifestMarker.size());
  for (const std::string& part : {
           std::string("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
           std::string("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
           "version=\"" + four_part + "\"",
       }) {
    // Each part is searched for by itself, so the manifest may order them freely and hold more
    // besides.
    EXPECT_NE(manifest.find(part), std::string::npos) << "no " << part << " in\n" << manifest;
  }
}

TEST_F(ZipTest, ProgramListsAWindowUnderWine) {
  // The tree has to exist before the program starts and lives until the test ends, so its windows
  // are there to be listed.
  TestTree tree("window \"Zipped\"\n  window \"Inside\"\n");
  RunOptions options;
  options.argv = WineCommand({Unpacked("quorvane.exe")});
  options.env = WineDesktop::Get()->environment();
  // Files the program writes to its working directory land in the test's own directory.
  options.cwd = directory_;
  const RunResult run = RunProcess(options);
  ExpectSuccess(run);
  const std::string top = "*Zipped:" + tree.Handle(0);
  // The handle in top tells this window from another with the same title, and only the two lines
  // starting there are compared.
  EXPECT_EQ(LinesFrom(CrLfLines(run.out), top, 2), (std::vector<std::string>{top, " Inside"}));
}

}  // namespace
}  // namespace quorvane::testing
