#include "orvane/utils/shapekit.hpp"

#include <gtest/gtest.h>

#include "helpers.hpp"

using namespace orv;
using namespace orv::utils;
using orv::test::expect_host_error;
using orv::test::L;
using orv::test::M;
using orv::test::P;

namespace {

Value poly(std::initializer_list<std::pair<double, double>> pts) {
  List l;
  for (auto [x, y] : pts) l.push_back(P(x, y));
  return Value(std::move(l));
}

const Value kSquare = poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
const Value kSquareRev = poly({{0, 10}, {10, 10}, {10, 0}, {0, 0}});
const Value kSquareRing = poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
const Value kTriangle = poly({{0, 0}, {10, 0}, {5, 10}});
const Value kDiamond = poly({{5, 0}, {10, 5}, {5, 10}, {0, 5}});
const Value kBig = poly({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
const Value kBowtie = poly({{0, 0}, {10, 10}, {10, 0}, {0, 10}});

struct PipCase {
  const char* name;
  Value polygon;
  double x, y;
  bool inside;
};

}  // namespace

TEST(PointInPolygon, BoundaryRules) {
  const PipCase cases[] = {
      {"centre", kSquare, 5, 5, true},          {"left of", kSquare, -1, 5, false},
      {"right of", kSquare, 11, 5, false},      {"above", kSquare, 5, -1, false},
      {"below", kSquare, 5, 11, false},         {"edge x=10", kSquare, 10, 5, true},
      {"edge y=10", kSquare, 5, 10, true},      {"edge x=0", kSquare, 0, 5, false},
      {"edge y=0", kSquare, 5, 0, false},       {"corner 10,10", kSquare, 10, 10, true},
      {"corner 0,0", kSquare, 0, 0, false},     {"corner 10,0", kSquare, 10, 0, false},
      {"corner 0,10", kSquare, 0, 10, false},   {"tri inside", kTriangle, 5, 5, true},
      {"tri right edge", kTriangle, 7.5, 5, true}, {"tri left edge", kTriangle, 2.5, 5, false},
      {"tri v0", kTriangle, 0, 0, false},       {"tri v1", kTriangle, 10, 0, false},
      {"tri apex", kTriangle, 5, 10, false},    {"diamond 2,5", kDiamond, 2, 5, true},
      {"diamond 5,5", kDiamond, 5, 5, true},    {"diamond 12,5", kDiamond, 12, 5, false},
      {"diamond v 10,5", kDiamond, 10, 5, true}, {"diamond v 5,0", kDiamond, 5, 0, false},
      {"diamond v 5,10", kDiamond, 5, 10, false}, {"diamond v 0,5", kDiamond, 0, 5, false},
      {"big 50,50", kBig, 50, 50, true},        {"big 10,10", kBig, 10, 10, true},
      {"big 90,90", kBig, 90, 90, true},        {"big 150,50", kBig, 150, 50, false},
      {"big 50,150", kBig, 50, 150, false},     {"big -10,50", kBig, -10, 50, false},
      {"one vertex", poly({{3, 3}}), 3, 3, false}, {"two vertices", poly({{0, 0}, {10, 10}}), 5, 5, false},
      {"bowtie 5,5", kBowtie, 5, 5, true},      {"bowtie 8,5", kBowtie, 8, 5, true},
      {"bowtie 2,5", kBowtie, 2, 5, true},      {"bowtie 5,8", kBowtie, 5, 8, false},
      {"bowtie 5,2", kBowtie, 5, 2, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(point_in_polygon(P(c.x, c.y), c.polygon), c.inside) << c.name;
  // Vertex order and a repeated closing vertex change nothing.
  for (double x : {-1.0, 0.0, 5.0, 10.0, 11.0})
    for (double y : {-1.0, 0.0, 5.0, 10.0, 11.0}) {
      bool want = point_in_polygon(P(x, y), kSquare);
      EXPECT_EQ(point_in_polygon(P(x, y), kSquareRev), want) << x << "," << y;
      EXPECT_EQ(point_in_polygon(P(x, y), kSquareRing), want) << x << "," << y;
    }
}

TEST(PointInPolygon, PointAndVertexForms) {
  Value mixed = L({L({0, 0}), L({10.0, 0}), P(10, 10.0), L({0, 10})});
  EXPECT_TRUE(point_in_polygon(L({5, 5}), mixed));
  expect_host_error([] { point_in_polygon(P(5, 5), Value::tuple(kSquare.as_list())); }, "TypeError",
                    "Argument 'polygon' has incorrect type (expected list, got tuple)");
  expect_host_error([] { point_in_polygon(P(5, 5), Value()); }, "TypeError",
                    "Argument 'polygon' has incorrect type (expected list, got NoneType)");
  expect_host_error([] { point_in_polygon(P(5, 5), L({Value::tuple({1, 2, 3}), P(1, 1)})); },
                    "ValueError", "too many values to unpack (expected 2)");
  expect_host_error([] { point_in_polygon(P(5, 5), L({L({1}), P(1, 1)})); }, "ValueError",
                    "need more than 1 value to unpack");
  expect_host_error([] { point_in_polygon(P(5, 5), L({L({}), P(1, 1)})); }, "ValueError",
                    "need more than 0 values to unpack");
  expect_host_error([] { point_in_polygon(P(5, 5), L({Value(3), P(1, 1)})); }, "TypeError",
                    "cannot unpack non-iterable int object");
  expect_host_error([] { point_in_polygon(P(5, 5), L({})); }, "IndexError");
  // The point is converted before the polygon is looked at.
  expect_host_error([] { point_in_polygon(Value::tuple({1, 2, 3}), Value()); }, "TypeError",
                    "Expected a sequence of size 2, got size 3");
  expect_host_error([] { point_in_polygon(Value(5), kSquare); }, "TypeError",
                    "Expected a sequence of size 2, got int");
  expect_host_error([] { point_in_polygon(P("a", 1), kSquare); }, "TypeError");
}

TEST(SegmentIntersection, Cases) {
  struct Case {
    double a[2], b[2], c[2], d[2];
    bool want;
  } cases[] = {
      {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true},
      {{10, 10}, {0, 0}, {10, 0}, {0, 10}, true},
      {{0, 0}, {100, 100}, {0, 100}, {100, 0}, true},
      {{0, 0}, {10, 0}, {0, 1}, {10, 1}, false},      // parallel
      {{0, 0}, {10, 0}, {5, 0}, {15, 0}, false},      // collinear, overlapping
      {{0, 0}, {50, 50}, {60, 60}, {100, 100}, false},
      {{0, 0}, {10, 10}, {0, 0}, {10, 10}, false},    // itself
      {{0, 0}, {2, 0}, {1, 0}, {1, 1}, true},         // touching
      {{0, 0}, {2, 0}, {1, 0}, {1, -1}, false},
      {{0, 0}, {2, 0}, {1, 1}, {1, 0}, true},
      {{0, 0}, {2, 0}, {1, -1}, {1, 0}, false},
      {{1, 0}, {1, 1}, {0, 0}, {2, 0}, true},
      {{0, 0}, {1, 0}, {0, 0}, {0, 1}, false},        // shared endpoints
      {{0, 0}, {1, 0}, {1, 1}, {1, 0}, false},
      {{0, 0}, {1, 0}, {1, 0}, {1, 1}, true},
      {{0, 0}, {1, 0}, {0, 1}, {0, 0}, true},
      {{1, 0}, {1, 0}, {0, 0}, {2, 0}, false},        // degenerate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line_segments_intersect(P(c.a[0], c.a[1]), P(c.b[0], c.b[1]), P(c.c[0], c.c[1]),
                                      P(c.d[0], c.d[1])),
              c.want)
        << c.a[0] << "," << c.a[1] << "-" << c.b[0] << "," << c.b[1] << " vs " << c.c[0] << ","
        << c.c[1] << "-" << c.d[0] << "," << c.d[1];
  }
  expect_host_error([] { line_segments_intersect(P(0, 0), L({1, 2, 3}), P(0, 0), Value()); },
                    "TypeError", "Expected a sequence of size 2, got size 3");
}

TEST(BoxGeometry, CentreAndBottomPoint) {
  struct Case {
    const char* name;
    Value box;
    Value centre;
  } cases[] = {
      {"list", L({0, 0, 10, 20}), P(5.0, 10.0)},
      {"long list", L({0, 0, 10, 20, 99}), P(5.0, 10.0)},
      {"short list", L({0, 0, 10}), P(0, 0)},
      {"tuple", Value::tuple({0, 0, 10, 20}), P(0, 0)},
      {"null", Value(), P(0, 0)},
      {"corner keys", M({{"ymax", 20}, {"xmin", 0}, {"ymin", 0}, {"xmax", 10}}), P(5.0, 10.0)},
      {"point keys beat partial corners",
       M({{"xmin", 100}, {"xmax", 100}, {"ymin", 100}, {"x1", 0}, {"x2", 10}, {"y1", 0}, {"y2", 20}}),
       P(5.0, 10.0)},
      {"x y width height are corners", M({{"x", 10}, {"y", 20}, {"width", 30}, {"height", 40}}),
       P(25.0, 40.0)},
      {"positional", M({{"a", 0}, {"b", 0}, {"c", 10}, {"d", 20}}), P(5.0, 10.0)},
      {"three entries", M({{"a", 0}, {"b", 0}, {"c", 10}}), P(0, 0)},
  };
  for (const auto& c : cases) {
    Value got = get_bbox_center(c.box);
    EXPECT_EQ(fmt::repr(got), fmt::repr(c.centre)) << c.name;
  }
  EXPECT_EQ(fmt::repr(get_bbox_bottom25_center(L({0, 0, 10, 100}))), "(5.0, 75.0)");
  EXPECT_EQ(fmt::repr(get_bbox_bottom25_center(Value("box"))), "(0, 0)");
  expect_host_error([] { get_bbox_center(L({"a", 0, 1, 1})); }, "TypeError");
}

TEST(BoxGeometry, DistanceAndOverlap) {
  EXPECT_DOUBLE_EQ(calculate_distance(P(0, 0), P(3, 4)), 5.0);
  EXPECT_DOUBLE_EQ(calculate_distance(L({3, 4}), P(0, 0)), 5.0);
  expect_host_error([] { calculate_distance(Value::tuple({1, 2, 3}), P(0, 0)); }, "TypeError",
                    "Expected a sequence of size 2, got size 3");

  auto corners = [](Value a, Value b, Value c, Value d) {
    return M({{"xmin", a}, {"ymin", b}, {"xmax", c}, {"ymax", d}});
  };
  auto points = [](Value a, Value b, Value c, Value d) {
    return M({{"x1", a}, {"y1", b}, {"x2", c}, {"y2", d}});
  };
  struct Case {
    const char* name;
    Value a, b;
    double want;
  } cases[] = {
      {"equal", corners(0, 0, 10, 10), corners(0, 0, 10, 10), 1.0},
      {"inside", corners(0, 0, 5, 5), corners(0, 0, 10, 10), 0.25},
      {"shared edge", corners(0, 0, 5, 5), corners(5, 0, 10, 5), 0.0},
      {"disjoint", corners(0, 0, 5, 5), corners(6, 6, 10, 10), 0.0},
      {"zero area", corners(1, 1, 1, 1), corners(1, 1, 1, 1), 0.0},
      {"inverted", corners(10, 0, 0, 10), corners(0, 0, 10, 10), 0.0},
      {"mixed forms", corners(0, 0, 5, 5), points(0, 0, 10, 10), 0.25},
      {"x y width height", M({{"x", 0}, {"y", 0}, {"width", 5}, {"height", 5}}), corners(0, 0, 10, 10), 0.25},
      {"positional", M({{"a", 0}, {"b", 0}, {"c", 5}, {"d", 5}}), corners(0, 0, 10, 10), 0.25},
      {"short map is no box", M({{"a", 0}}), corners(0, 0, 10, 10), 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(calculate_iou(c.a, c.b), c.want) << c.name;

  Value partial = M({{"xmin", 0}, {"xmax", 10}, {"ymin", 0}, {"x1", 0}, {"x2", 10}, {"y1", 0}, {"y2", 10}});
  expect_host_error([&] { calculate_iou(partial, corners(0, 0, 1, 1)); }, "KeyError", "'ymax'");
  expect_host_error([] { calculate_iou(L({0, 0, 1, 1}), Value(Map{})); }, "TypeError",
                    "Argument 'bbox1' has incorrect type (expected dict, got list)");
}

TEST(BoxGeometry, AreaKeepsNumberKind) {
  struct Case {
    const char* name;
    Value box;
    const char* want;
  } cases[] = {
      {"ints", M({{"xmin", 0}, {"ymin", 0}, {"xmax", 100}, {"ymax", 50}}), "5000"},
      {"one real", M({{"xmin", 0}, {"ymin", 0}, {"xmax", 100.0}, {"ymax", 50}}), "5000.0"},
      {"inverted", M({{"xmin", 10}, {"ymin", 0}, {"xmax", 0}, {"ymax", 5}}), "-50"},
      {"point keys", M({{"x1", 1}, {"y1", 1}, {"x2", 3}, {"y2", 4}}), "6"},
      {"positional", M({{"a", 1}, {"b", 1}, {"c", 3}, {"d", 4}}), "6"},
      {"x y width height", M({{"x", 5}, {"y", 5}, {"width", 3}, {"height", 4}}), "12"},
      {"three entries", M({{"a", 1}, {"b", 1}, {"c", 3}}), "0.0"},
      {"empty", Value(Map{}), "0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt::repr(get_bbox_area(c.box)), c.want) << c.name;
}

TEST(BoxGeometry, Normalisation) {
  Value box = M({{"xmin", 100}, {"ymin", 200}, {"xmax", 300}, {"ymax", 400}});
  const char* want = "{'xmin': 0.1, 'ymin': 0.25, 'xmax': 0.3, 'ymax': 0.5}";
  EXPECT_EQ(fmt::repr(normalize_bbox(box, 1000, 800)), want);
  Value shuffled = M({{"ymax", 400}, {"confidence", 0.9}, {"xmin", 100}, {"ymin", 200}, {"xmax", 300}});
  EXPECT_EQ(fmt::repr(normalize_bbox(shuffled, 1000, 800)), want);
  EXPECT_EQ(fmt::repr(normalize_bbox(M({{"xmin", 0}, {"ymin", 0}, {"xmax", 1200}, {"ymax", 0}}), 1000, 800)),
            "{'xmin': 0.0, 'ymin': 0.0, 'xmax': 1.2, 'ymax': 0.0}");
  Value five = M({{"a", 10}, {"b", 20}, {"c", 30}, {"d", 40}, {"e", 50}});
  Value n = normalize_bbox(five, 100, 200);
  EXPECT_EQ(fmt::repr(n), "{'a': 0.1, 'b': 0.1, 'c': 0.3, 'd': 0.2}");
  Value back = denormalize_bbox(n, 100, 200);
  EXPECT_EQ(fmt::repr(back), "{'a': 10.0, 'b': 20.0, 'c': 30.0, 'd': 40.0}");
  expect_host_error([&] { normalize_bbox(box, 0, 800); }, "ZeroDivisionError");
  expect_host_error([] { normalize_bbox(M({{"xmin", 1}, {"xmax", 2}, {"ymax", 3}}), 10, 10); },
                    "KeyError", "'ymin'");
  expect_host_error([] { normalize_bbox(M({{"a", 1}}), 10, 10); }, "ValueError");
}
