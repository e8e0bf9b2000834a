// Update time per frame of the multi-object tracker: objects moving at constant speed with
// box jitter and confidence noise, in steady state (tracks established).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "orvane/tracker/advanced_tracker.hpp"

namespace {

using orv::List;
using orv::Value;

std::vector<List> make_sequence(int objects, int frames) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> pos(0.0, 1800.0), vel(-4.0, 4.0), jit(-2.0, 2.0),
      conf(0.35, 0.95);
  struct Obj {
    double x, y, vx, vy, w, h;
  };
  std::vector<Obj> objs(objects);
  for (Obj& o : objs) o = {pos(rng), pos(rng) * 0.6, vel(rng), vel(rng), 30 + pos(rng) / 30, 60 + pos(rng) / 20};
  std::vector<List> seq(frames);
  for (int f = 0; f < frames; ++f) {
    List& frame = seq[f];
    frame.reserve(objects);
    for (const Obj& o : objs) {
      const double x = o.x + o.vx * f + jit(rng), y = o.y + o.vy * f + jit(rng);
      frame.push_back(Value::map(
          {{"category", "person"},
           {"confidence", conf(rng)},
           {"bounding_box", Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + o.w}, {"ymax", y + o.h}})}}));
    }
  }
  return seq;
}

void run_updates(benchmark::State& state, const orv::tracker::TrackerConfig& cfg) {
  const int objects = static_cast<int>(state.range(0));
  constexpr int kFrames = 300;
  const std::vector<List> seq = make_sequence(objects, kFrames);
  orv::tracker::AdvancedTracker tracker(cfg);
  for (int f = 0; f < 10; ++f) tracker.update(seq[f]);  // warm up: tracks confirmed
  int f = 10;
  for (auto _ : state) {
    List out = tracker.update(seq[f]);
    benchmark::DoNotOptimize(out.data());
    if (++f == kFrames) {
      state.PauseTiming();
      tracker.reset();
      for (f = 0; f < 10; ++f) tracker.update(seq[f]);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * objects);
  state.counters["objects"] = objects;
}

void BM_TrackerUpdate(benchmark::State& state) {
  orv::tracker::TrackerConfig cfg;
  cfg.track_high_thresh = 0.3;
  cfg.track_low_thresh = 0.15;
  cfg.new_track_thresh = 0.3;
  run_updates(state, cfg);
}

// The same at the tracker's defaults.
void BM_TrackerUpdateDefaults(benchmark::State& state) { run_updates(state, {}); }

BENCHMARK(BM_TrackerUpdate)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerUpdateDefaults)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
