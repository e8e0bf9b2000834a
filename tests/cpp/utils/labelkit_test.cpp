#include "orvane/utils/labelkit.hpp"

#include <gtest/gtest.h>

#include "orvane/core/errors.hpp"
#include "orvane/core/hostfmt.hpp"

using namespace orv;

namespace {

const Value kTable = Value::map({{0, "person"}, {1, "car"}});

Value det(Value category) {
  return Value::map({{"category", std::move(category)}, {"bounding_box", Value::map({{"x1", 1}, {"y1", 2}})}});
}

std::string kind_of(const HostError& e) { return e.kind(); }

template <class F>
std::string error_kind_of(F&& f) {
  try {
    f();
  } catch (const HostError& e) {
    return kind_of(e);
  }
  return "";
}

}  // namespace

TEST(Labelkit, ResultKinds) {
  struct Case {
    Value input;
    utils::ResultKind kind;
  };
  const Case cases[] = {
      {Value(List{}), utils::ResultKind::Detection},
      {Value::list({det(0)}), utils::ResultKind::Detection},
      {Value::list({Value::map({{"activity", "run"}, {"category", 0}})}), utils::ResultKind::ActivityRecognition},
      {Value::map({{"category", 1}, {"confidence", 0.8}}), utils::ResultKind::Classification},
      {Value::map({{"0", Value::list({det(0)})}, {"1", Value()}}), utils::ResultKind::ObjectTracking},
      {Value(Map{}), utils::ResultKind::ObjectTracking},
      {Value::map({{"category", 1}}), utils::ResultKind::Other},
      {Value("text"), utils::ResultKind::Other},
      {Value(), utils::ResultKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(utils::labelkit::result_kind(c.input), c.kind) << fmt::repr(c.input);
  EXPECT_STREQ(utils::labelkit::result_kind_name(utils::ResultKind::ObjectTracking), "object_tracking");
}

TEST(Labelkit, DetectionCategoriesByIndexTest) {
  // Only integers (and bools, as 0/1) held by the table are mapped.
  struct Case {
    Value in;
    Value out;
  };
  const Case cases[] = {{0, "person"}, {1, "car"},      {"0", "0"},   {7, 7},
                        {"person", "person"}, {2.0, 2.0}, {true, "car"}, {false, "person"},
                        {Value(), Value()}};
  List input;
  for (const auto& c : cases) input.push_back(det(c.in));
  input.push_back(Value::map({{"label", 0}}));
  const Value results(input);
  const std::string before = fmt::repr(results);

  const Value out = utils::apply_category_mapping(results, kTable);
  ASSERT_EQ(out.size(), input.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Value& got = *out.as_list()[i].find("category");
    EXPECT_EQ(fmt::repr(got), fmt::repr(cases[i].out)) << i;
    EXPECT_EQ(got.kind(), cases[i].out.kind()) << i;
  }
  EXPECT_EQ(fmt::repr(out.as_list().back()), "{'label': 0}");
  EXPECT_EQ(fmt::repr(results), before);  // the input is unchanged
  // A mapped entry keeps its key order and shares its nested box with the input.
  EXPECT_EQ(fmt::repr(out.as_list()[0]), "{'category': 'person', 'bounding_box': {'x1': 1, 'y1': 2}}");
  EXPECT_EQ(&out.as_list()[0].find("bounding_box")->as_map(), &input[0].find("bounding_box")->as_map());
}

TEST(Labelkit, NothingCopiedWhenNothingMaps) {
  const Value results = Value::list({det("person"), det(9)});
  const Value out = utils::apply_category_mapping(results, kTable);
  EXPECT_EQ(&out.as_list(), &results.as_list());

  const Value tracking = Value::map({{"0", results}});
  const Value same = utils::apply_category_mapping(tracking, kTable);
  EXPECT_EQ(&same.as_map(), &tracking.as_map());

  // Once one frame maps, the frames before it are shared, not copied.
  const Value mixed = Value::map({{"0", results}, {"1", Value::list({det(1)})}});
  const Value mapped = utils::apply_category_mapping(mixed, kTable);
  EXPECT_EQ(&mapped.as_map().at("0").as_list(), &results.as_list());
  EXPECT_EQ(fmt::repr(mapped.as_map().at("1")), "[{'category': 'car', 'bounding_box': {'x1': 1, 'y1': 2}}]");
}

TEST(Labelkit, StringKeysNeverMatchIntegers) {
  const Value out = utils::apply_category_mapping(Value::list({det(0)}), Value::map({{"0", "person"}}));
  EXPECT_EQ(fmt::repr(*out.as_list()[0].find("category")), "0");
}

TEST(Labelkit, EmptyMappingReturnsInputForEveryForm) {
  const Value forms[] = {Value::list({det(0)}), Value::map({{"category", 0}, {"confidence", 0.5}}),
                         Value::map({{"0", Value::list({det(0)})}}), Value("x"), Value()};
  const utils::CategoryMappingLibrary off;  // null table
  for (const Value& f : forms) {
    EXPECT_EQ(fmt::repr(off.map_results(f)), fmt::repr(f));
    EXPECT_EQ(fmt::repr(utils::apply_category_mapping(f, Value(Map{}))), fmt::repr(f));
  }
  EXPECT_EQ(off.index_to_category().size(), 0u);
}

TEST(Labelkit, TrackingKeepsFrameOrderAndNonLists) {
  const Value tracking = Value::map({{"0", Value::list({det(0)})}, {"1", Value(List{})}, {"2", Value()}, {3, Value::list({det(1)})}});
  const Value out = utils::create_category_mapper(kTable).map_results(tracking);
  EXPECT_EQ(fmt::repr(out),
            "{'0': [{'category': 'person', 'bounding_box': {'x1': 1, 'y1': 2}}], '1': [], '2': None, "
            "3: [{'category': 'car', 'bounding_box': {'x1': 1, 'y1': 2}}]}");
}

TEST(Labelkit, ClassificationMapsEveryIntegerValue) {
  const Value c = Value::map({{"category", 1}, {"confidence", 0.8}, {"frame_id", 0}, {"note", "1"}});
  EXPECT_EQ(fmt::repr(utils::apply_category_mapping(c, kTable)),
            "{'category': 'car', 'confidence': 0.8, 'frame_id': 'person', 'note': '1'}");
}

TEST(Labelkit, UnknownFormatComesBackUnchanged) {
  const Value odd = Value::map({{"a", 1}, {"b", Value::map({{"c", 0}})}});
  const Value out = utils::apply_category_mapping(odd, kTable);
  EXPECT_EQ(&out.as_map(), &odd.as_map());
}

TEST(Labelkit, Errors) {
  const utils::CategoryMappingLibrary lib(kTable);
  EXPECT_EQ(error_kind_of([] { utils::apply_category_mapping(Value(List{}), Value()); }), "TypeError");
  EXPECT_EQ(error_kind_of([] { utils::create_category_mapper(Value()); }), "TypeError");
  EXPECT_EQ(error_kind_of([] { utils::CategoryMappingLibrary(Value(List{})); }), "TypeError");
  EXPECT_EQ(error_kind_of([&] { lib.map_detection_results(Value(Map{})); }), "TypeError");
  EXPECT_EQ(error_kind_of([&] { lib.map_activity_results(Value(Map{})); }), "TypeError");
  EXPECT_EQ(error_kind_of([&] { lib.map_classification_results(Value(List{})); }), "TypeError");
  EXPECT_EQ(error_kind_of([&] { lib.map_tracking_results(Value(List{})); }), "TypeError");
  // An entry that is no map fails the whole call, wherever it stands.
  for (const Value& bad : {Value(), Value(3), Value("det"), Value::tuple({1})}) {
    EXPECT_EQ(error_kind_of([&] { utils::apply_category_mapping(Value::list({det(0), bad}), kTable); }), "AttributeError");
    EXPECT_EQ(error_kind_of([&] { utils::apply_category_mapping(Value::list({bad, det(5)}), kTable); }), "AttributeError");
  }
  try {
    utils::apply_category_mapping(Value::list({Value()}), kTable);
  } catch (const HostError& e) {
    EXPECT_STREQ(e.what(), "'NoneType' object has no attribute 'copy'");
  }
}
