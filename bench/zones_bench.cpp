// Intrusion and proximity: one frame of a crowd through the whole pipeline, and the proximity
// pair counts alone. BM_IntrusionManyZones: a crowd of 50 over a grid of many small zones.
#include <benchmark/benchmark.h>

#include "orvane/framework/records.hpp"
#include "orvane/usecases/nearwatch.hpp"
#include "orvane/usecases/zonebreach.hpp"

using namespace orv;

namespace {

Value crowd(int people, int frame) {
  List dets;
  for (int i = 0; i < people; ++i) {
    double x = (i % 10) * 70 + frame % 7, y = (i / 10) * 150;
    dets.push_back(Value::map({{"category", "person"}, {"confidence", 0.9}, {"track_id", i},
                               {"bounding_box", Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + 60}, {"ymax", y + 100}})}}));
  }
  return Value(std::move(dets));
}

Value config(const char* type, const char* usecase) {
  auto square = [](double x1, double x2) {
    return Value::list({Value::list({x1, 0}), Value::list({x2, 0}), Value::list({x2, 600}), Value::list({x1, 600})});
  };
  Map zones{{"left", square(0, 350)}, {"right", square(350, 700)}};
  return Value(ConfigRecord::make(
      type, Map{{"usecase", usecase}, {"enable_tracking", true}, {"zone_config", Value::map({{"zones", Value(zones)}})},
                {"alert_config", Value::map({{"count_thresholds", Value::map({{"all", 10}})}})}}));
}

template <class UC>
void run_frames(benchmark::State& state, const char* type, const char* usecase) {
  UC uc;
  Value cfg = config(type, usecase);
  Value si = Value::map({{"input_settings", Value::map({{"start_frame", 1}, {"original_fps", 30}})}});
  std::vector<Value> frames;
  for (int i = 0; i < 16; ++i) frames.push_back(crowd(static_cast<int>(state.range(0)), i));
  int frame = 0;
  for (auto _ : state) {
    ResultPtr r = uc.process(frames[frame++ % 16], cfg, Value(), si);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_IntrusionFrame(benchmark::State& state) { run_frames<usecases::IntrusionUseCase>(state, "IntrusionConfig", "zonebreach"); }
BENCHMARK(BM_IntrusionFrame)->Arg(5)->Arg(50)->Arg(100)->Arg(200);

void BM_IntrusionManyZones(benchmark::State& state) {
  usecases::IntrusionUseCase uc;
  const auto n = static_cast<int>(state.range(0));
  Map zones;
  for (int z = 0; z < n; ++z) {
    const double x = (z % 200) * 5.0, y = (z / 200) * 5.0;
    zones.set(Value("zone_" + std::to_string(z)),
              Value::list({Value::list({x, y}), Value::list({x + 5, y}), Value::list({x + 5, y + 5}), Value::list({x, y + 5})}));
  }
  Value cfg(ConfigRecord::make("IntrusionConfig", Map{{"usecase", "zonebreach"}, {"enable_tracking", true},
                                                     {"zone_config", Value::map({{"zones", Value(std::move(zones))}})}}));
  Value si = Value::map({{"input_settings", Value::map({{"start_frame", 1}, {"original_fps", 30}})}});
  int frame = 0;
  for (auto _ : state) {
    ResultPtr r = uc.process(crowd(50, frame++), cfg, Value(), si);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_IntrusionManyZones)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_ProximityFrame(benchmark::State& state) { run_frames<usecases::ProximityUseCase>(state, "ProximityConfig", "nearwatch"); }
BENCHMARK(BM_ProximityFrame)->Arg(5)->Arg(50)->Arg(100)->Arg(200);

void BM_ProximityPairs(benchmark::State& state) {
  // The pair search alone: suppression and every pair of widened boxes.
  usecases::ProximityUseCase uc;
  Value cfg = config("ProximityConfig", "nearwatch");
  Value dets = crowd(static_cast<int>(state.range(0)), 0);
  for (auto _ : state) benchmark::DoNotOptimize(uc._count_proximity_events_by_expanded_bbox(dets, cfg));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProximityPairs)->Arg(50)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
