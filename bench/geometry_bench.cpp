// Smoothing one frame of 50 boxes, and point-in-polygon tests.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "orvane/utils/calmkit.hpp"
#include "orvane/utils/shapekit.hpp"

using namespace orv;
using namespace orv::utils;

namespace {

Value frame_of(int n, int shift) {
  List l;
  l.reserve(n);
  for (int i = 0; i < n; ++i) {
    Map box;
    box.set("xmin", 20 * i + shift);
    box.set("ymin", 10 * i);
    box.set("xmax", 20 * i + 40 + shift);
    box.set("ymax", 10 * i + 80);
    Map d;
    d.set("category", i % 2 ? "person" : "car");
    d.set("confidence", 0.3 + 0.01 * i);
    d.set("bounding_box", Value(std::move(box)));
    l.emplace_back(std::move(d));
  }
  return Value(std::move(l));
}

void BM_SmoothFrame50(benchmark::State& state) {
  auto cfg = std::make_shared<BBoxSmoothingConfig>();
  cfg->smoothing_algorithm = state.range(0) ? "observability" : "window";
  BBoxSmoothingTracker tracker(cfg);
  Value frame = frame_of(50, 0);
  for (auto _ : state) benchmark::DoNotOptimize(bbox_smoothing(frame, *cfg, &tracker));
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_SmoothFrame50)->Arg(0)->Arg(1);

// Every box moves a little each frame: new identities, windows opened and closed.
void BM_SmoothFrame50Moving(benchmark::State& state) {
  auto cfg = std::make_shared<BBoxSmoothingConfig>();
  BBoxSmoothingTracker tracker(cfg);
  Value frames[2] = {frame_of(50, 0), frame_of(50, 15)};
  std::size_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bbox_smoothing(frames[k++ & 1], *cfg, &tracker));
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_SmoothFrame50Moving);

Value polygon(int n) {
  List l;
  for (int i = 0; i < n; ++i) {
    double a = 6.283185307179586 * i / n;
    l.push_back(Value::tuple(List{Value(500 + 400 * std::cos(a)), Value(500 + 300 * std::sin(a))}));
  }
  return Value(std::move(l));
}

// Prepared vertices, as zone code tests many points against one polygon.
void BM_PointInPolygonPrepared(benchmark::State& state) {
  std::vector<Vertex> verts;
  unpack_polygon(polygon(static_cast<int>(state.range(0))), verts);
  double x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(point_in_polygon(x, 480.0, verts));
    x = x > 1000 ? 0 : x + 7.3;
  }
}
BENCHMARK(BM_PointInPolygonPrepared)->Arg(4)->Arg(32);

// The host form: point and polygon given as values on each call.
void BM_PointInPolygonValue(benchmark::State& state) {
  Value poly = polygon(static_cast<int>(state.range(0)));
  Value pt = Value::tuple(List{Value(480.0), Value(510.0)});
  for (auto _ : state) benchmark::DoNotOptimize(point_in_polygon(pt, poly));
}
BENCHMARK(BM_PointInPolygonValue)->Arg(4)->Arg(32);

void BM_BoxCentre(benchmark::State& state) {
  Value box = Value::map({{"xmin", 10}, {"ymin", 20}, {"xmax", 30}, {"ymax", 40}});
  for (auto _ : state) benchmark::DoNotOptimize(read_box(box));
}
BENCHMARK(BM_BoxCentre);

}  // namespace

BENCHMARK_MAIN();
