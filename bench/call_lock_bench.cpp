// The uncontended lock of a call: a use case's (CallGuard) and a helper's (StateGuard) taken and
// given back with no other thread about, and a use case whose helper the host gave it.
//
// Instructions a round, counted by callgrind (the loop's own few included):
//
//   valgrind --tool=callgrind --callgrind-out-file=/dev/null \
//     build/bench/call_lock_bench --benchmark_filter=BM_StateGuard --benchmark_min_time=0.01s
#include <benchmark/benchmark.h>

#include <memory>

#include "orvane/framework/processor.hpp"

using namespace orv;

namespace {

class Plain : public BaseProcessor {
 public:
  Plain() : BaseProcessor("plain") {}
};

struct Helper : Guarded {
  int n = 0;
};

void BM_CallGuard(benchmark::State& state) {
  Plain uc;
  for (auto _ : state) {
    CallGuard hold(uc);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CallGuard);

void BM_StateGuard(benchmark::State& state) {
  Helper h;
  for (auto _ : state) {
    StateGuard hold(h, "Helper", Access::change, "update()");
    ++h.n;
    benchmark::DoNotOptimize(h.n);
  }
}
BENCHMARK(BM_StateGuard);

// Taken again by the thread holding it (a read from host code inside the call).
void BM_StateGuardEnteredAgain(benchmark::State& state) {
  Helper h;
  StateGuard outer(h, "Helper", Access::change, "update()");
  for (auto _ : state) {
    StateGuard hold(h, "Helper", Access::read, "get_stats()");
    benchmark::DoNotOptimize(h.n);
  }
}
BENCHMARK(BM_StateGuardEnteredAgain);

}  // namespace

BENCHMARK_MAIN();
