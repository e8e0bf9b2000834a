// Per-frame cost of the detection family's pipeline for a spread of members (confidence filter,
// mapping, category filter, box smoothing, tracking, identities, reports; masks where a member
// re-attaches them), at 1, 20 and 100 detections, with smoothing on and off; and frames of huge
// boxes among many kept tracks.
#include <benchmark/benchmark.h>

#include "orvane/frontend/post_processor.hpp"
#include "orvane/framework/records.hpp"
#include "huge_boxes.hpp"
#include "quiet_log.hpp"

using namespace orv;

namespace {

// n objects on a grid, drifting one pixel per frame, classes 0 and 1, each with a 32-point mask.
Value frame(int n, int f) {
  List dets;
  dets.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int x = (i % 10) * 60 + f % 20, y = (i / 10) * 60;
    List mask;
    for (int k = 0; k < 32; ++k) mask.push_back(Value::list({x + k, y + k}));
    dets.push_back(Value::map({{"bounding_box", Value::map({{"xmin", x}, {"ymin", y}, {"xmax", x + 40}, {"ymax", y + 40}})},
                               {"category", i % 2},
                               {"confidence", 0.91 + 0.0008 * (i % 100)},
                               {"masks", Value(std::move(mask))}}));
  }
  return Value(std::move(dets));
}

struct Member {
  const char* category;
  const char* key;
};

// One member of each kind: the reference, events form, masks, normalisation, warnings, own clocks.
const Member kMembers[] = {{"oil_gas", "dripfind"},          {"infrastructure", "plotchart"},
                           {"agriculture", "leaf_det"},       {"agriculture", "bloomcut"},
                           {"agriculture", "lakemask"},       {"agriculture", "sproutsort"},
                           {"security", "armsscan"},          {"environmental", "seadebris"},
                           {"healthcare", "histopathological_cancer_detection"},
                           {"retail", "shelf_inventory"}};

void BM_MemberFrame(benchmark::State& state) {
  bench::QuietLog quiet;
  const Member& m = kMembers[state.range(0)];
  const int n = static_cast<int>(state.range(1));
  const bool smoothing = state.range(2) != 0;
  static frontend::PostProcessor front_end;  // registers every row
  ClassPtr cls = registry().get_use_case(m.category, m.key);
  ProcessorPtr uc = cls->instantiate();
  const Value config(config_manager::create_config(m.key, Value(m.category),
                                                   Map{{Value("enable_smoothing"), Value(smoothing)}}));
  const Value info = Value::map({{"input_settings", Value::map({{"start_frame", 1}, {"end_frame", 1}, {"original_fps", 30}})}});
  std::vector<Value> frames;
  for (int f = 0; f < 64; ++f) frames.push_back(frame(n, f));
  std::size_t f = 0;
  for (auto _ : state) {
    ResultPtr r = uc->process(frames[f++ % frames.size()], config, Value(), info);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(m.key);
  state.SetItemsProcessed(state.iterations());
}


// bench::huge_box_frame with k huge boxes on a new stream of vehicle monitoring (0) and licence
// plate detection (1); range(2): the first frame (0), or the next one, the boxes a pixel on, with
// the same identities (1) or new ones (2), which merge. Each k within 1.5x of k = 0.
// Instructions of the measured frame: one iteration a row under callgrind, which counts it alone,
//   valgrind --tool=callgrind --instr-atstart=no build/bench/family_bench --benchmark_filter=BM_HugeBoxes
//     --benchmark_min_time=0.000001
void BM_HugeBoxes(benchmark::State& state) {
  bench::QuietLog quiet;
  static frontend::PostProcessor front_end;  // registers every row
  static const Member kKept[] = {{"traffic", "fleetview"}, {"license_plate", "license_plate_detection"}};
  const Member& m = kKept[state.range(1)];
  const int huge = static_cast<int>(state.range(0));
  const char* label = state.range(1) == 0 ? "car" : "license_plate";
  const Value first = bench::huge_box_frame(huge, 0, 1, label);
  const Value next = bench::huge_box_frame(huge, 1, state.range(2) == 2 ? 100000 : 1, label);
  ClassPtr cls = registry().get_use_case(m.category, m.key);
  const Value config(config_manager::create_config(m.key, Value(m.category), Map{}));
  bench::measure_huge_frame(state, [&] { return cls->instantiate(); }, first, next, config);
  state.SetLabel(m.key);
}

}  // namespace

BENCHMARK(BM_MemberFrame)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(std::size(kMembers)) - 1, 1), {1, 20, 100}, {1, 0}})
    ->ArgNames({"member", "detections", "smoothing"});

BENCHMARK(BM_HugeBoxes)
    ->ArgsProduct({{0, 16, 64, 200}, {0, 1}, {0, 1, 2}})
    ->ArgNames({"huge", "member", "frame"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
