// The uncontended lock of a call: a use case's (CallGuard) and a helper's (StateGuard) taken and
// given back with no other thread about.
//
// Each runs a fixed count of rounds, so that callgrind counts instructions a round (the loop's own
// few included): the instructions collected in the benchmark's function over kRounds.
//
//   valgrind --tool=callgrind --toggle-collect='*BM_StateGuard*' build/bench/call_lock_bench
//     --benchmark_filter='^BM_StateGuard/'
//
// BM_ThreadEnd/N: a short-lived thread that takes a lock once and ends, with N other objects (and
// their locks) alive; what its end costs the locks, in instructions a thread (over 2000 threads):
//
//   valgrind --tool=callgrind --toggle-collect='*ThreadEnd::~ThreadEnd*' build/bench/call_lock_bench
//     --benchmark_filter='^BM_ThreadEnd/10000/'
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

#include "orvane/framework/processor.hpp"

using namespace orv;

namespace {

constexpr int kRounds = 1 << 20;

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
BENCHMARK(BM_CallGuard)->Iterations(kRounds);

void BM_StateGuard(benchmark::State& state) {
  Helper h;
  for (auto _ : state) {
    StateGuard hold(h, "Helper", Access::change, "update()");
    ++h.n;
    benchmark::DoNotOptimize(h.n);
  }
}
BENCHMARK(BM_StateGuard)->Iterations(kRounds);

// Taken again by the thread holding it (a read from host code inside the call).
void BM_StateGuardEnteredAgain(benchmark::State& state) {
  Helper h;
  StateGuard outer(h, "Helper", Access::change, "update()");
  for (auto _ : state) {
    StateGuard hold(h, "Helper", Access::read, "get_stats()");
    benchmark::DoNotOptimize(h.n);
  }
}
BENCHMARK(BM_StateGuardEnteredAgain)->Iterations(kRounds);

// A thread that took a library lock ends: its record is handed on, whatever the count of locks alive.
void BM_ThreadEnd(benchmark::State& state) {
  std::vector<Helper> alive(static_cast<std::size_t>(state.range(0)));
  Helper h;
  for (auto _ : state) {
    std::thread([&] {
      StateGuard hold(h, "Helper", Access::change, "update()");
      ++h.n;
    }).join();
  }
  benchmark::DoNotOptimize(h.n);
}
BENCHMARK(BM_ThreadEnd)->Arg(0)->Arg(10000)->Arg(30000)->Iterations(2000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
