// What every reader of a compositor's objects shares: ownership of libwayland's
// client objects, and the rule that no exception unwinds through libwayland.
#ifndef QUORVANE_WALK_WAYLAND_WAYLAND_PROXY_H_
#define QUORVANE_WALK_WAYLAND_WAYLAND_PROXY_H_

#include <wayland-client-core.h>

#include <exception>
#include <memory>
#include <utility>

namespace quorvane {

struct ProxyDestroyer {
  void operator()(wl_proxy* proxy) const { wl_proxy_destroy(proxy); }
};
using Proxy = std::unique_ptr<wl_proxy, ProxyDestroyer>;

// A typed client object (wl_registry, org_kde_plasma_window, ...) as the
// wl_proxy it is.
template <class Object>
wl_proxy* AsProxy(Object* object) {
  return reinterpret_cast<wl_proxy*>(object);
}

// libwayland calls the listeners from C: an exception (only std::bad_alloc can
// arise) is kept here, later events are ignored, and the first one is rethrown
// once the round trip is over.
class ListenerErrors {
 public:
  template <class Action>
  void Guarded(Action action) noexcept {
    if (error_) return;
    try {
      action();
    } catch (...) {
      error_ = std::current_exception();
    }
  }
  void Rethrow() {
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  std::exception_ptr error_;
};

}  // namespace quorvane

#endif  // QUORVANE_WALK_WAYLAND_WAYLAND_PROXY_H_
