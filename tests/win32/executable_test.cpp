// quorvane.exe can be copied onto any Windows machine: it needs no DLL but
// Windows' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>

#include "support/subprocess.h"
#include "win32/wine_desktop.h"

namespace quorvane::testing {
namespace {

bool IsSystemDll(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The universal C runtime comes as api-ms-win-crt-* sets when built with it.
  return name == "kernel32.dll" || name == "user32.dll" || name == "msvcrt.dll" ||
         name.rfind("api-ms-win-", 0) == 0;
}

TEST(WineExecutableTest, ImportsOnlyWindowsSystemDlls) {
  RunOptions options;
  options.argv = {"x86_64-w64-mingw32-objdump", "-p", WindowsProgram("quorvane.exe")};
  RunResult result = RunProcess(options);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::istringstream dump(result.out);
  std::string line;
  int imports = 0;
  while (std::getline(dump, line)) {
    const std::string kMarker = "DLL Name: ";
    std::size_t at = line.find(kMarker);
    if (at == std::string::npos) continue;
    ++imports;
    std::string dll = line.substr(at + kMarker.size());
    EXPECT_TRUE(IsSystemDll(dll)) << dll;
  }
  // user32 at least: an import table that objdump could not read lists nothing.
  EXPECT_GE(imports, 2);
}

}  // namespace
}  // namespace quorvane::testing
