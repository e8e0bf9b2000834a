// Update time per frame of the multi-object tracker: objects moving at constant speed with
// box jitter and confidence noise, in steady state (tracks established); a dense crowd; a
// detector without non-maximum suppression (many identical boxes, sure or weak); and a stream
// where objects come and go (many lost tracks kept); a column of people one behind another.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "orvane/tracker/advanced_tracker.hpp"

namespace {

using orv::List;
using orv::Value;

Value person(double x, double y, double w, double h, double confidence) {
  return Value::map({{"category", "person"},
                     {"confidence", confidence},
                     {"bounding_box", Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + w}, {"ymax", y + h}})}});
}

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
      frame.push_back(person(x, y, o.w, o.h, conf(rng)));
    }
  }
  return seq;
}

// A crowd shoulder to shoulder: a grid of people whose boxes overlap their neighbours' by a
// third to a half (each box admissible with its neighbours' tracks, so the whole crowd is one
// group), walking together a few pixels a frame with their own jitter.
std::vector<List> make_crowd(int people, int frames) {
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> jit(-1.5, 1.5), drift(-0.3, 0.3), conf(0.6, 0.95);
  const int across = static_cast<int>(std::ceil(std::sqrt(people * 2.0)));
  struct Person {
    double x, y, vx, vy;
  };
  std::vector<Person> crowd(people);
  for (int k = 0; k < people; ++k)
    crowd[k] = {20.0 * (k % across), 60.0 * (k / across), 2.0 + drift(rng), 1.0 + drift(rng)};
  std::vector<List> seq(frames);
  for (int f = 0; f < frames; ++f) {
    List& frame = seq[f];
    frame.reserve(people);
    for (const Person& p : crowd) {
      const double x = p.x + p.vx * f + jit(rng), y = p.y + p.vy * f + jit(rng);
      frame.push_back(person(x, y, 40.0, 100.0, conf(rng)));
    }
  }
  return seq;
}

// `warm` frames first: tracks confirmed (and, on a churning stream, lost ones piled up).
void run_sequence(benchmark::State& state, const orv::tracker::TrackerConfig& cfg, const std::vector<List>& seq,
                  int objects, int warm = 10) {
  const int frames = static_cast<int>(seq.size());
  orv::tracker::AdvancedTracker tracker(cfg);
  for (int f = 0; f < warm; ++f) tracker.update(seq[f]);
  int f = warm;
  for (auto _ : state) {
    List out = tracker.update(seq[f]);
    benchmark::DoNotOptimize(out.data());
    if (++f == frames) {
      state.PauseTiming();
      tracker.reset();
      for (f = 0; f < warm; ++f) tracker.update(seq[f]);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * objects);
  state.counters["objects"] = objects;
}

// N identical boxes a frame, as a detector without non-maximum suppression gives them, moving
// together a pixel a frame.
std::vector<List> make_identical(int boxes, int frames, double confidence = 0.9) {
  std::vector<List> seq(frames);
  for (int f = 0; f < frames; ++f) seq[f].assign(boxes, person(400.0 + f, 300.0, 40.0, 100.0, confidence));
  return seq;
}

// A column of people one behind another, filmed from the front (a queue, a corridor): every box
// spans about the same stretch of x, the farther ones smaller and higher up, the column stepping
// forward half a pixel a frame with its own jitter.
std::vector<List> make_column(int people, int frames) {
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> jit(-1.0, 1.0), conf(0.6, 0.95);
  std::vector<List> seq(frames);
  for (int f = 0; f < frames; ++f)
    for (int k = 0; k < people; ++k) {
      const double s = 1.0 / (1.0 + 0.03 * k), w = 80.0 * s, h = 220.0 * s;
      const double x = 960.0 + 20.0 * std::sin(0.7 * k) * s - w / 2 + jit(rng);
      const double bottom = 200.0 + 800.0 * s + 0.5 * f + jit(rng);
      seq[f].push_back(person(x, bottom - h, w, h, conf(rng)));
    }
  return seq;
}

// 20 detections a frame: ten objects appear and ten seen the frame before, each living two frames
// on its own spot of a 64 x 36 grid (spots come back after ~230 frames). Ten new identities a
// frame; with the default buffer of 60 frames about 600 lost tracks are kept.
std::vector<List> make_churn(int frames) {
  std::vector<List> seq(frames);
  for (int f = 0; f < frames; ++f)
    for (int k = 10 * (f - 1); k < 10 * (f + 1); ++k) {
      if (k < 0) continue;
      const int spot = (k * 7919) % 2304;
      seq[f].push_back(person((spot % 64) * 30.0, (spot / 64) * 30.0, 24.0, 24.0, 0.9));
    }
  return seq;
}

// A crowd of N plate-sized boxes on a grid moving a pixel a frame, and `huge` boxes of
// 100,000 x 100,000 side by side at a new place each frame (a detector's false boxes). The
// figures are in the table at BM_TrackerCrowdAndHugeBox.
std::vector<List> make_crowd_and_huge(int boxes, int huge, int frames) {
  std::vector<List> seq(frames);
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < boxes; ++i) seq[f].push_back(person(100.0 * (i % 100) + f, 30.0 * (i / 100), 70.0, 22.0, 0.9));
    for (int k = 0; k < huge; ++k) seq[f].push_back(person(1e9 * (f + 1) + 2e5 * k, -5e4, 1e5, 1e5, 0.9));
  }
  return seq;
}

void run_updates(benchmark::State& state, const orv::tracker::TrackerConfig& cfg) {
  const int objects = static_cast<int>(state.range(0));
  run_sequence(state, cfg, make_sequence(objects, 300), objects);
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

// One crowd of 1,000 to 4,000 people whose boxes chain into a single overlapping group: the time
// per detection stays about the same as the crowd grows.
void BM_TrackerChainedCrowd(benchmark::State& state) {
  const int people = static_cast<int>(state.range(0));
  run_sequence(state, {}, make_crowd(people, 40), people);
  state.counters["per_detection"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * people, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Per update on a frame of N identical boxes: about the same per box as N grows.
void BM_TrackerIdenticalBoxes(benchmark::State& state) {
  const int boxes = static_cast<int>(state.range(0));
  run_sequence(state, {}, make_identical(boxes, 40), boxes);
}

// The same with weak boxes (below new_track_thresh) that no surer box covers: none founds a track,
// and every one asks what covers it.
void BM_TrackerIdenticalWeakBoxes(benchmark::State& state) {
  const int boxes = static_cast<int>(state.range(0));
  run_sequence(state, {}, make_identical(boxes, 40, 0.45), boxes);
}

// Per update on a column of N people: each track is compared with the detections its box can
// reach, not with every one in its stretch of x.
void BM_TrackerColumn(benchmark::State& state) {
  const int people = static_cast<int>(state.range(0));
  run_sequence(state, {}, make_column(people, 60), people);
}

// A frame with huge boxes costs little more than one without them, however many there are. Millions
// of instructions a frame (callgrind, frames 10-29 of this stream), one run against each library:
//   boxes / huge   100/0   1,000/0   10,000/0    /1     /16     /64     /65    /100    /200
//   2b2a7ef        0.227    2.670     32.27    1,151   1,151   1,151   1,151   1,151   1,152
//   51d8f88 (<=64) 0.228    2.694     32.50    33.72   36.95   47.34   1,152   1,153   1,153
//   any count      0.227    2.677     32.31    33.28   34.01   34.96   34.98   35.49   37.10
//   sample bound   0.227    2.675     32.31    33.28   34.01   34.96   34.98   35.48   37.09
// Small frames, instructions a frame against 2b2a7ef: 1 box 3,303 (3,267), 10 boxes 22,620
// (22,595), 200 boxes 510,062 (507,416).
void BM_TrackerCrowdAndHugeBox(benchmark::State& state) {
  const int boxes = static_cast<int>(state.range(0));
  run_sequence(state, {}, make_crowd_and_huge(boxes, static_cast<int>(state.range(1)), 30), boxes);
}

// Per update on a churning stream, once the lost tracks have piled up.
void BM_TrackerChurn(benchmark::State& state) { run_sequence(state, {}, make_churn(400), 20, 100); }

BENCHMARK(BM_TrackerUpdate)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerUpdateDefaults)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerChainedCrowd)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerIdenticalBoxes)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerIdenticalWeakBoxes)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerColumn)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerChurn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerCrowdAndHugeBox)
    ->ArgNames({"boxes", "huge"})
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->ArgsProduct({{10000}, {0, 1, 16, 64, 65, 100, 200}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
