// Advanced customer-service analysis of one crowded frame and of a short tracked stream.
#include <benchmark/benchmark.h>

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
BENCHMARK(BM_AdvancedQueuedesk)->Args({500, 1})->Args({50, 10})->Args({1000, 1});

}  // namespace

BENCHMARK_MAIN();
