// Churning streams: ten new track ids a frame, each seen for four frames (30 fps, the stream's own
// clock), so that thousands of lost tracks are within reach of the merge window and as many
// again drop out of it. The tracks out of reach are dropped as the stream goes, and the tables
// keeping every id grow past 16k and 32k ids: the row reports the median, the 99.9th percentile
// and the worst frame over 3,000 frames after 1,500 warm ones (ids 15,000 to 45,000), and the
// worst over the median. Frames are timed on the thread's CPU clock, so that time spent
// descheduled on a busy machine is left out (page faults are counted in).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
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
// comes back after 1,000 frames, well out of any merge window); its id is k + 1, or with `text`
// a text of no compact form ("<k + 1>-cam").
Value frame_of(std::int64_t frame, const Value& category, bool text) {
  List dets;
  for (std::int64_t k = std::max<std::int64_t>(0, (frame - kLife + 1) * kNew); k < (frame + 1) * kNew; ++k) {
    const std::int64_t spot = k % (kGrid * kGrid);
    const double x = static_cast<double>(spot % kGrid) * 20, y = static_cast<double>(spot / kGrid) * 20;
    dets.push_back(Value::map({{"category", category},
                               {"confidence", 0.9},
                               {"track_id", text ? Value(std::to_string(k + 1) + "-cam") : Value(k + 1)},
                               {"bounding_box", Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + 15}, {"ymax", y + 15}})}}));
  }
  return Value(std::move(dets));
}

double cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

struct Row {
  const char* key;
  const char* category;
  const char* detected;
  bool text_ids = false;
};
const Row kRows[] = {{"theft_detection", "security", "person"},
                     {"dripfind", "oil_gas", "leak"},
                     {"headtally", "general", "person"},
                     {"theft_detection", "security", "person", true},
                     {"headtally", "general", "person", true}};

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
      const Value dets = frame_of(frame, category, row.text_ids);
      const double t0 = cpu_us();
      ResultPtr r = p->process(dets, config, Value(), info(frame));
      const double t1 = cpu_us();
      if (!r->is_success()) {
        state.SkipWithError((row.key + std::string(": ") + fmt::str(r->error_message)).c_str());
        return;
      }
      if (frame >= 1500) times.push_back(t1 - t0);
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2], worst = sorted.back();
    state.counters["median_us"] = median;
    state.counters["p999_us"] = sorted[sorted.size() * 999 / 1000];
    state.counters["worst_us"] = worst;
    state.counters["worst_per_median"] = worst / median;
  }
  state.SetLabel(row.text_ids ? row.key + std::string(", text ids") : std::string(row.key));
}
BENCHMARK(BM_DropSpread)
    ->DenseRange(0, static_cast<int>(std::size(kRows)) - 1, 1)
    ->ArgName("row")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
