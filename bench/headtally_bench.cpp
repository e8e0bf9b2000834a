// People counting: one frame of a crowd through the whole pipeline, and the identity step alone.
#include <benchmark/benchmark.h>

#include "orvane/core/clock.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/usecases/headtally.hpp"

using namespace orv;

namespace {

Value crowd(int people, int frame) {
  List dets;
  for (int i = 0; i < people; ++i) {
    double x = (i % 10) * 70 + frame % 7, y = (i / 10) * 150;
    dets.push_back(Value::map({{"category", "person"}, {"confidence", 0.9}, {"track_id", i},
                               {"bounding_box", Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + 40}, {"ymax", y + 100}})}}));
  }
  return Value(std::move(dets));
}

Value config() {
  auto square = [](double x1, double x2) {
    return Value::list({Value::list({x1, 0}), Value::list({x2, 0}), Value::list({x2, 600}), Value::list({x1, 600})});
  };
  Map zones{{"left", square(0, 350)}, {"right", square(350, 700)}};
  return Value(ConfigRecord::make(
      "PeopleCountingConfig",
      Map{{"usecase", "headtally"}, {"enable_tracking", true}, {"zone_config", Value::map({{"zones", Value(zones)}})},
          {"alert_config", Value::map({{"count_thresholds", Value::map({{"all", 10}})}})}}));
}

void BM_ProcessFrame(benchmark::State& state) {
  PeopleCountingUseCase uc;
  Value cfg = config();
  Value si = Value::map({{"input_settings", Value::map({{"start_frame", 1}, {"original_fps", 30}})}});
  int frame = 0;
  std::vector<Value> frames;
  for (int i = 0; i < 16; ++i) frames.push_back(crowd(static_cast<int>(state.range(0)), i));
  for (auto _ : state) {
    ResultPtr r = uc.process(frames[frame++ % 16], cfg, Value(), si);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessFrame)->Arg(5)->Arg(50)->Arg(200);

void BM_NewIdentities(benchmark::State& state) {
  // A stream where every frame brings new raw identities: the merge scan grows with the tracks.
  for (auto _ : state) {
    PeopleCountingUseCase uc;
    for (int f = 0; f < state.range(0); ++f) {
      Value dets = crowd(20, f);
      for (Value& d : dets.mut_list()) d.mut_map().set("track_id", d.get("track_id").as_int() + 1000 * f);
      Value summary = Value::map({{"total_objects", 20}, {"detections", dets}, {"categories", Value(Map{})}});
      uc._update_tracking_state(summary);
    }
    benchmark::DoNotOptimize(uc.get_total_count());
  }
}
BENCHMARK(BM_NewIdentities)->Arg(50)->Arg(200);

// The clock of the identity merge, once per call: the wall clock (no stream information), a
// video's frame number over its frame rate, a live stream's stream time; against the wall clock
// read alone.
void BM_MergeClock(benchmark::State& state) {
  const Value infos[] = {
      Value(),
      Value::map({{"input_settings", Value::map({{"start_frame", 1234}, {"end_frame", 1234}, {"original_fps", 25}})}}),
      Value::map({{"input_settings",
                   Value::map({{"start_frame", "na"},
                               {"stream_info", Value::map({{"stream_time", "2025-03-07-14:05:09.250000 UTC"}})}})}})};
  const Value& info = infos[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(uc::merge_clock(info));
}
BENCHMARK(BM_MergeClock)->Arg(0)->Arg(1)->Arg(2);

void BM_WallClock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(clock::now());
}
BENCHMARK(BM_WallClock);

}  // namespace

BENCHMARK_MAIN();
