// Per-frame cost of the abandoned-object pipeline (bags and people, stationary-object test) and
// of the vehicle pipeline on raw detector output (normaliser, smoothing, tracking, reports).
#include <benchmark/benchmark.h>

#include "orvane/framework/records.hpp"
#include "orvane/usecases/fleetview.hpp"
#include "orvane/usecases/leftbehind.hpp"
#include "quiet_log.hpp"

using namespace orv;

namespace {

Value corners(int x, int y, int w, int h) {
  return Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + w}, {"ymax", y + h}});
}

// n bags standing still on a grid and n / 2 people walking across.
Value hall(int n, int f) {
  List dets;
  for (int i = 0; i < n; ++i)
    dets.push_back(Value::map({{"category", 24 + 2 * (i % 3)}, {"confidence", 0.9},
                               {"bounding_box", corners((i % 10) * 80, (i / 10) * 80, 40, 50)}}));
  for (int i = 0; i < n / 2; ++i)
    dets.push_back(Value::map({{"category", "person"}, {"confidence", 0.9},
                               {"bounding_box", corners((f * 7 + i * 90) % 800, 40 + (i % 5) * 80, 40, 100)}}));
  return Value(std::move(dets));
}

// n raw detector records (cars, buses and people), drifting one pixel per frame.
Value road(int n, int f) {
  List dets;
  for (int i = 0; i < n; ++i) {
    const int x = (i % 10) * 90 + f % 20, y = (i / 10) * 90;
    dets.push_back(Value::map({{"cls", i % 4 == 0 ? 0 : (i % 4 == 1 ? 5 : 2)}, {"conf", 0.6 + 0.003 * (i % 100)},
                               {"xyxy", Value::list({x, y, x + 60, y + 40})}}));
  }
  return Value(std::move(dets));
}

template <class UseCase>
void run(benchmark::State& state, const char* record, Map settings, Value (*make)(int, int)) {
  bench::QuietLog quiet;
  const Value config(std::static_pointer_cast<Object>(ConfigRecord::make(record, settings)));
  std::vector<Value> frames;
  for (int f = 0; f < 64; ++f) frames.push_back(make(static_cast<int>(state.range(0)), f));
  UseCase uc;
  std::size_t f = 0;
  for (auto _ : state) {
    ResultPtr r = uc.process(frames[f++ % frames.size()], config, Value(), Value());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_AbandonedFrame(benchmark::State& state) {
  run<usecases::AbandonedObjectDetectionUseCase>(state, "AbandonedObjectConfig",
                                                 Map{{Value("stationary_threshold_frames"), Value(5)}}, hall);
}
void BM_VehicleFrame(benchmark::State& state) {
  run<usecases::VehicleMonitoringUseCase>(state, "VehicleMonitoringConfig", Map{}, road);
}
void BM_NormaliseRaw(benchmark::State& state) {
  const Value raw = road(static_cast<int>(state.range(0)), 0);
  const Value table = ConfigRecord(*find_record_type("VehicleMonitoringConfig")).get("index_to_category");
  for (auto _ : state) benchmark::DoNotOptimize(usecases::VehicleMonitoringUseCase::normalize_yolo_results(raw, table));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_AbandonedFrame)->Arg(4)->Arg(20)->Arg(100)->ArgName("bags");
BENCHMARK(BM_VehicleFrame)->Arg(4)->Arg(20)->Arg(100)->ArgName("records");
BENCHMARK(BM_NormaliseRaw)->Arg(100)->ArgName("records");

BENCHMARK_MAIN();
