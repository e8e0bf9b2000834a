// Advanced customer-service analysis of one crowded frame and of a short tracked stream.
#include <benchmark/benchmark.h>

#include <cmath>

#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/usecases/advanced_queuedesk.hpp"

using namespace orv;

namespace {

Value square(double x0, double y0, double size) {
  return Value::list({Value::list({x0, y0}), Value::list({x0 + size, y0}), Value::list({x0 + size, y0 + size}),
                      Value::list({x0, y0 + size})});
}

// `people` detections, one in `staff_every` of them staff, over `frames` frames.
Value frames(int people, int staff_every, int frames) {
  List out;
  for (int f = 0; f < frames; ++f)
    for (int i = 0; i < people; ++i) {
      double x = (i * 37 + f * 5) % 1800, y = (i * 53) % 1000;
      Map d;
      d.set("category", i % staff_every == 0 ? "staff" : "customer");
      d.set("confidence", 0.9);
      d.set("bbox", Value::list({x, y, x + 30, y + 80}));
      d.set("track_id", i);
      d.set("frame_id", f);
      d.set("timestamp", 1000.0 + f);
      out.push_back(Value(std::move(d)));
    }
  return Value(std::move(out));
}

void BM_AdvancedQueuedesk(benchmark::State& state) {
  Map areas, service, staff;
  for (int i = 0; i < 4; ++i) areas.set("lobby_" + std::to_string(i), square(i * 450.0, 0, 400));
  for (int i = 0; i < 4; ++i) service.set("desk_" + std::to_string(i), square(i * 450.0, 500, 200));
  for (int i = 0; i < 4; ++i) staff.set("counter_" + std::to_string(i), square(i * 450.0, 700, 200));
  Value cfg(ConfigRecord::make("CustomerServiceConfig", {{"customer_areas", Value(areas)},
                                                         {"service_areas", Value(service)},
                                                         {"staff_areas", Value(staff)}}));
  Value data = frames(static_cast<int>(state.range(0)), 10, static_cast<int>(state.range(1)));
  usecases::AdvancedCustomerServiceUseCase uc;
  for (auto _ : state) benchmark::DoNotOptimize(uc.process(data, cfg, Value(), Value()));
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
// 4,000 and 16,000 detections: 100 people over 40 and 160 frames.
BENCHMARK(BM_AdvancedQueuedesk)->Args({500, 1})->Args({50, 10})->Args({1000, 1})->Args({100, 40})->Args({100, 160});

// One frame of `people` spread at the same density over a square that grows with them (one in
// ten staff): what each person has near it stays the same, so the output grows as the input.
void BM_AdvancedQueuedeskSpread(benchmark::State& state) {
  const auto people = static_cast<int>(state.range(0));
  const int side = static_cast<int>(std::sqrt(static_cast<double>(people))) + 1;
  List dets;
  for (int i = 0; i < people; ++i) {
    const double x = (i % side) * 60.0, y = (i / side) * 60.0;
    dets.push_back(Value::map({{"category", i % 10 == 0 ? "staff" : "customer"},
                               {"confidence", 0.9},
                               {"bbox", Value::list({x, y, x + 30, y + 80})},
                               {"track_id", i},
                               {"frame_id", 0},
                               {"timestamp", 1000.0}}));
  }
  const Value data(std::move(dets));
  const double far = side * 60.0;
  auto square_at = [&](double x, double y) { return square(x * far, y * far, far / 4); };
  Map areas{{Value("lobby"), square_at(0, 0)}}, service{{Value("desk"), square_at(0.5, 0)}},
      staff{{Value("counter"), square_at(0, 0.5)}};
  Value cfg(ConfigRecord::make("CustomerServiceConfig", {{"customer_areas", Value(areas)},
                                                         {"service_areas", Value(service)},
                                                         {"staff_areas", Value(staff)}}));
  usecases::AdvancedCustomerServiceUseCase uc;
  for (auto _ : state) benchmark::DoNotOptimize(uc.process(data, cfg, Value(), Value()));
  state.SetItemsProcessed(state.iterations() * people);
}
BENCHMARK(BM_AdvancedQueuedeskSpread)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
