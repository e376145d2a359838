// End-to-end: quorvane opens the display's socket itself, and shows the server
// the authorization libXau finds for it, as any X client does: every form of a
// display name reaches a server that demands a cookie, and a server that refuses
// says why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/xvfb.h"
#include "x11/x11_desktop.h"

namespace quorvane::testing {
namespace {

constexpr char kCookie[] = "00112233445566778899aabbccddeeff";
constexpr char kOtherCookie[] = "ffeeddccbbaa99887766554433221100";

// Writes an authority file holding cookie for display, with xauth.
void WriteAuthority(const std::string& file, const std::string& display,
                    const std::string& cookie) {
  RunOptions options;
  options.argv = {"xauth", "-f", file, "add", display, "MIT-MAGIC-COOKIE-1", cookie};
  const RunResult result = RunProcess(options);
  ASSERT_TRUE(result.exited && result.exit_code == 0) << result.err;
}

// Sets XAUTHORITY for this process, and for the tools it starts, while it lives.
class ScopedAuthority {
 public:
  explicit ScopedAuthority(const std::string& file) {
    if (const char* old = std::getenv("XAUTHORITY")) saved_ = old;
    had_ = std::getenv("XAUTHORITY") != nullptr;
    setenv("XAUTHORITY", file.c_str(), 1);
  }
  ~ScopedAuthority() {
    if (had_) {
      setenv("XAUTHORITY", saved_.c_str(), 1);
    } else {
      unsetenv("XAUTHORITY");
    }
  }
  ScopedAuthority(const ScopedAuthority&) = delete;
  ScopedAuthority& operator=(const ScopedAuthority&) = delete;

 private:
  std::string saved_;
  bool had_ = false;
};

RunResult RunWithAuthority(const std::string& display, const std::string& authority) {
  const std::string directory = MakeTempDir();
  RunOptions options = QuorvaneOptions(display, directory);
  options.env.push_back("XAUTHORITY=" + authority);
  RunResult result = RunProcess(options);
  RemoveTree(directory);
  return result;
}

TEST(X11AuthorizationTest, EveryFormOfTheDisplayNameShowsTheServerItsCookie) {
  const std::string directory = MakeTempDir();
  // The server takes every cookie in its file, whatever display it is written for.
  const std::string server_file = directory + "/server";
  WriteAuthority(server_file, ":0", kCookie);
  Xvfb xvfb(/*listen_tcp=*/true, 1, {"-auth", server_file});
  const std::string number = std::to_string(xvfb.display_number());

  const std::string client_file = directory + "/client";
  WriteAuthority(client_file, xvfb.display(), kCookie);
  const ScopedAuthority authority(client_file);
  WindowTree tree(xvfb.display(), "window net_wm_name=Editor\n  window wm_name=Toolbar\n");
  const std::string listing = CrLfLines({Cat({"*Editor:", tree.Handle(0)}), " Toolbar"});

  // A local socket, abstract or a file, and TCP to this machine: all are known
  // by the machine's name in the authority file.
  for (const std::string& display :
       {xvfb.display(), "unix:" + number, "unix/:" + number, "127.0.0.1:" + number,
        "localhost:" + number, "tcp/localhost:" + number, xvfb.display() + ".0"}) {
    SCOPED_TRACE(display);
    const RunResult result = RunWithAuthority(display, client_file);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, listing);
  }

  const std::string wrong_file = directory + "/wrong";
  WriteAuthority(wrong_file, xvfb.display(), kOtherCookie);
  const struct {
    const char* name;
    std::string authority;
    std::string reason;  // the server's own words
  } refusals[] = {
      {"no cookie for the display", directory + "/none",
       "Authorization required, but no authorization protocol specified"},
      {"a cookie the server does not hold", wrong_file, "Invalid MIT-MAGIC-COOKIE-1 key"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    const RunResult result = RunWithAuthority(xvfb.display(), refusal.authority);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              Cat({"quorvane: window system error: cannot open display \"", xvfb.display(),
                   "\": the server refused the connection: ", refusal.reason, "\n"}));
  }
  RemoveTree(directory);
}

}  // namespace
}  // namespace quorvane::testing
