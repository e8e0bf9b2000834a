// Per-frame cost of the segmentation members (water body: masks copied and re-attached, checked
// counting, phrase text) against a plain member (drowsy driver), default settings.
#include <benchmark/benchmark.h>

#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/usecases/family_batch2.hpp"

using namespace orv;

namespace {

struct QuietSink : LogSink {
  bool enabled(const std::string&, LogLevel) override { return false; }
  void write(const std::string&, LogLevel, std::string_view, bool) override {}
  void print(std::string_view) override {}
};

// n objects on a grid, drifting one pixel per frame, each with a 32-point polygon mask.
Value frame(int n, int f) {
  List dets;
  dets.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int x = (i % 10) * 60 + f % 20, y = (i / 10) * 60;
    List mask;
    for (int k = 0; k < 32; ++k) mask.push_back(Value::list({x + k, y + k}));
    dets.push_back(Value::map({{"bounding_box", Value::list({x, y, x + 40, y + 40})},
                               {"category", i % 2},
                               {"confidence", 0.95},
                               {"masks", Value(std::move(mask))}}));
  }
  return Value(std::move(dets));
}

template <class UseCase>
void run(benchmark::State& state, const char* config_type) {
  QuietSink sink;
  LogSink* previous = set_log_sink(&sink);
  const int n = static_cast<int>(state.range(0));
  const Value config(std::static_pointer_cast<Object>(ConfigRecord::make(config_type, Map{})));
  const Value info = Value::map({{"input_settings", Value::map({{"start_frame", 1}, {"end_frame", 1}, {"original_fps", 30}})}});
  std::vector<Value> frames;
  for (int f = 0; f < 64; ++f) frames.push_back(frame(n, f));
  UseCase uc;
  std::size_t f = 0;
  for (auto _ : state) {
    ResultPtr r = uc.process(frames[f++ % frames.size()], config, Value(), info);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
  set_log_sink(previous);
}

void BM_WaterBodyFrame(benchmark::State& state) { run<usecases::WaterBodyUseCase>(state, "WaterBodyConfig"); }
void BM_DrowsyDriverFrame(benchmark::State& state) { run<usecases::DrowsyDriverUseCase>(state, "DrowsyDriverConfig"); }

}  // namespace

BENCHMARK(BM_WaterBodyFrame)->Arg(1)->Arg(20)->Arg(100)->ArgName("detections");
BENCHMARK(BM_DrowsyDriverFrame)->Arg(1)->Arg(20)->Arg(100)->ArgName("detections");

BENCHMARK_MAIN();
