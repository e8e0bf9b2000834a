#include "orvane/core/hostfmt.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"

using namespace orv;

TEST(HostForms, RealRepr) {
  struct {
    double d;
    const char* s;
  } cases[] = {{0.1, "0.1"},       {12.0, "12.0"},   {1e-05, "1e-05"},   {1e16, "1e+16"},
               {1e15, "1000000000000000.0"},        {0.0001, "0.0001"}, {-0.0, "-0.0"},
               {1.5e300, "1.5e+300"}, {NAN, "nan"}, {-INFINITY, "-inf"}, {2.675, "2.675"},
               {123456789.125, "123456789.125"}, {0.30000000000000004, "0.30000000000000004"}};
  for (const auto& c : cases) EXPECT_EQ(fmt::real_repr(c.d), c.s);
}

TEST(HostForms, Repr) {
  Value v = Value::map({{"a", 1},
                        {Value(2), List{1.5, Value(), true, "it's"}},
                        {"t", Value::tuple({Value(1)})},
                        {"e", Value::set({})},
                        {"b", Value::bytes("\x01z")}});
  EXPECT_EQ(fmt::repr(v),
            "{'a': 1, 2: [1.5, None, True, \"it's\"], 't': (1,), 'e': set(), 'b': b'\\x01z'}");
  EXPECT_EQ(fmt::str(Value("plain")), "plain");
  EXPECT_EQ(fmt::repr(Value("a\nb\\")), "'a\\nb\\\\'");
}

TEST(HostForms, LongReprEndsOnAnInterrupt) {
  struct Stop : HostInterrupt {};
  static int checks = 0;
  const HostHooks saved = host_hooks;
  host_hooks.check_interrupts = [] {
    if (++checks > 10) throw Stop{};
  };
  List items;
  for (int i = 0; i < 1000; ++i) items.push_back(Value::map({{"id", i}, {"tags", Value::list({i, "x"})}}));
  const Value long_list(std::move(items));
  checks = 0;
  EXPECT_THROW(fmt::repr_interruptible(long_list), Stop);
  // Plain repr never looks (it is used where nothing may throw), and the looking ends with the call.
  checks = 0;
  EXPECT_NO_THROW(fmt::repr(long_list));
  EXPECT_EQ(checks, 0);
  host_hooks = saved;
  EXPECT_EQ(fmt::repr_interruptible(Value::list({1, "a"})), "[1, 'a']");
}

TEST(HostForms, RoundHalfEvenOnTheExactDouble) {
  EXPECT_EQ(fmt::round_half_even(2.675, 2), 2.67);  // 2.67499999...
  EXPECT_EQ(fmt::round_half_even(0.125, 2), 0.12);  // exact tie goes to even
  EXPECT_EQ(fmt::round_half_even(0.375, 2), 0.38);
  EXPECT_EQ(fmt::round_half_even(2.5, 0), 2.0);
  EXPECT_EQ(fmt::round_half_even(-1.5, 0), -2.0);
  EXPECT_EQ(fmt::round_to_int(0.5), 0);
  EXPECT_EQ(fmt::round_to_int(1.5), 2);
}

TEST(HostForms, FormatSpecs) {
  struct {
    Value v;
    const char* format;
    const char* out;
  } cases[] = {{5, "02d", "05"},        {123, "02d", "123"},   {0.25, ".1f", "0.2"},
               {0.35, ".1f", "0.3"},    {1.005, ".2f", "1.00"}, {3.14159, "06.2f", "003.14"},
               {-3.14159, "06.2f", "-03.14"}, {0.256, ".1%", "25.6%"}, {0.5, "%", "50.000000%"},
               {7, ".1f", "7.0"},       {1234567, ",", "1,234,567"}, {"ab", ">4", "  ab"},
               {"ab", "<4", "ab  "},    {2.0, "", "2.0"},       {true, "", "True"},
               {0.125, ".2f", "0.12"},  {0.375, ".2f", "0.38"}, {2.675, ".2f", "2.67"}};
  for (const auto& c : cases) EXPECT_EQ(fmt::format(c.v, c.format), c.out) << c.format;
  // Wider than any fixed buffer: 301 digits, the point and 300 places.
  const std::string wide = fmt::format(Value(1e300), ".300f");
  EXPECT_EQ(wide.size(), 602u);
  EXPECT_EQ(wide.substr(wide.size() - 4), "0000");
}

TEST(HostForms, CaseRules) {
  EXPECT_EQ(fmt::title("license_plate_monitor"), "License_Plate_Monitor");
  EXPECT_EQ(fmt::title("headtally"), "Headtally");
  EXPECT_EQ(fmt::title("they're 2nd"), "They'Re 2Nd");
  EXPECT_EQ(fmt::capitalize("hELLO world"), "Hello world");
}

TEST(HostForms, TimeFormats) {
  const double t = 1741356309.25;  // 2025-03-07 14:05:09.25 UTC
  EXPECT_EQ(fmt::strftime(t, "%Y-%m-%d-%H:%M:%S UTC"), "2025-03-07-14:05:09 UTC");
  EXPECT_EQ(fmt::strftime(t, "%Y:%m:%d %H:%M:%S"), "2025:03:07 14:05:09");
  EXPECT_EQ(fmt::strftime(t, "%Y-%m-%d-%H:%M:%S.%f UTC"), "2025-03-07-14:05:09.250000 UTC");
  auto back = fmt::strptime("2025-03-07-14:05:09.25 UTC", "%Y-%m-%d-%H:%M:%S.%f UTC");
  EXPECT_DOUBLE_EQ(fmt::epoch_from_utc(back), t);
  EXPECT_THROW(fmt::strptime("2025-03-07", "%Y:%m:%d"), HostError);
}

TEST(HostForms, JsonCacheKeyText) {
  Value cfg = Value::map({{"usecase", "headtally"},
                          {"category", "general"},
                          {"confidence_threshold", 0.5},
                          {"index_to_category", Value::map({{10, "car"}, {2, "person"}})}});
  Value key = Value::map({{"category", "general"},
                          {"usecase", "headtally"},
                          {"config_data", cfg},
                          {"stream_key", "test_camera"}});
  EXPECT_EQ(fmt::to_json_sorted(key),
            "{\"category\": \"general\", \"config_data\": {\"category\": \"general\", "
            "\"confidence_threshold\": 0.5, \"index_to_category\": {\"2\": \"person\", \"10\": \"car\"}, "
            "\"usecase\": \"headtally\"}, \"stream_key\": \"test_camera\", \"usecase\": \"headtally\"}");
}

TEST(HostForms, JsonEscapesAndErrors) {
  EXPECT_EQ(fmt::to_json(Value("é😀\n")), "\"\\u00e9\\ud83d\\ude00\\n\"");
  EXPECT_EQ(fmt::to_json(Value(List{NAN, INFINITY, 1e-05})), "[NaN, Infinity, 1e-05]");
  EXPECT_EQ(fmt::to_json_indent2(Value::map({{"a", List{1}}, {"b", Map{}}})),
            "{\n  \"a\": [\n    1\n  ],\n  \"b\": {}\n}");
  EXPECT_THROW(fmt::to_json(Value::bytes("x")), HostError);
  EXPECT_THROW(fmt::to_json_sorted(Value::map({{1, 1}, {"a", 2}})), HostError);
  Value v = fmt::from_json(R"({"a": [1, 2.5, "\u00e9"], "b": null, "c": true})");
  EXPECT_EQ(fmt::repr(v), "{'a': [1, 2.5, 'é'], 'b': None, 'c': True}");
  try {
    fmt::from_json("{\"a\": }");
    FAIL();
  } catch (const HostError& e) {
    EXPECT_EQ(e.kind(), "ValueError");
    EXPECT_STREQ(e.what(), "Expecting value: line 1 column 7 (char 6)");
  }
}

TEST(HostForms, YamlRoundTrip) {
  Value v = Value::map({{"usecase", "headtally"}, {"n", 3}, {"r", 0.5}, {"flag", true},
                        {"s", "yes"}, {"none", Value()}, {"l", List{1, "two"}}});
  Value back = fmt::from_yaml(fmt::to_yaml(v));
  EXPECT_EQ(back, v);
  EXPECT_TRUE(back.find("s")->is_str());
}

TEST(HostForms, Md5) {
  EXPECT_EQ(fmt::md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}
