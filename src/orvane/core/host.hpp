// What the core asks of the host it runs under: whether an interrupt is pending, and a wait
// during which the host's other threads may run. With no host attached the hooks are empty and
// a check costs one test.
#pragma once

#include <atomic>
#include <type_traits>
#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace orv {

// The unwinding that ends a thread (pthread_exit, and the interpreter ending its daemon threads
// at exit). It is no failure: every catch-all rethrows it (`catch (ThreadExit&) { throw; }` before
// `catch (...)`), or the thread's end aborts the process.
#if defined(__GLIBCXX__)
using ThreadExit = abi::__forced_unwind;
#else
struct ThreadExit {};
#endif

// The host stopped the call (Ctrl-C, an exit request), seen by check_interrupts() or raised in
// host code the core called. It is no failure of the call: it derives from no std::exception, so
// the handlers that turn failures into error results let it through to the caller. The binding's
// subclass carries the host's own exception.
class HostInterrupt {
 public:
  HostInterrupt() noexcept { count().fetch_add(1, std::memory_order_relaxed); }
  HostInterrupt(const HostInterrupt&) noexcept : HostInterrupt() {}
  HostInterrupt& operator=(const HostInterrupt&) = default;
  virtual ~HostInterrupt() { count().fetch_sub(1, std::memory_order_relaxed); }
  // Whether an interrupt is in flight (or held) anywhere: an unwinding under way may be one.
  static bool any() noexcept { return count().load(std::memory_order_relaxed) > 0; }

 private:
  static std::atomic<long>& count() noexcept {
    static std::atomic<long> n{0};
    return n;
  }
};

struct HostHooks {
  // Throws HostInterrupt when the host has an interrupt pending (or the host's error that its
  // signal handler raised).
  void (*check_interrupts)() = nullptr;
  // Calls wait(arg), letting the host's other threads run meanwhile; wait must not throw.
  void (*blocking)(void (*wait)(void*), void* arg) = nullptr;
  // Whether the host's signal handlers run on the calling thread (check_interrupts may raise there).
  bool (*handles_signals)() = nullptr;
  // Throws what a host object's own method (its equality or hash, which the core's comparisons
  // ask without failing) raised on this thread since the last time: HostInterrupt for an
  // interrupt, else the host's error of its own kind. check_interrupts throws it too.
  void (*raise_object_failure)() = nullptr;
};
inline HostHooks host_hooks;

// Checks a thread made since it last asked the host (each thread counts its own; a forked child
// goes on with the count of the thread that forked).
#if defined(__GNUC__)
[[gnu::tls_model("initial-exec")]]
#endif
inline thread_local unsigned interrupt_checks = 0;
// The host is asked once in this many checks: a check costs little more than a count, and a
// loop whose steps take a microsecond still answers within a tenth of a millisecond.
inline constexpr unsigned kChecksPerAsk = 64;

// Called in long loops (per detection, per track, per item of the host's input), so that an
// interrupt ends a long call promptly. For loops whose steps are cheap.
inline void check_interrupts() {
  if (auto f = host_hooks.check_interrupts) {
    if (++interrupt_checks < kChecksPerAsk) return;
    interrupt_checks = 0;
    f();
  }
}

// Where the core has just compared or hashed host objects and reads the answer (a category or an
// id checked on the way in, a call's end): what their own methods raised ends the call there.
inline void raise_object_failure() {
  if (auto f = host_hooks.raise_object_failure) f();
}

// Asks the host at once: for a loop whose every step may take long (a video frame read) and
// after a wait a signal cut short.
inline void check_interrupts_now() {
  if (auto f = host_hooks.check_interrupts) f();
}

// Runs wait() (a blocking wait, e.g. for a lock) with the host free to run its other threads.
template <class F>
void host_blocking(F&& wait) {
  using Fn = std::remove_reference_t<F>;
  if (auto b = host_hooks.blocking) {
    b([](void* f) { (*static_cast<Fn*>(f))(); }, &wait);
  } else {
    wait();
  }
}

}  // namespace orv
