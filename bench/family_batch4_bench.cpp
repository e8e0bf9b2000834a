// Per-frame cost of seven detection-family members with default settings (smoothing on): the
// same pipeline under different labels, stamps and tracking-statistics forms.
#include <benchmark/benchmark.h>

#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/usecases/family_members4.hpp"

using namespace orv;

namespace {

struct QuietSink : LogSink {
  bool enabled(const std::string&, LogLevel) override { return false; }
  void write(const std::string&, LogLevel, std::string_view, bool) override {}
  void print(std::string_view) override {}
};

// n objects of one class index on a grid, drifting one pixel per frame.
Value frame(int n, int f, int index) {
  List dets;
  dets.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int x = (i % 10) * 60 + f % 20, y = (i / 10) * 60;
    dets.push_back(Value::map({{"bounding_box", Value::list({x, y, x + 40, y + 40})},
                               {"category", index},
                               {"confidence", 0.7 + 0.002 * (i % 100)}}));
  }
  return Value(std::move(dets));
}

template <class T>
void BM_MemberFrame(benchmark::State& state, int index, Value info) {
  QuietSink sink;
  LogSink* previous = set_log_sink(&sink);
  const int n = static_cast<int>(state.range(0));
  const auto& d = T::description_of();
  auto alerts = ConfigRecord::make("AlertConfig", Map{{Value("count_thresholds"), Value::map({{"all", 10}})}});
  auto rec = ConfigRecord::make(d.config_name, Map{{Value("alert_config"), Value(std::static_pointer_cast<Object>(alerts))}});
  const Value config(std::static_pointer_cast<Object>(rec));
  std::vector<Value> frames;
  for (int f = 0; f < 64; ++f) frames.push_back(frame(n, f, index));
  T uc;
  std::size_t f = 0;
  for (auto _ : state) {
    ResultPtr r = uc.process(frames[f++ % frames.size()], config, Value(), info);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
  set_log_sink(previous);
}

const Value kVideo =
    Value::map({{"input_settings", Value::map({{"start_frame", 30}, {"end_frame", 30}, {"original_fps", 30}})},
                {"video_timestamp", "00:00:01.000"}});
const Value kLive = Value::map({{"input_settings", Value::map({{"start_frame", "na"}, {"stream_type", "rtsp"}})},
                                {"stream_time", "2025-08-19-04:22:47.187574 UTC"}});

}  // namespace

using namespace orv::usecases;
void BM_Face(benchmark::State& s) { BM_MemberFrame<FaceEmotionUseCase>(s, 1, kVideo); }
void BM_CancerVideo(benchmark::State& s) { BM_MemberFrame<HistopathologicalCancerDetectionUseCase>(s, 1, kVideo); }
void BM_CancerLive(benchmark::State& s) { BM_MemberFrame<HistopathologicalCancerDetectionUseCase>(s, 1, kLive); }
void BM_Traffic(benchmark::State& s) { BM_MemberFrame<TrafficSignMonitoringUseCase>(s, -1, kVideo); }
void BM_ShelfNoStream(benchmark::State& s) { BM_MemberFrame<ShelfInventoryUseCase>(s, 1, Value()); }
BENCHMARK(BM_Face)->Arg(20);
BENCHMARK(BM_CancerVideo)->Arg(20);
BENCHMARK(BM_CancerLive)->Arg(20);
BENCHMARK(BM_Traffic)->Arg(20);
BENCHMARK(BM_ShelfNoStream)->Arg(1)->Arg(20)->Arg(100);

BENCHMARK_MAIN();
