// Customer-service analysis of one crowded frame: staff x customers distance pairs, area tests
// and journeys.
#include <benchmark/benchmark.h>

#include "orvane/core/log.hpp"
#include "orvane/framework/records.hpp"
#include "orvane/usecases/queuedesk.hpp"

using namespace orv;

namespace {

Value square(double x0, double y0, double size) {
  return Value::list({Value::list({x0, y0}), Value::list({x0 + size, y0}), Value::list({x0 + size, y0 + size}),
                      Value::list({x0, y0 + size})});
}

Value frame(int staff, int customers) {
  List out;
  for (int i = 0; i < staff + customers; ++i) {
    double x = (i * 37) % 1800, y = (i * 53) % 1000;
    Map d;
    d.set("category", i < staff ? "staff" : "person");
    d.set("confidence", 0.9);
    d.set("bbox", Value::list({x, y, x + 30, y + 80}));
    d.set("track_id", i);
    out.push_back(Value(std::move(d)));
  }
  return Value(std::move(out));
}

void BM_QueuedeskFrame(benchmark::State& state) {
  Map areas, service;
  for (int i = 0; i < 4; ++i) areas.set("lobby_" + std::to_string(i), square(i * 450.0, 0, 400));
  for (int i = 0; i < 4; ++i) service.set("desk_" + std::to_string(i), square(i * 450.0, 500, 400));
  Value cfg(ConfigRecord::make("CustomerServiceConfig",
                               {{"customer_areas", Value(areas)}, {"service_areas", Value(service)}}));
  Value data = frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  usecases::CustomerServiceUseCase uc;
  for (auto _ : state) benchmark::DoNotOptimize(uc.process(data, cfg, Value(), Value()));
  state.SetItemsProcessed(state.iterations() * (state.range(0) + state.range(1)));
}
BENCHMARK(BM_QueuedeskFrame)->Args({5, 50})->Args({20, 200})->Args({50, 1000});

}  // namespace

BENCHMARK_MAIN();
