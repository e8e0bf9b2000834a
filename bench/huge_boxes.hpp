// A frame of 10,000 boxes 40 pixels square on a grid beside `huge` boxes 100,000 pixels square
// listed first, each with its own track id (the grid's from `first_id`, the huge ones after them),
// all `shift` pixels to the right: the benches of huge boxes among kept tracks.
#pragma once

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include "orvane/core/value.hpp"
#include "orvane/framework/result.hpp"

namespace bench {

inline constexpr int kGridBoxes = 10000;

inline orv::Value huge_box_frame(int huge, int shift, int first_id, const char* label) {
  using orv::Value;
  orv::List dets;
  auto add = [&](int id, double x, double y, double side) {
    dets.push_back(Value::map({{"category", label}, {"confidence", 0.9}, {"track_id", first_id + id},
                               {"bounding_box", Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + side},
                                                            {"ymax", y + side}})}}));
  };
  for (int j = 0; j < huge; ++j) add(kGridBoxes + j, -40000.0 + 37 * j + shift, -40000.0 + 23 * j, 100000.0);
  for (int i = 0; i < kGridBoxes; ++i) add(i, 60.0 * (i % 100) + shift, 60.0 * (i / 100), 40.0);
  return Value(std::move(dets));
}

// The stream information of frame `f` of a 30 fps video.
inline orv::Value frame_info(int f) {
  using orv::Value;
  return Value::map({{"input_settings", Value::map({{"start_frame", f}, {"original_fps", 30}})}});
}

// One iteration a row: a new use case from `make` given `first` (range(2) 0), or given `first`
// and then `next` (range(2) 1 or 2), that last call alone measured (and counted by callgrind).
template <class Make>
void measure_huge_frame(benchmark::State& state, Make make, const orv::Value& first, const orv::Value& next,
                        const orv::Value& config) {
  const orv::Value si1 = frame_info(1), si2 = frame_info(2);
  for (auto _ : state) {
    state.PauseTiming();
    auto uc = make();
    if (state.range(2) != 0) benchmark::DoNotOptimize(uc->process(first, config, orv::Value(), si1));
    state.ResumeTiming();
    CALLGRIND_START_INSTRUMENTATION;
    orv::ResultPtr r = state.range(2) == 0 ? uc->process(first, config, orv::Value(), si1)
                                           : uc->process(next, config, orv::Value(), si2);
    CALLGRIND_STOP_INSTRUMENTATION;
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace bench
