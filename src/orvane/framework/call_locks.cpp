// The process's call locks: waits, the chain of owners, guests, and the helpers' locks a call takes.
#include "orvane/framework/processor.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "orvane/core/clock.hpp"
#include "orvane/core/errors.hpp"
#include "orvane/core/host.hpp"
#include "orvane/core/hostfmt.hpp"

namespace orv {

// Every call lock and fork-safe mutex of the process, so that the child of a fork can make them
// its own, and the threads' records that ended threads left.
struct CallLocks {
  std::mutex m;
  CallLock* head = nullptr;
  ForkSafeMutex* mutexes = nullptr;
  LockThread* free_threads = nullptr;

  static CallLocks& all() {
    static auto* locks = [] {
      auto* l = new CallLocks();  // lives as long as the process: locks may outlive static storage
      pthread_atfork([] { all().m.lock(); }, [] { all().m.unlock(); }, [] { all().in_child(); });
      return l;
    }();
    return *locks;
  }
  template <class L>
  void link(L*& first, L* l) {
    std::lock_guard<std::mutex> g(m);
    l->next_ = first;
    if (first) first->prev_ = l;
    first = l;
  }
  template <class L>
  void unlink(L*& first, L* l) {
    std::lock_guard<std::mutex> g(m);
    (l->prev_ ? l->prev_->next_ : first) = l->next_;
    if (l->next_) l->next_->prev_ = l->prev_;
  }
  LockThread* thread_made() {
    std::lock_guard<std::mutex> g(m);
    if (LockThread* t = free_threads) {
      free_threads = t->next_free;
      return t;
    }
    return new LockThread();
  }
  // An ending thread's record, for the next thread made; kept out of use while the thread holds a
  // lock (it names the thread for good).
  void thread_ended(LockThread* t) {
    if (t->held) return;
    std::lock_guard<std::mutex> g(m);
    t->next_free = free_threads;
    free_threads = t;
  }
  // The child has one thread, the one that forked: locks any other thread held are free, and their
  // calls cut off; a call of this thread goes on.
  void in_child() {
    new (&m) std::mutex();
    for (ForkSafeMutex* f = mutexes; f; f = f->next_) new (static_cast<std::mutex*>(f)) std::mutex();
    const LockThread* me = lock_detail::current;
    for (CallLock* l = head; l; l = l->next_) {
      new (&l->m_) std::mutex();
      new (&l->free_) std::condition_variable();
      l->waiting_ = 0;
      const LockThread* owner = l->owner_;
      // The guests left are this thread's reads, in locks its own host code opened or not.
      unsigned guests = owner == me ? l->guests_.load() & CallLock::kOpen : 0;
      for (const LockVisit* v = me ? me->visits : nullptr; v; v = v->next)
        if (v->lock == l) guests += CallLock::kGuest;
      l->guests_ = guests;
      if (owner && owner != me) {
        l->depth_ = 0;
        l->owner_ = nullptr;
        l->busy_ = false;
        l->cut_off_ = true;
      }
    }
  }
};

namespace lock_detail {
namespace {
struct ThreadEnd {
  bool ended = false;
  ~ThreadEnd() {
    ended = true;
    if (LockThread* t = std::exchange(current, nullptr)) CallLocks::all().thread_ended(t);
  }
};
}  // namespace

LockThread* make_current() {
  static thread_local ThreadEnd end;
  // A lock taken while the thread's records are destroyed keeps its record for good.
  current = end.ended ? new LockThread() : CallLocks::all().thread_made();
  return current;
}
}  // namespace lock_detail

CallLock::CallLock() { CallLocks::all().link(CallLocks::all().head, this); }

CallLock::~CallLock() { CallLocks::all().unlink(CallLocks::all().head, this); }

ForkSafeMutex::ForkSafeMutex() { CallLocks::all().link(CallLocks::all().mutexes, this); }

ForkSafeMutex::~ForkSafeMutex() { CallLocks::all().unlink(CallLocks::all().mutexes, this); }

namespace {
// The thread the host's signal handlers run on looks for them this often while it waits.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);
// Chains of owners up to this long are followed without looking for a loop in them.
constexpr std::size_t kShortChain = 64;
}  // namespace

// A lock `holder` holds that `me` visits as a guest: that holder waits for the visit to end before
// its call goes on, so a wait of `me` for it (or for any thread waiting for it) never ends.
CallLock* CallLock::visited_of(const LockThread* me, const LockThread* holder) {
  for (const LockVisit* v = me->visits; v; v = v->next)
    if (v->lock->owner_.load() == holder) return v->lock;
  return nullptr;
}

// The thread publishes what it waits for before it looks along the chain of owners, each time it
// (re)starts waiting: of two threads closing a cycle at once, the later to publish sees the other.
// The thread the host's signal handlers run on looks for signals between slices of the wait. A read
// (given `visit`) goes in as a guest as soon as the holder runs host code of its own.
CallLock* CallLock::wait_for(LockThread* me, LockVisit* visit) {
  const bool signals = host_hooks.handles_signals && host_hooks.handles_signals();
  bool visiting = false;
  auto in = [&] {
    if (try_take(me)) return true;
    return visiting = visit && try_visit();
  };
  for (;;) {
    if (visit && try_visit()) break;
    me->waiting_for.store(this);
    me->wait_mark.fetch_add(1);  // odd: waits
    if (CallLock* back = comes_back_to(me)) {
      me->wait_mark.fetch_add(1);
      return back;
    }
    bool taken = false;
    host_blocking([&] {
      std::unique_lock<std::mutex> g(m_);
      waiting_.fetch_add(1);  // before the look at the owner: an unlock after it sees the waiter
      if (signals) {
        taken = free_.wait_for(g, kWaitSlice, in);
      } else {
        free_.wait(g, in);
        taken = true;
      }
      waiting_.fetch_sub(1);
    });
    me->wait_mark.fetch_add(1);  // even: runs
    if (visiting) break;
    if (taken) return nullptr;
    check_interrupts_now();  // a signal handler may run host code, which may wait for locks of its own
  }
  visit->lock = this;
  visit->next = me->visits;
  me->visits = visit;
  return nullptr;
}

// Follows lock -> holder -> the lock that holder waits for ... until a lock `me` holds (the wait
// would never end), a holder that runs, or a free lock; a holder holding a lock that `me` visits
// waits for `me` too. The chain seen is then read again: every holder still holding its lock, and
// then every holder still in the wait it was seen in, so that at one moment all of them held and
// waited as seen (a waiting thread gives back no lock). However long the chain, it is followed to
// its end; one that loops without reaching `me` is no wait of `me`'s that would never end.
CallLock* CallLock::comes_back_to(const LockThread* me) {
  struct Link {
    CallLock* lock;
    LockThread* holder;
    unsigned long mark;
  };
  Link first[kShortChain];
  std::vector<Link> more;
  std::size_t n = 0;
  auto at = [&](std::size_t i) -> Link& { return i < kShortChain ? first[i] : more[i - kShortChain]; };
  CallLock* l = this;
  CallLock* back = nullptr;
  LockThread* visited = nullptr;  // the last holder, when it holds a lock `me` visits
  for (;;) {
    LockThread* holder = l->owner_.load();
    if (!holder) return nullptr;
    if (holder == me) {
      back = l;
      break;
    }
    if (me->visits && (back = visited_of(me, holder))) {
      visited = holder;
      break;
    }
    const unsigned long mark = holder->wait_mark.load();
    if (!(mark & 1)) return nullptr;
    if (n >= kShortChain)
      for (std::size_t i = 0; i < n; ++i)
        if (at(i).lock == l) return nullptr;  // a loop of other threads, seen part-way through a change
    const Link link{l, holder, mark};
    if (n < kShortChain) {
      first[n] = link;
    } else {
      more.push_back(link);
    }
    ++n;
    l = holder->waiting_for.load();
  }
  for (std::size_t i = 0; i < n; ++i)
    if (at(i).lock->owner_.load() != at(i).holder) return nullptr;
  if (visited && l->owner_.load() != visited) return nullptr;
  for (std::size_t i = 0; i < n; ++i)
    if (at(i).holder->wait_mark.load() != at(i).mark) return nullptr;
  return back;
}

void CallLock::unlink_held(LockThread* me) {
  for (CallLock* l = me->held; l; l = l->held_next_)
    if (l->held_next_ == this) {
      l->held_next_ = held_next_;
      return;
    }
}

void CallLock::wake(bool all) {
  // A waiter has looked at the owner and waits, or looks after the store that woke it.
  { std::lock_guard<std::mutex> g(m_); }
  if (all) {
    free_.notify_all();
  } else {
    free_.notify_one();
  }
}

void CallLock::open() {
  guests_.fetch_or(kOpen);
  if (waiting_.load() != 0) wake(true);  // reads waiting go in
}

void CallLock::shut() {
  if ((guests_.fetch_and(~kOpen) & ~kOpen) == 0) return;
  host_blocking([&] {
    std::unique_lock<std::mutex> g(m_);
    free_.wait(g, [&] { return guests_.load() == 0; });
  });
}

void CallLock::leave(LockVisit& visit) {
  LockThread* me = lock_detail::current;
  for (LockVisit** v = &me->visits; *v; v = &(*v)->next)
    if (*v == &visit) {
      *v = visit.next;
      break;
    }
  if (guests_.fetch_sub(kGuest) == kGuest) wake(true);  // the last guest of a holder going on
}

void HostCode::open(LockThread* t) {
  top_ = t->held;
  CallLock* l = top_;
  for (; l && !l->is_open(); l = l->held_next_) l->open();
  stop_ = l;
}

void HostCode::shut() {
  for (CallLock* l = top_; l != stop_; l = l->held_next_) l->shut();
}

bool CallLock::take_cut_off() { return std::exchange(cut_off_, false); }

void CallLock::keep_cut_off() { cut_off_ = true; }

std::string ObjectName::text() const {
  std::string t = object ? object->type_name() : as ? as : "object";
  if (const std::uintptr_t id = address && host_object_id ? host_object_id(address) : 0) {
    char hex[2 * sizeof id + 8];
    std::snprintf(hex, sizeof hex, " at 0x%jx", static_cast<std::uintmax_t>(id));
    t += hex;
  }
  return t;
}

std::string CallLock::holder_name() const {
  if (holder_as_) return ObjectName{nullptr, holder_as_, holder_}.text();
  return ObjectName{static_cast<const Object*>(holder_), nullptr, holder_}.text();
}

void refuse_endless_wait(ObjectName entry, const char* what, ObjectName waited, const CallLock& back) {
  ObjectName method = entry;
  method.address = nullptr;  // the instance is named as the one waited for
  runtime_error(method.text() + "." + what + " cannot wait inside a call on " + back.holder_name() +
                " (from a log handler or other host code of that call): the " + waited.text() +
                " it waits for is held by another thread that waits for that call, so neither would end; call "
                "it once that call has returned (a log handler can hand the record to a thread of its own, "
                "as logging.handlers.QueueHandler does, and call it there)");
}

bool GivenLocks::holds(const CallLock* l) const {
  for (int i = 0; i < n_; ++i)
    if (held_[i].lock.get() == l) return true;
  return false;
}

void GivenLocks::take(CallLock& own, const void* self, GivenHelper first, ObjectName entry, const char* what) {
  LockThread* me = lock_detail::this_thread();
  // A helper's lock this call waited for, held before its own again. Each lock is held through a
  // reference of its own, so that the helper's going meanwhile frees none this call holds or waits for.
  std::shared_ptr<CallLock> waited;
  for (;;) {
    std::shared_ptr<CallLock> blocked;
    const char* blocked_name = nullptr;
    const void* blocked_at = nullptr;
    bool waited_kept = false;
    const Guarded* h = first.of(self);
    const char* name = first.name;
    for (int step = 0; h && step < kMost; ++step) {
      CallLock& l = *h->call_lock_;
      if (&l == &own || holds(&l)) {
      } else if (&l == waited.get()) {
        hold(std::move(waited));
        waited_kept = true;
      } else if (l.held_here()) {
        ++l.depth_;
        hold(h->call_lock_.shared());
      } else if (l.try_take(me)) {
        l.held_by(h, name ? name : "helper");
        hold(h->call_lock_.shared());
      } else {
        blocked = h->call_lock_.shared();
        blocked_name = name;
        blocked_at = h;
        break;
      }
      name = h->given_.name;
      h = h->given_.of ? h->given_.of(h) : nullptr;  // read under h's lock, held now
    }
    if (waited && !waited_kept) waited->unlock();  // the helpers changed while this call waited
    waited.reset();
    if (!blocked) return;
    // Waits for the helper holding none of this call's locks (its own given back when this call
    // took it, not entered it again), then takes its own without waiting, or gives the helper back
    // and waits for its own; whatever ends a wait leaves this call holding nothing.
    release();
    const bool own_here = own.depth_ == 1;
    own.unlock();
    if (CallLock* back = blocked->lock(blocked_at, blocked_name ? blocked_name : "helper"))
      refuse_endless_wait(entry, what, {nullptr, blocked_name ? blocked_name : "helper", blocked_at}, *back);
    if (!own_here) {
      ++own.depth_;
    } else if (!own.try_take(me)) {
      blocked->unlock();
      if (CallLock* back = own.lock(entry.as ? entry.address : entry.object, entry.as))
        refuse_endless_wait(entry, what, entry, *back);
      continue;
    }
    waited = std::move(blocked);
  }
}
}  // namespace orv
