#include "orvane/core/release.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace orv {

namespace {

thread_local bool releasing = false;
// Values handed over inside a ReleaseOnInterrupt scope of this thread, waiting for it to end.
thread_local std::vector<Value> held_back;

// Lives as long as the process, as does its thread: values may be handed over while static
// storage is torn down at exit, and the thread may still be freeing then.
struct Releaser {
  std::mutex m;
  std::condition_variable wake;
  std::vector<Value> queue;
  bool running = false;
  std::vector<void*> left;              // references the thread left to the host
  std::atomic<bool> any_left{false};

  static Releaser& get() {
    static Releaser* r = [] {
      auto* made = new Releaser();
      // The child of a fork has no releasing thread: it starts one when it needs one. What the
      // parent's thread was freeing at the fork stays unfreed in the child.
      pthread_atfork([] { get().m.lock(); }, [] { get().m.unlock(); },
                     [] {
                       Releaser& c = get();
                       new (&c.m) std::mutex();
                       new (&c.wake) std::condition_variable();
                       c.running = false;
                     });
      return made;
    }();
    return *r;
  }

  void run() {
    releasing = true;
    payload_keep_none();  // blocks freed here go back to the heap, not to a cache of this thread
    std::vector<Value> batch;
    for (;;) {
      {
        std::unique_lock<std::mutex> l(m);
        wake.wait(l, [&] { return !queue.empty(); });
        batch.swap(queue);
      }
      batch.clear();
    }
  }
};

}  // namespace

bool on_releasing_thread() noexcept { return releasing; }

void leave_to_host(void* ref) noexcept {
  Releaser& r = Releaser::get();
  std::lock_guard<std::mutex> l(r.m);
  try {
    r.left.push_back(ref);
    r.any_left.store(true, std::memory_order_release);
  } catch (...) {
    // No room: the reference is kept for good.
  }
}

std::vector<void*> take_left_to_host() noexcept {
  std::vector<void*> taken;
  Releaser& r = Releaser::get();
  if (!r.any_left.load(std::memory_order_acquire)) return taken;
  std::lock_guard<std::mutex> l(r.m);
  taken.swap(r.left);
  r.any_left.store(false, std::memory_order_relaxed);
  return taken;
}

namespace {

// Queues the values for the releasing thread (freed here when it cannot take them).
void queue(std::vector<Value>& values) noexcept {
  Releaser& r = Releaser::get();
  std::vector<Value> now, rest;  // what the thread cannot take, freed here once the lock is let go
  {
    std::lock_guard<std::mutex> l(r.m);
    try {
      if (r.queue.empty()) {
        r.queue.swap(values);
      } else {
        r.queue.insert(r.queue.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
        values.clear();
      }
      if (!r.running) {
        std::thread([&r] { r.run(); }).detach();
        r.running = true;
      }
    } catch (...) {
      now.swap(r.queue);
      rest.swap(values);
    }
  }
  if (now.empty() && rest.empty()) r.wake.notify_one();
}

}  // namespace

void release_detail::hand_waiting() noexcept {
  waiting = false;
  queue(held_back);
}

void release_later(Value v) noexcept {
  if (release_detail::scopes > 0) {
    try {
      held_back.push_back(std::move(v));
      release_detail::waiting = true;
    } catch (...) {
      // No room to hold it back: freed here.
    }
    return;
  }
  std::vector<Value> one;
  try {
    one.push_back(std::move(v));
  } catch (...) {
    return;  // no room: freed here
  }
  queue(one);
}

}  // namespace orv
