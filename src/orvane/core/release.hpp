// Frees values on a thread of its own. A call the host cut off hands over what it made of a large
// frame, so that the host's exception reaches the caller without waiting for the frees.
#pragma once

#include <exception>
#include <tuple>

#include "orvane/core/value.hpp"

namespace orv {

// v is freed soon on the releasing thread; a value that holds objects other than those that
// free anywhere (a host's references are the host's to drop) is freed here, now. Never throws.
void release_later(Value v) noexcept;

// Hands the values it names to release_later when an exception leaves the scope that holds them.
template <class... T>
class ReleaseOnUnwind {
 public:
  explicit ReleaseOnUnwind(T&... held) : held_(held...), exceptions_(std::uncaught_exceptions()) {}
  ReleaseOnUnwind(const ReleaseOnUnwind&) = delete;
  ReleaseOnUnwind& operator=(const ReleaseOnUnwind&) = delete;
  ~ReleaseOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_)
      std::apply([](auto&... v) { (release_later(Value(std::move(v))), ...); }, held_);
  }

 private:
  std::tuple<T&...> held_;
  int exceptions_;
};

}  // namespace orv
