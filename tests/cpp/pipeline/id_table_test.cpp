// The compact id table agrees with a map of values: ids found as the host compares them, in the
// order they were added, whatever their form.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>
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

// Ids of every form stay found while the table grows and hands its ids over to the grown one,
// in copies made at any point of it too, and ids never added are not found.
TEST(IdTable, FindsEveryIdThroughGrowthAndInCopies) {
  const std::function<Value(int)> forms[] = {
      [](int n) { return Value(n); },
      [](int n) { return text("leaf_", n); },
      [](int n) { return pipeline::LibraryId::make(n); },
      [](int n) { return Value(std::to_string(n) + "x"); },  // a text kept as it is
      [](int n) { return Value(n + 0.5); },
      [](int n) { return Value::tuple({Value(n), Value("x")}); },
      [](int n) { return Value::list({n}); },  // unhashable
  };
  constexpr int kIds = 20000;
  for (std::size_t form = 0; form < std::size(forms); ++form) {
    SCOPED_TRACE(form);
    const int ids = form == 6 ? 600 : kIds;  // lists share one hash: a few
    const auto& id = forms[form];
    IdTable table;
    std::vector<IdTable> copies;
    std::vector<int> copied_at;
    for (int i = 0; i < ids; ++i) {
      ASSERT_EQ(table.find(id(i)), nullptr) << i;
      table.add(id(i), static_cast<std::uint32_t>(3 * i));
      for (const int j : {i, i / 2, i / 3, 0}) {
        const std::uint32_t* n = table.find(id(j));
        ASSERT_TRUE(n && *n == static_cast<std::uint32_t>(3 * j)) << i << " " << j;
      }
      if (i % 997 == 0 || i == 4095 || i == 4096) {
        copies.push_back(table);
        copied_at.push_back(i);
      }
    }
    ASSERT_EQ(table.size(), static_cast<std::size_t>(ids));
    for (int i = 0; i < ids; ++i) {
      ASSERT_TRUE(identical(table.key_at(static_cast<std::size_t>(i)), id(i))) << i;
      ASSERT_EQ(table.number_at(static_cast<std::size_t>(i)), static_cast<std::uint32_t>(3 * i));
    }
    EXPECT_EQ(table.find(id(ids)), nullptr);
    EXPECT_EQ(table.find(id(-1)), nullptr);
    // A copy goes on alone: it finds what it had, and what it gains, not the original's later ids.
    for (std::size_t c = 0; c < copies.size(); ++c) {
      IdTable& copy = copies[c];
      const int had = copied_at[c] + 1;
      ASSERT_EQ(copy.size(), static_cast<std::size_t>(had));
      for (int i = had; i < std::min(ids, had + 50); ++i) EXPECT_EQ(copy.find(id(i)), nullptr) << c << " " << i;
      for (int i = 0; i < 3000; ++i) copy.insert(id(ids + i), 7);
      for (int i = 0; i < had; ++i) {
        const std::uint32_t* n = copy.find(id(i));
        ASSERT_TRUE(n && *n == static_cast<std::uint32_t>(3 * i)) << c << " " << i;
      }
      for (int i = 0; i < 3000; ++i) ASSERT_NE(copy.find(id(ids + i)), nullptr) << c << " " << i;
    }
  }
}
