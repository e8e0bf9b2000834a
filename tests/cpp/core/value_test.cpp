#include "orvane/core/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

using namespace orv;

TEST(Value, KindsStayDistinct) {
  EXPECT_TRUE(Value(true).is_bool());
  EXPECT_TRUE(Value(1).is_int());
  EXPECT_TRUE(Value(1.0).is_real());
  EXPECT_TRUE(Value("x").is_str());
  EXPECT_TRUE(Value::bytes("x").is_bytes());
  EXPECT_TRUE(Value::tuple({1, 2}).is_tuple());
  EXPECT_FALSE(Value(List{1, 2}).is_tuple());
  EXPECT_STREQ(Value(Map{}).type_name(), "dict");
  EXPECT_STREQ(Value().type_name(), "NoneType");
}

TEST(Value, HostEquality) {
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_EQ(Value(1), Value(true));
  EXPECT_NE(Value(1), Value("1"));
  EXPECT_NE(Value("a"), Value::bytes("a"));
  EXPECT_NE(Value(List{1}), Value::tuple({1}));
  EXPECT_EQ(Value(List{1, 2.0}), Value(List{1.0, 2}));
  EXPECT_NE(Value(std::nan("")), Value(std::nan("")));
  EXPECT_EQ(Value::map({{"a", 1}, {"b", 2}}), Value::map({{"b", 2}, {"a", 1}}));
  EXPECT_EQ(Value::set({1, 2, 2}), Value::set({2, 1}));
}

TEST(Value, Truthiness) {
  for (const Value& v : {Value(), Value(false), Value(0), Value(0.0), Value(""), Value(List{}),
                         Value(Map{}), Value::tuple({}), Value::bytes("")})
    EXPECT_FALSE(v.truthy()) << fmt::repr(v);
  for (const Value& v : {Value(true), Value(-1), Value(0.1), Value(" "), Value(List{Value()})})
    EXPECT_TRUE(v.truthy()) << fmt::repr(v);
}

TEST(Map, KeysCompareAsTheHostDoes) {
  Map m;
  m.set(Value(1), "int");
  m.set(Value(1.0), "real");  // same key: value replaced, first key kept
  m.set(Value(true), "bool");
  m.set(Value("1"), "str");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_TRUE(m.at_index(0).first.is_int());
  EXPECT_EQ(m.at(Value(1)), Value("bool"));
  EXPECT_EQ(m.at("1"), Value("str"));
  m.set(Value::tuple({1, 2}), "t");
  EXPECT_EQ(m.at(Value::tuple({1.0, 2})), Value("t"));
}

TEST(Map, KeepsInsertionOrderThroughGrowthAndErase) {
  Map m;
  for (int i = 0; i < 100; ++i) m.set(Value(std::to_string(99 - i)), i);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(m.at_index(i).first, Value(std::to_string(99 - i)));
  EXPECT_TRUE(m.erase("50"));
  EXPECT_FALSE(m.erase("50"));
  EXPECT_EQ(m.size(), 99u);
  EXPECT_EQ(m.find("50"), nullptr);
  EXPECT_EQ(m.at("0"), Value(99));
  m.set("7", "again");  // replaced in place
  EXPECT_EQ(m.at_index(91).first, Value("7"));
}

TEST(Map, MissingKeyRaisesKeyErrorWithRepr) {
  Map m;
  try {
    m.at("frame_id");
    FAIL();
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), "KeyError");
    EXPECT_STREQ(e.what(), "'frame_id'");
  }
}

TEST(Value, CopyOnWriteLeavesTheOriginal) {
  Value a = Value::map({{"x", List{1, 2}}});
  Value b = a;
  b.mut_map()["x"].mut_list().push_back(3);
  EXPECT_EQ(a.find("x")->size(), 2u);
  EXPECT_EQ(b.find("x")->size(), 3u);
}


// Every kind copied, moved and assigned over every kind, including a value assigned from a member
// of itself (its payload goes while the member is read).
TEST(Value, CopiesMovesAndAssignmentsKeepTheValue) {
  const std::vector<Value> kinds = {Value(),  Value(true), Value(7),   Value(2.5),
                                    Value("a text longer than the inline buffer"), Value::bytes("b"),
                                    Value(List{1, "x"}), Value::tuple({1}), Value::set({1, 2}),
                                    Value::map({{"k", 1}})};
  for (const Value& from : kinds) {
    const Value copy(from);
    EXPECT_TRUE(identical(copy, from));
    Value moved_from(from);
    const Value moved(std::move(moved_from));
    EXPECT_TRUE(identical(moved, from));
    for (const Value& to : kinds) {
      Value a(to), b(to);
      a = from;
      b = Value(from);
      EXPECT_TRUE(identical(a, from)) << fmt::repr(to) << " <- " << fmt::repr(from);
      EXPECT_TRUE(identical(b, from)) << fmt::repr(to) << " <- " << fmt::repr(from);
    }
    Value self(from);
    self = self;
    EXPECT_TRUE(identical(self, from));
    Value holder = Value::map({{"m", from}});
    holder = std::move(holder.mut_map()["m"]);
    EXPECT_TRUE(identical(holder, from));
    Value list_holder(List{from});
    list_holder = list_holder.as_list()[0];
    EXPECT_TRUE(identical(list_holder, from));
  }
}
TEST(Value, WrongKindIsTypeError) {
  try {
    Value("x").as_int();
    FAIL();
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), "TypeError");
  }
}

// Accessors that hand out a reference or a pointer into a value do not compile on a temporary
// one: its payload may die with it.
template <class V>
concept FindsInto = requires(V&& v) { std::forward<V>(v).find("k"); };
template <class V>
concept ListOf = requires(V&& v) { std::forward<V>(v).as_list(); };
template <class V>
concept MapOf = requires(V&& v) { std::forward<V>(v).as_map(); };
template <class V>
concept StrOf = requires(V&& v) { std::forward<V>(v).as_str(); };
template <class M>
concept AtOf = requires(M&& m) { std::forward<M>(m).at("k"); };
static_assert(FindsInto<Value&> && FindsInto<const Value&> && FindsInto<Map&> && FindsInto<const Map&>);
static_assert(ListOf<const Value&> && MapOf<const Value&> && StrOf<const Value&> && AtOf<const Map&>);
static_assert(!FindsInto<Value> && !FindsInto<const Value> && !FindsInto<Map> && !FindsInto<const Map>);
static_assert(!ListOf<Value> && !MapOf<Value> && !StrOf<Value> && !AtOf<Map>);
static_assert(!ListOf<const Value> && !MapOf<const Value> && !StrOf<const Value> && !AtOf<const Map>);

TEST(Value, SharedEmptyDefaultsStayEmpty) {
  const Value record = Value::map({{"a", 1}});
  const Value missing = record.get("k", empty_list_value());
  EXPECT_TRUE(missing.as_list().empty());
  Value l = empty_list_value();
  l.mut_list().push_back(Value(1));
  Value m = empty_map_value();
  m.mut_map().set("k", 1);
  EXPECT_EQ(empty_list_value().size(), 0u);
  EXPECT_EQ(empty_map_value().size(), 0u);
  EXPECT_EQ(l.size(), 1u);
  EXPECT_EQ(m.size(), 1u);
}

TEST(PayloadBlocks, EveryBlockIsWhollyItsOwn) {
  // Blocks of every size up to past the cached range, twice over (the second round reuses
  // the freed ones): each is filled whole, then all are checked, so a block handed out too
  // small or twice shows as an overwritten pattern.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::pair<unsigned char*, std::size_t>> live;
    for (std::size_t n = 1; n <= 1100; n += (n < 64 ? 1 : 7))
      for (int copy = 0; copy < 3; ++copy) {
        auto* p = static_cast<unsigned char*>(payload_alloc(n));
        std::memset(p, static_cast<int>(live.size() % 251), n);
        live.emplace_back(p, n);
      }
    for (std::size_t i = 0; i < live.size(); ++i) {
      const auto [p, n] = live[i];
      for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(p[k], i % 251) << "block " << i << " of " << n << " bytes";
    }
    for (const auto& [p, n] : live) payload_free(p, n);
  }
}

TEST(PayloadBlocks, ValuesCrossThreads) {
  // Made on worker threads, dropped on this one and on other workers that then end.
  std::vector<Value> made(8);
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w)
    workers.emplace_back([&made, w] {
      List l;
      for (int i = 0; i < 200; ++i) l.push_back(Value::map({{"id", i}, {"w", w}, {"box", Value::list({i, i + 1, i + 2})}}));
      made[static_cast<std::size_t>(w)] = Value(std::move(l));
    });
  for (auto& t : workers) t.join();
  for (int w = 0; w < 8; ++w) {
    const List& l = made[static_cast<std::size_t>(w)].as_list();
    ASSERT_EQ(l.size(), 200u);
    EXPECT_EQ(l[199].as_map().at("w"), Value(w));
    EXPECT_EQ(l[199].as_map().at("box"), Value::list({199, 200, 201}));
  }
  workers.clear();
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([v = std::move(made[static_cast<std::size_t>(w)])]() mutable { v = Value(); });
  for (auto& t : workers) t.join();
  made.clear();
  const Value after = Value::map({{"after", 1}});
  EXPECT_EQ(after.as_map().at("after"), Value(1));
}
