// People counting: one frame of a crowd through the whole pipeline, and the identity step alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "orvane/core/clock.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/pipeline/timestamps.hpp"
#include "orvane/usecases/headtally.hpp"
#include "orvane/usecases/nearwatch.hpp"
#include "orvane/usecases/zonebreach.hpp"
#include "huge_boxes.hpp"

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
  usecases::PeopleCountingUseCase uc;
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
BENCHMARK(BM_ProcessFrame)->Arg(5)->Arg(50)->Arg(100)->Arg(200);

// A copy that shares nothing with `v`, as a frame converted from the host is.
Value fresh(const Value& v) {
  if (v.is_list()) {
    List out;
    out.reserve(v.size());
    for (const Value& x : v.as_list()) out.push_back(fresh(x));
    return Value(std::move(out));
  }
  if (v.is_map()) {
    Map out;
    out.reserve(v.size());
    for (const auto& [k, x] : v.as_map()) out.append_new(fresh(k), fresh(x));
    return Value(std::move(out));
  }
  if (v.is_str()) return Value(std::string(v.as_str()));
  return v;
}

// The frames of bench/boundary_bench.py: a stream of 64 frames where each person sways about its
// place, one zone over part of the picture, the defaults otherwise; stream information of a video
// (range(1) = 1) or none. The use case alone, without the host boundary; each call gets a frame
// of its own made outside the timing, fresh in the cache as a converted frame is.
void BM_BoundaryFrames(benchmark::State& state) {
  const int people = static_cast<int>(state.range(0));
  constexpr int kFrames = 64;
  std::mt19937 rnd(11);
  auto uniform = [&rnd](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rnd); };
  struct Person {
    double x0, y0, amplitude, phase;
  };
  std::vector<Person> crowd_at;
  for (int i = 0; i < people; ++i)
    crowd_at.push_back({uniform(0, 1200), uniform(0, 600), uniform(5, 30), uniform(0, 2 * M_PI)});
  auto round1 = [](double v) { return std::round(v * 10) / 10; };
  std::vector<Value> frames;
  for (int f = 0; f < kFrames; ++f) {
    List dets;
    for (int i = 0; i < people; ++i) {
      const Person& p = crowd_at[static_cast<std::size_t>(i)];
      double x = p.x0 + p.amplitude * std::sin(2 * M_PI * f / kFrames + p.phase);
      double y = p.y0 + p.amplitude / 2 * std::cos(2 * M_PI * f / kFrames + p.phase);
      dets.push_back(Value::map({{"category", "person"},
                                 {"confidence", std::round(uniform(0.55, 0.98) * 1000) / 1000},
                                 {"bounding_box", Value::map({{"xmin", round1(x)}, {"ymin", round1(y)},
                                                              {"xmax", round1(x + 40)}, {"ymax", round1(y + 90)}})},
                                 {"track_id", i + 1}}));
    }
    frames.push_back(Value(std::move(dets)));
  }
  usecases::PeopleCountingUseCase uc;
  Value entrance = Value::list({Value::list({0, 0}), Value::list({640, 0}), Value::list({640, 480}),
                                Value::list({0, 480})});
  Value cfg = uc.create_default_config(
      Map{{"confidence_threshold", 0.5}, {"zone_config", Value::map({{"zones", Value::map({{"entrance", entrance}})}})}});
  std::vector<Value> infos;
  for (int i = 1; i <= 16 * kFrames; ++i)
    infos.push_back(state.range(1) ? Value::map({{"input_settings", Value::map({{"start_frame", i}, {"end_frame", i},
                                                                                {"original_fps", 30}})}})
                                   : Value());
  std::size_t call = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Value frame = fresh(frames[call % kFrames]);
    state.ResumeTiming();
    ResultPtr r = uc.process(frame, cfg, Value(), infos[call % infos.size()]);
    ++call;
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoundaryFrames)->ArgsProduct({{0, 20, 100}, {0, 1}});

void BM_NewIdentities(benchmark::State& state) {
  // A stream where every frame brings new raw identities: the merge scan grows with the tracks.
  for (auto _ : state) {
    usecases::PeopleCountingUseCase uc;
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

// One frame of n detections with new identities on a grid (no two boxes overlapping) on a new
// stream, through the whole pipeline with two zones: linear in n is 4x from 4,000 to 16,000.
void BM_FirstFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(std::ceil(std::sqrt(n * 16.0 / 9.0)));
  const double cw = 1920.0 / cols, ch = 1080.0 / ((n + cols - 1) / cols);
  List dets;
  for (int i = 0; i < n; ++i) {
    const double x = (i % cols) * cw, y = (i / cols) * ch;
    dets.push_back(Value::map({{"category", "person"}, {"confidence", 0.9}, {"track_id", i + 1},
                               {"bounding_box", Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + 0.8 * cw},
                                                            {"ymax", y + 0.8 * ch}})}}));
  }
  const Value frame(std::move(dets));
  const Value cfg = config();
  const Value si = Value::map({{"input_settings", Value::map({{"start_frame", 1}, {"original_fps", 30}})}});
  for (auto _ : state) {
    usecases::PeopleCountingUseCase uc;
    ResultPtr r = uc.process(frame, cfg, Value(), si);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FirstFrame)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// People counting (0), intrusion (1) or proximity (2) on a new stream.
std::unique_ptr<usecases::PeopleCountingUseCase> zone_use_case(std::int64_t member) {
  if (member == 1) return std::make_unique<usecases::IntrusionUseCase>();
  if (member == 2) return std::make_unique<usecases::ProximityUseCase>();
  return std::make_unique<usecases::PeopleCountingUseCase>();
}

// Its configuration with tracking and two zones, the left and right halves of a width x height image.
Value two_zones(std::int64_t member, double width, double height) {
  static const char* const kinds[] = {"PeopleCountingConfig", "IntrusionConfig", "ProximityConfig"};
  auto square = [height](double x1, double x2) {
    return Value::list({Value::list({x1, 0}), Value::list({x2, 0}), Value::list({x2, height}), Value::list({x1, height})});
  };
  const Value zones = Value::map({{"left", square(0, width / 2)}, {"right", square(width / 2, width)}});
  return Value(ConfigRecord::make(kinds[member], Map{{"enable_tracking", true}, {"zone_config", Value::map({{"zones", zones}})}}));
}

// One frame of n boxes 10-40 pixels wide scattered at random over a 1920 x 1080 image (each with
// its own identity, many overlapping) on a new stream, through people counting (0), intrusion (1)
// and proximity (2) with two zones: linear in n is 10x from 10^4 to 10^5.
void BM_ScatteredFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> px(0, 1879), py(0, 1039), side(10, 39);
  List dets;
  for (int i = 0; i < n; ++i) {
    const double x = px(rng), y = py(rng), w = side(rng), h = side(rng);
    dets.push_back(Value::map({{"category", "person"}, {"confidence", 0.9}, {"track_id", i + 1},
                               {"bounding_box", Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + w},
                                                            {"ymax", y + h}})}}));
  }
  const Value frame(std::move(dets));
  const Value cfg = two_zones(state.range(1), 1920, 1080);
  const Value si = bench::frame_info(1);
  for (auto _ : state) {
    ResultPtr r = zone_use_case(state.range(1))->process(frame, cfg, Value(), si);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ScatteredFrame)->ArgsProduct({{10000, 100000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// bench::huge_box_frame with k huge boxes on a new stream through people counting (0), intrusion
// (1) and proximity (2) with two zones; range(2): the first frame (0), or the next one, the boxes a
// pixel on, with the same identities (1) or new ones (2), which merge. Each k within 1.5x of k = 0.
// Instructions of the measured frame: one iteration a row under callgrind, which counts it alone,
//   valgrind --tool=callgrind --instr-atstart=no build/bench/headtally_bench --benchmark_filter=BM_HugeBoxes
//     --benchmark_min_time=0.000001
void BM_HugeBoxes(benchmark::State& state) {
  const int huge = static_cast<int>(state.range(0));
  const Value first = bench::huge_box_frame(huge, 0, 1, "person");
  const Value next = bench::huge_box_frame(huge, 1, state.range(2) == 2 ? 100000 : 1, "person");
  bench::measure_huge_frame(state, [&] { return zone_use_case(state.range(1)); }, first, next,
                            two_zones(state.range(1), 6000, 6000));
}
BENCHMARK(BM_HugeBoxes)
    ->ArgsProduct({{0, 16, 64, 200}, {0, 1, 2}, {0, 1, 2}})
    ->ArgNames({"huge", "member", "frame"})
    ->Unit(benchmark::kMillisecond);

// A frame of five people on an intrusion stream whose zones have had n people (0, 100,000): the
// cost of a frame does not grow with the identities a zone has had.
void BM_ZoneFrameAtAge(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto people = [](int from, int count) {
    List dets;
    for (int i = from; i < from + count; ++i) {
      const double x = (i % 1800) + 10, y = (i / 1800) % 1000 + 10;
      dets.push_back(Value::map({{"category", "person"}, {"confidence", 0.9}, {"track_id", i + 1},
                                 {"bounding_box", Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + 2}, {"ymax", y + 2}})}}));
    }
    return Value(std::move(dets));
  };
  auto square = [](double x1, double x2) {
    return Value::list({Value::list({x1, 0}), Value::list({x2, 0}), Value::list({x2, 1080}), Value::list({x1, 1080})});
  };
  const Value cfg(ConfigRecord::make(
      "IntrusionConfig",
      Map{{"zone_config", Value::map({{"zones", Value::map({{"left", square(0, 960)}, {"right", square(900, 1920)}})}})}}));
  auto info = [](int frame) {
    return Value::map({{"input_settings", Value::map({{"start_frame", frame}, {"end_frame", frame}, {"original_fps", 30}})}});
  };
  usecases::IntrusionUseCase uc;
  int frame = 0;
  for (int done = 0; done < n; done += 20000) uc.process(people(done, std::min(20000, n - done)), cfg, Value(), info(frame++));
  const Value five = people(0, 5);
  for (auto _ : state) {
    ResultPtr r = uc.process(five, cfg, Value(), info(frame++));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ZoneFrameAtAge)->Arg(0)->Arg(100000);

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
  for (auto _ : state) benchmark::DoNotOptimize(pipeline::merge_clock(info));
}
BENCHMARK(BM_MergeClock)->Arg(0)->Arg(1)->Arg(2);

void BM_WallClock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(clock::now());
}
BENCHMARK(BM_WallClock);

}  // namespace

// A crowd's frame through the whole pipeline by who gives its identities: the caller's numbers (0),
// the caller's texts in the form of the library's identities (1), or none, given by the library's
// tracker (2).
void BM_IdentitySource(benchmark::State& state) {
  const auto people = static_cast<int>(state.range(0));
  const auto source = state.range(1);
  std::vector<Value> frames;
  for (int i = 0; i < 16; ++i) {
    Value dets = crowd(people, i);
    for (Value& d : dets.mut_list()) {
      if (source == 1) d.mut_map().set("track_id", "auto-" + std::to_string(d.get("track_id").as_int() + 1));
      if (source == 2) d.mut_map().erase("track_id");
    }
    frames.push_back(std::move(dets));
  }
  usecases::PeopleCountingUseCase uc;
  Value cfg = config();
  int frame = 0;
  for (auto _ : state) {
    Value si = Value::map({{"input_settings", Value::map({{"start_frame", frame}, {"end_frame", frame},
                                                          {"original_fps", 30}})}});
    ResultPtr r = uc.process(frames[frame++ % 16], cfg, Value(), si);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdentitySource)->ArgsProduct({{50, 200}, {0, 1, 2}});

namespace {

// Frame `number` of a video through the use case.
ResultPtr video_frame(usecases::PeopleCountingUseCase& uc, const Value& frame, const Value& cfg, int number) {
  Value si = Value::map({{"input_settings", Value::map({{"start_frame", number}, {"end_frame", number},
                                                        {"original_fps", 30}})}});
  return uc.process(frame, cfg, Value(), si);
}

// The same for the frames the rows below measure, apart from those that set their stream up: for
// instruction counts, collect on this function alone (valgrind --toggle-collect='*measured*').
[[gnu::noinline]] ResultPtr measured(usecases::PeopleCountingUseCase& uc, const Value& frame, const Value& cfg,
                                     int number) {
  return video_frame(uc, frame, cfg, number);
}

// The crowd's 16 frames without ids; with `named` the frames carry one more person, far from the
// crowd, whom the caller names.
std::vector<Value> crowd_frames(int people, bool named) {
  std::vector<Value> frames;
  for (int i = 0; i < 16; ++i) {
    Value dets = crowd(people, i);
    for (Value& d : dets.mut_list()) d.mut_map().erase("track_id");
    Value stranger = Value::map({{"category", "person"}, {"confidence", 0.9},
                                 {"bounding_box", Value::map({{"xmin", 5000}, {"ymin", 0}, {"xmax", 5040}, {"ymax", 100}})}});
    if (named) stranger.mut_map().set("track_id", 1);
    dets.mut_list().push_back(std::move(stranger));
    frames.push_back(std::move(dets));
  }
  return frames;
}

}  // namespace

// The measured frames: frames[frame % 16] from `frame` on, one an iteration.
void measure_frames(benchmark::State& state, usecases::PeopleCountingUseCase& uc, const std::vector<Value>& frames,
                    const Value& cfg, int frame) {
  for (auto _ : state) {
    ResultPtr r = measured(uc, frames[frame % 16], cfg, frame);
    ++frame;
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

// The hand-over from the library's identities to the caller's, with n people waiting: the library
// tracks a crowd of n, then the caller names one person far from it and none of the crowd, who
// wait, seen without ids (1); against the same frames tracked by the library (0).
void BM_HandOverWaiting(benchmark::State& state) {
  const auto people = static_cast<int>(state.range(0));
  const bool waiting = state.range(1) != 0;
  const std::vector<Value> tracked = crowd_frames(people, false), given = crowd_frames(people, true);
  usecases::PeopleCountingUseCase uc;
  Value cfg = config();
  int frame = 0;
  for (; frame < 3; ++frame) video_frame(uc, tracked[frame], cfg, frame);
  const std::vector<Value>& frames = waiting ? given : tracked;
  video_frame(uc, frames[frame % 16], cfg, frame);  // the caller's ids start
  ++frame;
  measure_frames(state, uc, frames, cfg, frame);
}
BENCHMARK(BM_HandOverWaiting)->ArgsProduct({{50, 200, 800, 1600}, {0, 1}});

// Frames of 100 people with the caller's ids: on a stream the library never tracked (0), on one
// whose identities the caller's ids took over (1); and the same frames without ids, tracked by the
// library (2).
void BM_SteadyFrames(benchmark::State& state) {
  const auto source = state.range(0);
  std::vector<Value> frames;
  for (int i = 0; i < 16; ++i) {
    Value dets = crowd(100, i);
    if (source == 2)
      for (Value& d : dets.mut_list()) d.mut_map().erase("track_id");
    frames.push_back(std::move(dets));
  }
  usecases::PeopleCountingUseCase uc;
  Value cfg = config();
  int frame = 0;
  if (source == 1) {
    for (; frame < 3; ++frame) {
      Value dets = crowd(100, frame);
      for (Value& d : dets.mut_list()) d.mut_map().erase("track_id");
      video_frame(uc, dets, cfg, frame);
    }
    video_frame(uc, frames[frame % 16], cfg, frame);  // the caller's ids take the crowd over
    ++frame;
  }
  measure_frames(state, uc, frames, cfg, frame);
}
BENCHMARK(BM_SteadyFrames)->Arg(0)->Arg(1)->Arg(2);

BENCHMARK_MAIN();
