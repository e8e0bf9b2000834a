// Per-frame cost of the detection family's pipeline (leak member, default settings: confidence
// filter, mapping, category filter, box smoothing, tracking, identities, reports).
#include <benchmark/benchmark.h>

#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/usecases/family_members.hpp"

using namespace orv;

namespace {

struct QuietSink : LogSink {
  bool enabled(const std::string&, LogLevel) override { return false; }
  void write(const std::string&, LogLevel, std::string_view, bool) override {}
  void print(std::string_view) override {}
};

// n objects on a grid, drifting one pixel per frame.
Value frame(int n, int f) {
  List dets;
  dets.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int x = (i % 10) * 60 + f % 20, y = (i / 10) * 60;
    dets.push_back(Value::map({{"bounding_box", Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + 40}, {"ymax", y + 40}})},
                               {"category", 0},
                               {"confidence", 0.6 + 0.003 * (i % 100)}}));
  }
  return Value(std::move(dets));
}

void BM_LeakFrame(benchmark::State& state) {
  QuietSink sink;
  LogSink* previous = set_log_sink(&sink);
  const int n = static_cast<int>(state.range(0));
  const bool smoothing = state.range(1) != 0;
  auto rec = ConfigRecord::make("LeakDetectionConfig", Map{{Value("enable_smoothing"), Value(smoothing)}});
  const Value config(std::static_pointer_cast<Object>(rec));
  const Value info = Value::map({{"input_settings", Value::map({{"start_frame", 1}, {"end_frame", 1}, {"original_fps", 30}})}});
  std::vector<Value> frames;
  for (int f = 0; f < 64; ++f) frames.push_back(frame(n, f));
  usecases::LeakDetectionUseCase uc;
  std::size_t f = 0;
  for (auto _ : state) {
    ResultPtr r = uc.process(frames[f++ % frames.size()], config, Value(), info);
    benchmark::DoNotOptimize(r);
  }
  state.counters["tracked"] = uc.tracker ? 1 : 0;
  state.SetItemsProcessed(state.iterations());
  set_log_sink(previous);
}

}  // namespace

BENCHMARK(BM_LeakFrame)->ArgsProduct({{1, 20, 100}, {1, 0}})->ArgNames({"detections", "smoothing"});

BENCHMARK_MAIN();
