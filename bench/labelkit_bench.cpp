// apply_category_mapping on one frame of 50 detections.
#include <benchmark/benchmark.h>

#include "orvane/core/value.hpp"
#include "orvane/utils/labelkit.hpp"

using namespace orv;

namespace {

Value frame(bool indexes) {
  List dets;
  for (int i = 0; i < 50; ++i) {
    Value category = indexes ? Value(i % 5) : Value("person");
    dets.push_back(Value::map({{"category", category},
                               {"confidence", 0.5 + i * 0.01},
                               {"bounding_box", Value::map({{"xmin", i}, {"ymin", i}, {"xmax", i + 20}, {"ymax", i + 40}})},
                               {"track_id", i}}));
  }
  return Value(std::move(dets));
}

const Value kTable = Value::map({{0, "person"}, {1, "car"}, {2, "bus"}, {3, "truck"}, {4, "bike"}, {5, "dog"},
                                 {6, "cat"}, {7, "bag"}, {8, "helmet"}, {9, "vest"}});

void BM_MapEveryDetection(benchmark::State& state) {
  const Value results = frame(true);
  for (auto _ : state) benchmark::DoNotOptimize(utils::apply_category_mapping(results, kTable));
}
BENCHMARK(BM_MapEveryDetection);

void BM_AlreadyLabelled(benchmark::State& state) {
  const Value results = frame(false);
  for (auto _ : state) benchmark::DoNotOptimize(utils::apply_category_mapping(results, kTable));
}
BENCHMARK(BM_AlreadyLabelled);

void BM_TrackingFrame(benchmark::State& state) {
  const Value results = Value::map({{"0", frame(true)}});
  for (auto _ : state) benchmark::DoNotOptimize(utils::apply_category_mapping(results, kTable));
}
BENCHMARK(BM_TrackingFrame);

void BM_EmptyTable(benchmark::State& state) {
  const Value results = frame(true);
  const Value empty{Map{}};
  for (auto _ : state) benchmark::DoNotOptimize(utils::apply_category_mapping(results, empty));
}
BENCHMARK(BM_EmptyTable);

}  // namespace

BENCHMARK_MAIN();
