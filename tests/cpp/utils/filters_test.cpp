#include "orvane/utils/filters.hpp"

#include <gtest/gtest.h>

#include "helpers.hpp"

using namespace orv;
using namespace orv::utils;
using orv::test::L;
using orv::test::M;

namespace {
Value det(const char* cat, double conf, Value box = L({25, 25, 75, 75})) {
  return M({{"category", cat}, {"confidence", conf}, {"bbox", std::move(box)}});
}
}  // namespace

TEST(SharedFilters, FormatsAndFilters) {
  EXPECT_EQ(match_results_structure(L({det("a", 0.5)})), "detection");
  EXPECT_EQ(match_results_structure(M({{"category", "cat"}, {"confidence", 0.9}})), "classification");
  EXPECT_EQ(match_results_structure(M({{"0", L({det("a", 0.5)})}, {"1", L({})}})), "object_tracking");
  EXPECT_EQ(match_results_structure(L({M({{"activity", "walk"}})})), "activity_recognition");

  Value three = L({det("person", 0.9), det("car", 0.3), det("bike", 0.7)});
  EXPECT_EQ(filter_by_confidence(three, 0.5).size(), 2u);
  EXPECT_EQ(filter_by_confidence(three, Value()), three);
  Value framed = filter_by_confidence(M({{"f", three}}), 0.5);
  EXPECT_EQ(framed.find("f")->size(), 2u);
  EXPECT_EQ(filter_by_categories(three, L({"person", "car"})).size(), 2u);
}

TEST(SharedFilters, Counting) {
  Value zones = M({{"square", L({L({0, 0}), L({100, 0}), L({100, 100}), L({0, 100})})},
                   {"far", L({L({500, 500}), L({600, 500}), L({600, 600})})}});
  Value dets = L({det("person", 0.9), det("person", 0.8), det("car", 0.7, L({200, 200, 250, 250})),
                  M({{"category", "person"}, {"bbox", Value::tuple({1, 1, 2, 2})}})});
  EXPECT_EQ(fmt::repr(count_objects_in_zones(L({det("person", 0.9)}), zones)),
            "{'square': {'person': 1}, 'far': {}}");
  EXPECT_EQ(fmt::repr(count_objects_in_zones(dets, zones)), "{'square': {'person': 2}, 'far': {}}");
  Value three = L({det("person", 0.9), det("person", 0.8), det("car", 0.7)});
  EXPECT_EQ(fmt::repr(calculate_counting_summary(three)),
            "{'total_objects': 3, 'by_category': {'person': 2, 'car': 1}}");
  EXPECT_EQ(fmt::repr(calculate_counting_summary(three, zones).get("by_zone")),
            "{'square': {'person': 2, 'car': 1}, 'far': {}}");
  EXPECT_EQ(fmt::repr(count_objects_by_category(M({{"0", three}}))), "{'person': 2, 'car': 1}");
  EXPECT_EQ(fmt::repr(convert_to_coco_format(L({det("car", 0.7, L({10, 20, 30, 60}))}))),
            "[{'bbox': [10.0, 20.0, 20.0, 40.0], 'score': 0.7, 'category': 'car'}]");
  Value yolo = convert_to_yolo_format(three);
  EXPECT_EQ(yolo.size(), 3u);
  EXPECT_EQ(yolo.as_list()[0].size(), 6u);
}
