// The compact id table agrees with a map of values: ids found as the host compares them, in the
// order they were added, whatever their form.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "orvane/core/hostfmt.hpp"
#include "orvane/pipeline/id_table.hpp"

using namespace orv;
using pipeline::IdList;
using pipeline::IdTable;

namespace {
Value text(std::string prefix, int n) {
  prefix += std::to_string(n);
  return Value(std::move(prefix));
}
}  // namespace

TEST(IdTable, AgreesWithAMapOfValues) {
  std::mt19937_64 rnd(5);
  auto pick = [&](int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(rnd)); };
  IdTable table;
  IdList list;
  Map plain;
  for (int i = 0; i < 20000; ++i) {
    Value id;
    const int n = pick(3000) - 100;
    switch (pick(12)) {
      case 0: id = Value(static_cast<double>(n)); break;              // equal to the int
      case 1: id = Value(n + 0.5); break;                              // no int
      case 2: id = text("", n); break;                                 // a text, not the int
      case 3: id = text("auto-", n); break;
      case 4: id = text("auto-0", n); break;                           // leading zero
      case 5: {  // many prefixes
        std::string prefix("p");
        prefix += std::to_string(pick(40));
        prefix += '_';
        id = text(prefix, n);
        break;
      }
      case 6: id = Value::list({n}); break;                            // unhashable
      case 7: id = Value(n % 2 == 0); break;
      case 8: id = Value(std::int64_t{1} << 62 | n); break;
      default: id = Value(n);
    }
    const std::uint32_t* found = table.find(id);
    const Value* expected = plain.find(id);
    ASSERT_EQ(found != nullptr, expected != nullptr) << fmt::repr(id);
    if (found) {
      ASSERT_EQ(Value(static_cast<std::int64_t>(*found)), *expected) << fmt::repr(id);
      continue;
    }
    const auto number = static_cast<std::uint32_t>(i);
    table.add(id, number);
    plain.set(id, Value(static_cast<std::int64_t>(number)));
    list.push_back(id);
  }
  ASSERT_EQ(table.size(), plain.size());
  ASSERT_EQ(list.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    ASSERT_TRUE(identical(table.key_at(i), plain.at_index(i).first)) << i;
    ASSERT_TRUE(identical(list[i], plain.at_index(i).first)) << i;
    ASSERT_EQ(Value(static_cast<std::int64_t>(table.number_at(i))), plain.at_index(i).second);
  }
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.find(Value(1)), nullptr);
}
