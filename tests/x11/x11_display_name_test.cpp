/*
 * Checks ParseX11DisplayName against a table of display names, each with the parts it must yield,
 * or with nullopt where it must be rejected.
 */
#include "walk/x11/x11_display_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvane {
namespace {

TEST(X11DisplayNameTest, TakesTheNameApartAsLibxcbDoes) {
  const struct {
    const char* name;
    // The host ends at the last colon, so "::1:5" is host "::1" and display 5, and a missing
    // screen is 0. A path has to exist, hence /dev/null: "/no/such/socket" is rejected, while in
    // "/dev/null.2" the 2 is read as the screen.
    std::optional<X11DisplayName> parsed;  // protocol, host, display, screen, path
  } cases[] = {
      {":0", X11DisplayName{"", "", 0, 0, false}},
      {":12.3", X11DisplayName{"", "", 12, 3, false}},
      {"unix:7", X11DisplayName{"", "unix", 7, 0, false}},
      {"unix/:7", X11DisplayName{"unix", "", 7, 0, false}},
      {"example.org:10.0", X11DisplayName{"", "example.org", 10, 0, false}},
      {"tcp/localhost:4", X11DisplayName{"tcp", "localhost", 4, 0, false}},
      {"inet6/[::1]:2", X11DisplayName{"inet6", "[::1]", 2, 0, false}},
      {"::1:5", X11DisplayName{"", "::1", 5, 0, false}},
      // A socket's path, with a screen after the dot.
      {"/dev/null", X11DisplayName{"unix", "/dev/null", 0, 0, true}},
      {"/dev/null.2", X11DisplayName{"unix", "/dev/null", 0, 2, true}},
      {"unix:/dev/null", X11DisplayName{"unix", "/dev/null", 0, 0, true}},
      // Not display names.
      {"", std::nullopt},
      {"no-colon", std::nullopt},
      {":", std::nullopt},
      {":x", std::nullopt},
      {":1.", std::nullopt},
      {":1.x", std::nullopt},
      {":-1", std::nullopt},
      {":99999999999", std::nullopt},
      {"/no/such/socket", std::nullopt},
      {"/dev/null.x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<X11DisplayName> parsed = ParseX11DisplayName(c.name);
    // Ends the test on a mismatch, since the comparisons below dereference both optionals.
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value());
    // Both are empty here: the name was rejected as expected and there are no parts to compare.
    if (!parsed) continue;
    EXPECT_EQ(parsed->protocol, c.parsed->protocol);
    EXPECT_EQ(parsed->host, c.parsed->host);
    EXPECT_EQ(parsed->display, c.parsed->display);
    EXPECT_EQ(parsed->screen, c.parsed->screen);
    EXPECT_EQ(parsed->socket_path, c.parsed->socket_path);
  }
}

}  // namespace
}  // namespace quorvane
