// Per-frame cost of three detection-family members beside leak: field mapping (events form,
// masks carried through tracking), leaf (events form, numbered identities, step trace off and
// on) and flower (aggregate form, masks, 65 labels).
#include <benchmark/benchmark.h>

#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/usecases/family_batch1.hpp"

using namespace orv;

namespace {

// Drops every line; `on` decides whether info lines are built at all.
struct Sink : LogSink {
  bool on = false;
  bool enabled(const std::string&, LogLevel l) override { return on && l >= LogLevel::Info; }
  void write(const std::string&, LogLevel, std::string_view, bool) override {}
  void print(std::string_view) override {}
};

// n objects on a grid, drifting one pixel per frame, each with a small polygon mask.
Value frame(int n, int f, int classes) {
  List dets;
  dets.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int x = (i % 10) * 60 + f % 20, y = (i / 10) * 60;
    dets.push_back(Value::map({{"bounding_box", Value::list({x, y, x + 40, y + 40})},
                               {"category", i % classes},
                               {"confidence", 0.6 + 0.003 * (i % 100)},
                               {"masks", Value::list({Value::list({x, y, x + 40, y, x + 40, y + 40})})}}));
  }
  return Value(std::move(dets));
}

template <class UseCase>
void run(benchmark::State& state, const char* config_type, int classes, bool trace) {
  Sink sink;
  sink.on = trace;
  LogSink* previous = set_log_sink(&sink);
  const int n = static_cast<int>(state.range(0));
  const Value config(std::static_pointer_cast<Object>(ConfigRecord::make(config_type, Map{})));
  const Value info = Value::map({{"input_settings", Value::map({{"start_frame", 1}, {"end_frame", 1}})}});
  std::vector<Value> frames;
  for (int f = 0; f < 64; ++f) frames.push_back(frame(n, f, classes));
  UseCase uc;
  std::size_t f = 0;
  for (auto _ : state) {
    ResultPtr r = uc.process(frames[f++ % frames.size()], config, Value(), info);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
  set_log_sink(previous);
}

void BM_FieldMappingFrame(benchmark::State& s) { run<usecases::FieldMappingUseCase>(s, "FieldMappingConfig", 9, false); }
void BM_LeafFrame(benchmark::State& s) { run<usecases::LeafUseCase>(s, "LeafConfig", 10, false); }
void BM_LeafFrameTraced(benchmark::State& s) { run<usecases::LeafUseCase>(s, "LeafConfig", 10, true); }
void BM_FlowerFrame(benchmark::State& s) { run<usecases::FlowerUseCase>(s, "FlowerConfig", 65, false); }

}  // namespace

BENCHMARK(BM_FieldMappingFrame)->Arg(1)->Arg(20)->Arg(100)->ArgName("detections");
BENCHMARK(BM_LeafFrame)->Arg(1)->Arg(20)->Arg(100)->ArgName("detections");
BENCHMARK(BM_LeafFrameTraced)->Arg(20)->ArgName("detections");
BENCHMARK(BM_FlowerFrame)->Arg(1)->Arg(20)->Arg(100)->ArgName("detections");

BENCHMARK_MAIN();
