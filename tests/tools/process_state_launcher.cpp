// process_state_launcher: runs a program in a state a parent may start it in:
// every signal blocked, no signal that may be queued, standard descriptors
// closed, descriptors of the parent's lent at chosen numbers. The options are
// applied, then PROGRAM replaces this process (execvp), keeping that state:
//
//   process_state_launcher [OPTION]... -- PROGRAM [ARGUMENT]...
//
//   --block-signals       every signal blocked; the mask is kept across exec
//   --sigpending-limit N  RLIMIT_SIGPENDING (ulimit -i), soft and hard, set to N
//   --close N             descriptor N (0, 1 or 2) closed
//   --lend FROM:TO        descriptor FROM, inherited from the parent, handed to
//                         PROGRAM at number TO
//
// Every descriptor above 2 that is not lent is closed at exec, so PROGRAM meets
// exactly the lent ones, at their numbers, and free numbers between them.
//
// Exit status 127, with a line on standard error, when an option is wrong or
// cannot be applied or PROGRAM cannot be run.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "process_state_launcher: %s%s%s\n", what.c_str(), errno ? ": " : "",
               errno ? std::strerror(errno) : "");
  std::exit(127);
}

int Number(const std::string& text) {
  std::size_t used = 0;
  int number = -1;
  try {
    number = std::stoi(text, &used);
  } catch (...) {
  }
  errno = 0;
  if (used != text.size() || number < 0) Fail("not a number: \"" + text + "\"");
  return number;
}

struct Lent {
  int from;
  int to;
};

// Puts every lent descriptor at its number and marks every other one above 2
// close-on-exec. Each is first copied above all the numbers involved, so that
// placing one never overwrites another that is still to be placed.
void PlaceLentDescriptors(const std::vector<Lent>& lent) {
  int above = 3;
  for (const Lent& each : lent) above = std::max({above, each.from + 1, each.to + 1});
  std::vector<int> copies;
  for (const Lent& each : lent) {
    const int copy = ::fcntl(each.from, F_DUPFD_CLOEXEC, above);
    if (copy < 0) Fail("cannot copy descriptor " + std::to_string(each.from));
    copies.push_back(copy);
  }
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) Fail("close_range");
  for (std::size_t i = 0; i < lent.size(); ++i) {
    // dup2 leaves the new number open across exec.
    if (::dup2(copies[i], lent[i].to) < 0) Fail("cannot lend at " + std::to_string(lent[i].to));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Lent> lent;
  int next = 1;
  for (; next < argc && std::strcmp(argv[next], "--") != 0; ++next) {
    const std::string option = argv[next];
    const bool has_value = next + 1 < argc && std::strcmp(argv[next + 1], "--") != 0;
    errno = 0;
    if (option == "--block-signals") {
      sigset_t all;
      ::sigfillset(&all);
      if (::sigprocmask(SIG_SETMASK, &all, nullptr) != 0) Fail("sigprocmask");
    } else if (option == "--sigpending-limit" && has_value) {
      const rlim_t limit = static_cast<rlim_t>(Number(argv[++next]));
      const rlimit limits{limit, limit};
      if (::setrlimit(RLIMIT_SIGPENDING, &limits) != 0) Fail("setrlimit");
    } else if (option == "--close" && has_value) {
      const int fd = Number(argv[++next]);
      if (fd > 2) Fail("--close is for descriptors 0 to 2");
      ::close(fd);
    } else if (option == "--lend" && has_value) {
      const std::string value = argv[++next];
      const std::size_t colon = value.find(':');
      if (colon == std::string::npos) Fail("--lend wants FROM:TO");
      lent.push_back({Number(value.substr(0, colon)), Number(value.substr(colon + 1))});
      if (lent.back().to <= 2) Fail("--lend is for descriptors above 2");
    } else {
      Fail("unknown option or missing value: \"" + option + "\"");
    }
  }
  if (next + 1 >= argc) {
    errno = 0;
    Fail("usage: process_state_launcher [OPTION]... -- PROGRAM [ARGUMENT]...");
  }
  PlaceLentDescriptors(lent);
  ::execvp(argv[next + 1], argv + next + 1);
  Fail(std::string("cannot run ") + argv[next + 1]);
}
