// A private X server for the end-to-end tests.
#ifndef QUORVANE_TESTS_SUPPORT_XVFB_H_
#define QUORVANE_TESTS_SUPPORT_XVFB_H_

#include <string>
#include <vector>

namespace quorvane::testing {

// Xvfb with -displayfd (it picks a free display), -nolisten tcp and -noreset (a
// server that resets whenever its last client leaves costs every run a reset). It
// is killed by the kernel if the test process dies, whatever the tests did.
class Xvfb {
 public:
  // Starts it and waits until it accepts connections; with listen_tcp it also
  // accepts them on TCP port 6000 + its display number. It has screens screens
  // (":5.1" names the second). extra_arguments go to Xvfb as they are.
  explicit Xvfb(bool listen_tcp = false, int screens = 1,
                const std::vector<std::string>& extra_arguments = {});
  ~Xvfb();  // continues it if stopped, terminates and reaps it
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }  // e.g. ":5"
  int display_number() const;
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  std::string display_;
};

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_SUPPORT_XVFB_H_
