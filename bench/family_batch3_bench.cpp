// Per-frame cost of the family members with steps of their own: crop and weed (label cleaning
// on copies, the printed list) and weapons (a warning per weapon, own tracking text), against
// a plain member (underwater plastic).
#include <benchmark/benchmark.h>

#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/usecases/family_members3.hpp"

using namespace orv;

namespace {

// Counts what would be written, writes nothing.
struct CountingSink : LogSink {
  std::size_t bytes = 0;
  bool enabled(const std::string&, LogLevel l) override { return l >= LogLevel::Warning; }
  void write(const std::string&, LogLevel, std::string_view m, bool) override { bytes += m.size(); }
  void print(std::string_view t) override { bytes += t.size(); }
};

Value frame(int n, int f, int classes) {
  List dets;
  dets.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int x = (i % 10) * 60 + f % 20, y = (i / 10) * 60;
    dets.push_back(Value::map({{"bounding_box", Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + 40}, {"ymax", y + 40}})},
                               {"category", i % classes},
                               {"confidence", 0.7 + 0.002 * (i % 100)}}));
  }
  return Value(std::move(dets));
}

template <class UseCase>
void run(benchmark::State& state, const char* config_type, int classes) {
  CountingSink sink;
  LogSink* previous = set_log_sink(&sink);
  const int n = static_cast<int>(state.range(0));
  const Value config(std::static_pointer_cast<Object>(ConfigRecord::make(config_type, Map{})));
  const Value info = Value::map({{"input_settings", Value::map({{"start_frame", 1}, {"end_frame", 1}, {"original_fps", 30}})}});
  std::vector<Value> frames;
  for (int f = 0; f < 64; ++f) frames.push_back(frame(n, f, classes));
  UseCase uc;
  std::size_t f = 0;
  for (auto _ : state) {
    ResultPtr r = uc.process(frames[f++ % frames.size()], config, Value(), info);
    benchmark::DoNotOptimize(r);
  }
  state.counters["out_bytes_per_frame"] = static_cast<double>(sink.bytes) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  set_log_sink(previous);
}

void BM_CropWeedFrame(benchmark::State& s) { run<usecases::CropWeedDetectionUseCase>(s, "CropWeedDetectionConfig", 4); }
void BM_WeaponFrame(benchmark::State& s) { run<usecases::WeaponDetectionUseCase>(s, "WeaponDetectionConfig", 9); }
void BM_UnderwaterFrame(benchmark::State& s) { run<usecases::UnderwaterPlasticUseCase>(s, "UnderwaterPlasticConfig", 15); }

}  // namespace

BENCHMARK(BM_CropWeedFrame)->Arg(1)->Arg(20)->Arg(100)->ArgName("detections");
BENCHMARK(BM_WeaponFrame)->Arg(1)->Arg(20)->Arg(100)->ArgName("detections");
BENCHMARK(BM_UnderwaterFrame)->Arg(1)->Arg(20)->Arg(100)->ArgName("detections");

BENCHMARK_MAIN();
