/*
 * Loads shared libraries by file name, looks names up in them, and checks both results a caller
 * sees: the pointer from Find and the text from problem(). The text is empty until a step fails.
 * Each LoadedLibrary here is local to its test or case, so no problem carries over.
 */
#include "walk/loading/loaded_library.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::testing {
namespace {

TEST(LoadedLibraryTest, FindsWhatTheLibraryHas) {
  LoadedLibrary c_library("libc.so.6");
  EXPECT_NE(c_library.Find("strlen"), nullptr);
  EXPECT_EQ(c_library.problem(), "");
}

TEST(LoadedLibraryTest, SaysWhyALibraryOrANameIsMissing) {
  struct Case {
    const char* name;
    const char* file;
    const char* symbol;
    std::string problem_starts;  // the problem names the file and the step
    std::string problem_has;     // and what the dynamic loader said
  } cases[] = {
      {"no such library", "libquorvane-missing.so.0", "anything",
       "cannot load libquorvane-missing.so.0", "cannot open shared object file"},
      {"no such name in the library", "libc.so.6", "quorvane_missing_function",
       "cannot use libc.so.6: ", "quorvane_missing_function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedLibrary library(c.file);
    // Find runs before the text is read, so a failure of the load or of the lookup is in it by
    // then.
    EXPECT_EQ(library.Find(c.symbol), nullptr);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(library.problem().rfind(c.problem_starts, 0), 0u) << library.problem();
    EXPECT_NE(library.problem().find(c.problem_has), std::string::npos) << library.problem();
  }
}

TEST(LoadedLibraryTest, KeepsTheFirstProblem) {
  LoadedLibrary c_library("libc.so.6");
  EXPECT_EQ(c_library.Find("quorvane_first_missing"), nullptr);
  // A lookup that succeeds between the two failures must still work, and must not clear the first
  // problem.
  EXPECT_NE(c_library.Find("strlen"), nullptr);
  EXPECT_EQ(c_library.Find("quorvane_second_missing"), nullptr);
  EXPECT_NE(c_library.problem().find("quorvane_first_missing"), std::string::npos);
  EXPECT_EQ(c_library.problem().find("quorvane_second_missing"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::testing
