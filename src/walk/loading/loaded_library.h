// A shared library loaded when a route first needs it rather than by the dynamic
// loader at every start: a run pays for the libraries of the route it takes, and
// a library that is missing makes that route unreachable with a reason instead of
// stopping every run before it begins.
#ifndef QUORVANE_WALK_LOADING_LOADED_LIBRARY_H_
#define QUORVANE_WALK_LOADING_LOADED_LIBRARY_H_

#include <string>

namespace quorvane {

class LoadedLibrary {
 public:
  // Loads file (a soname such as "libsystemd.so.0", looked up as the dynamic
  // loader looks up any library). The library stays loaded for the rest of the
  // process: objects it made may be released as late as exit.
  explicit LoadedLibrary(const char* file);
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // The address of the function or object named, or nullptr when the library
  // or the name is missing; the first failure is kept in problem().
  void* Find(const char* name);

  // "" while everything asked for was found; else why not, in a phrase such as
  // "cannot load libsystemd.so.0: cannot open shared object file: No such file
  // or directory".
  const std::string& problem() const { return problem_; }

 private:
  std::string file_;
  void* handle_ = nullptr;
  std::string problem_;
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_LOADING_LOADED_LIBRARY_H_
