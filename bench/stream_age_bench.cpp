// Streams open for months: what a use case keeps per identity once the identity has left the view
// and its merge window has passed, and the per-frame cost of the detection family's identity step
// as the tracker's ids grow.
//
// BM_BytesPerIdentity: four new people a second, each in view for five seconds (30 fps, the
// stream's own clock), every fifth one changing its track id halfway (merged back into its
// identity). After a minute of stream, ten minutes more are run; "bytes_per_identity" is the
// growth of the heap in use (mallinfo2) over those minutes divided by the identities they brought.
// Rows: use case and whether the caller gives track ids (1) or the library's tracker does (0).
//
// BM_TrackerIdMagnitude: a family member tracking twenty objects (one new a frame) with the
// library's tracker, on a stream that already holds 200,000 identities, with the tracker's ids
// starting at 1,000, past 2^22 and at 2^40: the time per frame stays the same.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdint>

#include "orvane/core/clock.hpp"
#include "orvane/core/hostfmt.hpp"
#include "orvane/family/engine.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/frontend/post_processor.hpp"
#include "quiet_log.hpp"

using namespace orv;

// The tracker's next identity, for a stream that has aged: reached through an explicit
// instantiation, which may name a private member.
namespace {
std::int64_t& next_tracker_id(tracker::AdvancedTracker& t);
template <std::int64_t tracker::AdvancedTracker::*Member>
struct NextId {
  friend std::int64_t& next_tracker_id(tracker::AdvancedTracker& t) { return t.*Member; }
};
}  // namespace
template struct NextId<&tracker::AdvancedTracker::next_id_>;

namespace {

std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

Value box(double x, double y, double w, double h) {
  return Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + w}, {"ymax", y + h}});
}

Value info(std::int64_t frame) {
  return Value::map({{"input_settings", Value::map({{"start_frame", frame}, {"end_frame", frame}, {"original_fps", 30}})}});
}

constexpr int kFps = 30;
constexpr double kArrivalFrames = 7.5;  // four people a second
constexpr int kLife = 150;              // five seconds in view
constexpr int kLanes = 24;

// The people in view at `frame`: person k enters at frame k * 7.5 on lane k % 24 and walks 8
// pixels a frame; its raw id is k + 1, or k + 1,000,000 after its halfway point for every fifth.
Value people(std::int64_t frame, const Value& category, bool ids) {
  List dets;
  const auto last = static_cast<std::int64_t>(std::floor(static_cast<double>(frame) / kArrivalFrames));
  for (std::int64_t k = std::max<std::int64_t>(0, last - kLife / 7 - 2); k <= last; ++k) {
    const double enter = std::ceil(static_cast<double>(k) * kArrivalFrames);
    const double age = static_cast<double>(frame) - enter;
    if (age < 0 || age >= kLife) continue;
    Map d{{Value("category"), category},
          {Value("confidence"), 0.9},
          {Value("bounding_box"), box(20 + 8 * age, 10 + static_cast<double>(k % kLanes) * 44, 30, 40)}};
    if (ids) d.set("track_id", k % 5 == 0 && age >= kLife / 2 ? k + 1000000 : k + 1);
    dets.push_back(Value(std::move(d)));
  }
  return Value(std::move(dets));
}

struct Row {
  const char* key;
  const char* category;
  const char* detected;  // the detections' category
  bool zones;
};
const Row kRows[] = {{"headtally", "general", "person", false},  {"zonebreach", "security", "person", true},
                     {"nearwatch", "security", "person", true}, {"dripfind", "oil_gas", "leak", false},
                     {"gearcheck_detection", "ppe", "NO-Hardhat", false}};

Value config_of(const Row& r) {
  Map c{{Value("usecase"), Value(r.key)}, {Value("category"), Value(r.category)}};
  if (std::string_view(r.detected) == "person") c.set("enable_tracking", true);
  if (r.zones) {
    auto square = [](double x1, double x2) {
      return Value::list({Value::list({x1, 0}), Value::list({x2, 0}), Value::list({x2, 1080}), Value::list({x1, 1080})});
    };
    c.set("zone_config", Value::map({{"zones", Value::map({{"left", square(0, 600)}, {"right", square(500, 1300)}})}}));
  }
  return Value(std::move(c));
}

void BM_BytesPerIdentity(benchmark::State& state) {
  bench::QuietLog quiet;
  const Row& row = kRows[state.range(0)];
  const bool ids = state.range(1) != 0;
  const Value category(row.detected);
  for (auto _ : state) {
    frontend::PostProcessor pp;
    const Value config = config_of(row);
    const Value stream("cam");
    std::int64_t frame = 0;
    auto run = [&](std::int64_t frames) {
      for (std::int64_t f = 0; f < frames; ++f, ++frame) {
        ResultPtr r = pp.process(people(frame, category, ids), config, Value(), Value(), stream, info(frame));
        if (!r->is_success()) {
          state.SkipWithError((row.key + std::string(": ") + fmt::str(r->error_message)).c_str());
          return false;
        }
      }
      return true;
    };
    if (!run(60 * kFps)) return;
    const std::size_t before = heap_in_use();
    const double first = static_cast<double>(frame) / kArrivalFrames;
    if (!run(600 * kFps)) return;
    const double identities = static_cast<double>(frame) / kArrivalFrames - first;
    state.counters["bytes_per_identity"] =
        (static_cast<double>(heap_in_use()) - static_cast<double>(before)) / identities;
    state.counters["identities"] = identities;
  }
  state.SetLabel(std::string(row.key) + (row.zones ? " zones" : "") + (ids ? " caller ids" : " tracker ids"));
}
BENCHMARK(BM_BytesPerIdentity)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(std::size(kRows)) - 1, 1), {1, 0}})
    ->ArgNames({"row", "ids"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Twenty objects in view, one new a frame, each seen for twenty frames.
Value objects(std::int64_t frame) {
  List dets;
  for (std::int64_t k = frame - 19; k <= frame; ++k) {
    const double x = static_cast<double>((k * 7) % 40) * 45, y = static_cast<double>((k * 13) % 20) * 50;
    dets.push_back(Value::map({{"category", "leak"}, {"confidence", 0.9}, {"bounding_box", box(x + 0.5 * static_cast<double>(frame - k), y, 30, 30)}}));
  }
  return Value(std::move(dets));
}

void BM_TrackerIdMagnitude(benchmark::State& state) {
  bench::QuietLog quiet;
  static frontend::PostProcessor front_end;  // registers every use case
  ProcessorPtr p = registry().get_use_case("oil_gas", "dripfind")->instantiate();
  auto& uc = dynamic_cast<family::FamilyUseCase&>(*p);
  const Value config(config_manager::create_config("dripfind", Value("oil_gas"), Map{}));
  // The stream's past: 200,000 identities of the caller's, long out of the merge window.
  for (std::int64_t i = 0; i < 200000; ++i)
    uc.merge_or_register_track(Value(1000000 + i), box(static_cast<double>(i % 1000) * 3, 0, 2, 2), nullptr, 0.0);
  std::int64_t frame = 100000;
  uc.process(objects(frame), config, Value(), info(frame));
  next_tracker_id(*uc.tracker) = state.range(0);
  for (int warm = 0; warm < 40; ++warm, ++frame) uc.process(objects(frame), config, Value(), info(frame));
  for (auto _ : state) {
    ResultPtr r = uc.process(objects(frame), config, Value(), info(frame));
    ++frame;
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackerIdMagnitude)
    ->Arg(1000)
    ->Arg((std::int64_t{1} << 22) + 1)
    ->Arg(std::int64_t{1} << 40)
    ->ArgNames({"first_id"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
