// Churning streams: ten new track ids a frame, each seen for four frames (30 fps, the stream's own
// clock), so that thousands of lost tracks are within reach of the merge window and as many
// again drop out of it. The tracks out of reach are dropped as the stream goes: the row reports
// the median and the worst frame time over 3,000 frames after 1,500 warm ones, and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "orvane/core/hostfmt.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/frontend/post_processor.hpp"
#include "quiet_log.hpp"

using namespace orv;

namespace {

constexpr std::int64_t kNew = 10, kLife = 4, kGrid = 100;

Value info(std::int64_t frame) {
  return Value::map({{"input_settings", Value::map({{"start_frame", frame}, {"end_frame", frame}, {"original_fps", 30}})}});
}

// Object k is seen from frame k / 10 for four frames, on its own spot of a 100 x 100 grid (a spot
// comes back after 1,000 frames, well out of any merge window).
Value frame_of(std::int64_t frame, const Value& category) {
  List dets;
  for (std::int64_t k = std::max<std::int64_t>(0, (frame - kLife + 1) * kNew); k < (frame + 1) * kNew; ++k) {
    const std::int64_t spot = k % (kGrid * kGrid);
    const double x = static_cast<double>(spot % kGrid) * 20, y = static_cast<double>(spot / kGrid) * 20;
    dets.push_back(Value::map({{"category", category},
                               {"confidence", 0.9},
                               {"track_id", k + 1},
                               {"bounding_box", Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + 15}, {"ymax", y + 15}})}}));
  }
  return Value(std::move(dets));
}

struct Row {
  const char* key;
  const char* category;
  const char* detected;
};
const Row kRows[] = {{"theft_detection", "security", "person"}, {"dripfind", "oil_gas", "leak"}, {"headtally", "general", "person"}};

void BM_DropSpread(benchmark::State& state) {
  bench::QuietLog quiet;
  static frontend::PostProcessor front_end;  // registers every use case
  const Row& row = kRows[state.range(0)];
  const Value category(row.detected);
  for (auto _ : state) {
    ProcessorPtr p = registry().get_use_case(row.category, row.key)->instantiate();
    const Value config(config_manager::create_config(row.key, Value(row.category), Map{}));
    std::vector<double> times;
    for (std::int64_t frame = 0; frame < 4500; ++frame) {
      const Value dets = frame_of(frame, category);
      const auto t0 = std::chrono::steady_clock::now();
      ResultPtr r = p->process(dets, config, Value(), info(frame));
      const auto t1 = std::chrono::steady_clock::now();
      if (!r->is_success()) {
        state.SkipWithError((row.key + std::string(": ") + fmt::str(r->error_message)).c_str());
        return;
      }
      if (frame >= 1500) times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2], worst = sorted.back();
    state.counters["median_us"] = median;
    state.counters["p999_us"] = sorted[sorted.size() * 999 / 1000];
    state.counters["worst_us"] = worst;
    state.counters["worst_per_median"] = worst / median;
  }
  state.SetLabel(row.key);
}
BENCHMARK(BM_DropSpread)
    ->DenseRange(0, static_cast<int>(std::size(kRows)) - 1, 1)
    ->ArgName("row")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
