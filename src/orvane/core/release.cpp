#include "orvane/core/release.hpp"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace orv {

namespace {

// Lives as long as the process, as does its thread: values may be handed over while static
// storage is torn down at exit, and the thread may still be freeing then.
struct Releaser {
  std::mutex m;
  std::condition_variable wake;
  std::vector<Value> queue;
  bool running = false;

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

bool held_here(const Value& x) { return x.is_object() && !x.as_object()->frees_anywhere(); }

// Whether freeing v could reach an object that only the calling thread may free, found within a
// number of steps: a value that shares its parts over and over (a list holding one list many
// times, nested) counts as holding one.
bool must_free_here(const Value& v) {
  std::size_t steps = std::size_t{1} << 26;
  std::vector<const Value*> open{&v};
  auto look = [&](const Value& x) {
    if (held_here(x)) return true;
    if (x.is_map() || x.is_list() || x.is_tuple() || x.is_set()) open.push_back(&x);
    return false;
  };
  while (!open.empty()) {
    const Value& x = *open.back();
    open.pop_back();
    if (held_here(x) || steps-- == 0) return true;
    if (x.is_map()) {
      for (const auto& [key, value] : x.as_map())
        if (look(key) || look(value)) return true;
    } else if (x.is_list() || x.is_tuple() || x.is_set()) {
      for (const Value& item : x.as_list())
        if (look(item)) return true;
    }
  }
  return false;
}

}  // namespace

void release_later(Value v) noexcept {
  try {
    if (must_free_here(v)) return;
  } catch (...) {
    return;  // no room to look: freed here
  }
  Releaser& r = Releaser::get();
  std::lock_guard<std::mutex> l(r.m);
  try {
    r.queue.push_back(std::move(v));
    if (!r.running) {
      std::thread([&r] { r.run(); }).detach();
      r.running = true;
    }
  } catch (...) {
    // No room or no thread: what is queued is freed here, now.
    std::vector<Value> now;
    now.swap(r.queue);
    return;
  }
  r.wake.notify_one();
}

}  // namespace orv
