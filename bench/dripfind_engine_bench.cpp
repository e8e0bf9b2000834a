// Per-frame cost of the family engine for leak detection as the host hands frames over: boxes
// swaying about their places, two labels, no identities, no masks; 0, 20 and 100 detections,
// with stream information giving each call its frame number.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "orvane/frontend/post_processor.hpp"
#include "orvane/framework/records.hpp"
#include "quiet_log.hpp"

using namespace orv;

namespace {

constexpr int kFrames = 64;

std::vector<Value> frames(int n) {
  std::mt19937 rnd(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  struct Obj { double x, y, amplitude, phase, confidence; };
  std::vector<Obj> objects;
  for (int i = 0; i < n; ++i)
    objects.push_back({u(rnd) * 1200, u(rnd) * 600, 5 + u(rnd) * 25, u(rnd) * 2 * M_PI, 0.55 + u(rnd) * 0.43});
  std::vector<Value> out;
  for (int f = 0; f < kFrames; ++f) {
    List dets;
    for (int i = 0; i < n; ++i) {
      const Obj& o = objects[static_cast<std::size_t>(i)];
      const double x = std::round((o.x + o.amplitude * std::sin(2 * M_PI * f / kFrames + o.phase)) * 10) / 10;
      const double y = std::round((o.y + o.amplitude / 2 * std::cos(2 * M_PI * f / kFrames + o.phase)) * 10) / 10;
      dets.push_back(Value::map({{"category", i % 2 ? "oil" : "leak"},
                                 {"confidence", std::round(o.confidence * 1000) / 1000},
                                 {"bounding_box", Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + 40}, {"ymax", y + 90}})}}));
    }
    out.push_back(Value(std::move(dets)));
  }
  return out;
}

void BM_DripfindFrame(benchmark::State& state) {
  bench::QuietLog quiet;
  static frontend::PostProcessor front_end;  // registers every row
  ClassPtr cls = registry().get_use_case("oil_gas", "dripfind");
  ProcessorPtr uc = cls->instantiate();
  const Value config(config_manager::create_config("dripfind", Value("oil_gas"),
                                                   Map{{Value("enable_smoothing"), Value(false)}}));
  const std::vector<Value> fs = frames(static_cast<int>(state.range(0)));
  std::int64_t i = 0;
  for (auto _ : state) {
    ++i;
    const Value info = Value::map(
        {{"input_settings", Value::map({{"start_frame", i}, {"end_frame", i}, {"original_fps", 30}})}});
    ResultPtr r = uc->process(fs[static_cast<std::size_t>(i) % fs.size()], config, Value(), info);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_DripfindFrame)->Arg(0)->Arg(20)->Arg(100)->ArgName("detections");

BENCHMARK_MAIN();
