// Frees values on a thread of its own. A call the host cut off hands over what it made of a large
// frame, so that the host's interrupt reaches the caller without waiting for the frees.
#pragma once

#include <exception>
#include <iterator>
#include <tuple>
#include <vector>

#include "orvane/core/host.hpp"
#include "orvane/core/value.hpp"

namespace orv {

// v is freed soon, on the releasing thread. Never throws (v is freed here when the thread cannot
// take it). Handed over inside a ReleaseOnInterrupt scope, it waits until the calling thread has
// left the outermost one: the releasing thread's frees then do not hold up the frees of the
// unwinding call in the allocator (an exception on its way to the caller frees the rest of the
// call's frame first).
void release_later(Value v) noexcept;
// Whether the calling thread is the releasing thread. An object that holds a reference of the
// host's leaves it to the host there (leave_to_host): this thread never enters the host.
bool on_releasing_thread() noexcept;
void leave_to_host(void* ref) noexcept;
// The references left to the host since the last time, for the host to drop.
std::vector<void*> take_left_to_host() noexcept;

// What release_later takes of a value, a list, a map or a vector of values.
inline Value released(Value& v) { return std::move(v); }
inline Value released(List& l) { return Value(std::move(l)); }
inline Value released(Map& m) { return Value(std::move(m)); }
inline Value released(std::vector<Value>& v) {
  return Value(List(std::make_move_iterator(v.begin()), std::make_move_iterator(v.end())));
}

namespace release_detail {
// ReleaseOnInterrupt scopes the thread is inside, and whether values wait for the last to end.
#if defined(__GNUC__)
[[gnu::tls_model("initial-exec")]]
#endif
inline thread_local unsigned scopes = 0;
#if defined(__GNUC__)
[[gnu::tls_model("initial-exec")]]
#endif
inline thread_local bool waiting = false;
// Hands the waiting values to the releasing thread.
void hand_waiting() noexcept;
}  // namespace release_detail

// Hands the values it names to release_later when an interrupt (HostInterrupt) leaves the scope
// that holds them; any other way out frees them where they are.
template <class... T>
class ReleaseOnInterrupt {
 public:
  explicit ReleaseOnInterrupt(T&... held) : held_(held...), exceptions_(std::uncaught_exceptions()) {
    ++release_detail::scopes;
  }
  ReleaseOnInterrupt(const ReleaseOnInterrupt&) = delete;
  ReleaseOnInterrupt& operator=(const ReleaseOnInterrupt&) = delete;
  ~ReleaseOnInterrupt() {
    if (std::uncaught_exceptions() > exceptions_ && HostInterrupt::any())
      std::apply([](auto&... v) { (hand_over(v), ...); }, held_);
    if (--release_detail::scopes == 0 && release_detail::waiting) release_detail::hand_waiting();
  }

 private:
  template <class V>
  static void hand_over(V& v) noexcept {
    try {
      release_later(released(v));
    } catch (...) {
      // No room to hand it over: freed where it is.
    }
  }

  std::tuple<T&...> held_;
  int exceptions_;
};

}  // namespace orv
