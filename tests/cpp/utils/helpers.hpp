// Small builders and error checks for the utility tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/core/value.hpp"

namespace orv::test {

inline Value P(Value x, Value y) { return Value::tuple(List{std::move(x), std::move(y)}); }
inline Value L(std::initializer_list<Value> l) { return Value(List(l)); }
inline Value M(std::initializer_list<std::pair<Value, Value>> l) { return Value::map(l); }

// Runs f and checks that it raises a HostError of the given kind (and message, when given).
template <class F>
void expect_host_error(F&& f, const std::string& kind, const std::string& message = "") {
  try {
    f();
    ADD_FAILURE() << "no error, expected " << kind;
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), kind) << e.what();
    if (!message.empty()) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

}  // namespace orv::test
