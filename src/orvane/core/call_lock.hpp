// The lock that makes calls on one object run one at a time: a use-case instance, or a helper
// object with state (a tracker, a smoother, a counting library) that a use case holds or the host
// makes. Made free in the child of a fork (with the framework's fork handling, processor.cpp).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace orv {

class CallLock;
class Guarded;
class Object;

// An object as a message names it: a use case by its class name, a helper by its type's, each with
// the host's id of the object at `address` when the host knows it ("IntrusionUseCase at 0x7f...").
struct ObjectName {
  const Object* object = nullptr;
  const char* as = nullptr;
  const void* address = nullptr;
  std::string text() const;
};
// The host's id of the host object wrapping the object at an address, or 0 (set by the binding).
inline std::uintptr_t (*host_object_id)(const void* address) = nullptr;

// A read a thread makes as a guest of a lock another thread holds (CallLock::lock_waiting).
struct LockVisit {
  CallLock* lock;
  LockVisit* next;
};
// How a guard ended up holding its lock, when not as usual.
enum : unsigned char { kVisits = 1, kShut = 2 };

// A thread as the locks see it: the holder a lock names, and what the thread waits for, published
// before it looks along the chain of owners (CallLock::lock). Never freed: a thread that ends hands
// it to the next one made, unless it still holds a lock.
struct LockThread {
  std::atomic<CallLock*> waiting_for{nullptr};
  std::atomic<unsigned long> wait_mark{0};  // odd while the thread waits for waiting_for
  LockThread* next_free = nullptr;
  // Read and written by this thread only (and the fork's child): the locks it holds, the last taken
  // first (linked through CallLock::held_next_), and the locks it visits as a guest.
  CallLock* held = nullptr;
  LockVisit* visits = nullptr;
};

namespace lock_detail {
#if defined(__GNUC__)
[[gnu::tls_model("initial-exec")]]
#endif
inline thread_local LockThread* current = nullptr;
LockThread* make_current();  // the thread's first lock
inline LockThread* this_thread() {
  LockThread* t = current;
  return t ? t : make_current();
}
}  // namespace lock_detail

// Calls on one use-case instance run one at a time: a call can reach host code (a log record, a
// host subclass's override), where the host may switch to another thread calling the same
// instance. A thread that finds the lock taken waits with the host free to run (host_blocking), so
// the call holding it can finish, and looks for signals while it waits. The thread holding it may
// enter again (a host subclass's process calling the base's, a log handler reading a count), but a
// state change is refused while the instance's own code is under way in that thread (CallGuard).
// Calls on different instances (different streams) do not wait for each other.
// A thread that would wait for a lock whose holder waits, itself or through other holders, for a
// lock this thread holds does not wait: lock() names the lock it holds that the chain comes back to.
// While the holder runs host code of its own (HostCode: a log record, printing, a signal handler),
// where its own host code may read the object, other threads' reads go in beside it as guests, and
// the holder goes on once they have left; changes still wait.
// After a fork the child's locks are its own: a call that another thread of the parent was making
// is cut off there, and its instance starts its stream afresh (CallGuard) on its next call in the child.
class CallLock {
 public:
  CallLock();
  CallLock(const CallLock&) : CallLock() {}  // a copy is another instance, with a lock of its own
  CallLock& operator=(const CallLock&) { return *this; }
  ~CallLock();
  // Takes the lock, waiting while another thread holds it; answers null. When the wait would never
  // end (the holder waits for a lock this thread holds, directly or through other threads), takes
  // nothing and answers that lock of this thread's. A signal's exception (check_interrupts_now)
  // ends the wait. Taken afresh, the lock names its holder as given (holder_name).
  // The holder is named by `who` and `as`: a use case (an Object, as null), or a helper's address
  // and its type's name.
  [[nodiscard]] CallLock* lock(const void* who = nullptr, const char* as = nullptr) {
    LockThread* me = lock_detail::this_thread();
    if (owner_.load(std::memory_order_relaxed) == me) {  // only this thread stores itself
      ++depth_;
      return nullptr;
    }
    CallLock* back = try_take(me) ? nullptr : wait_for(me, nullptr);
    if (!back) held_by_now(who, as);
    return back;
  }
  // Takes the lock if it is free, or enters it again in the thread holding it: whether it did.
  bool try_lock(LockThread* me, const void* who, const char* as) {
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return true;
    }
    if (!try_take(me)) return false;
    held_by_now(who, as);
    return true;
  }
  // Waits for the lock as lock() does. A read, given `visit`, goes in as a guest instead while the
  // thread holding the lock runs host code of its own, holding nothing (visit->lock set; it ends
  // with leave()).
  [[nodiscard]] CallLock* lock_waiting(LockThread* me, LockVisit* visit, const void* who, const char* as) {
    if (visit) visit->lock = nullptr;
    CallLock* back = wait_for(me, visit);
    if (!back && !(visit && visit->lock)) held_by_now(who, as);
    return back;
  }
  // Ends a guest's read.
  void leave(LockVisit& visit);
  void unlock() {
    if (depth_ == 0 || --depth_ > 0) return;
    LockThread* me = owner_.load(std::memory_order_relaxed);
    if (me->held == this) {
      me->held = held_next_;
    } else {
      unlink_held(me);
    }
    owner_.store(nullptr);
    if (waiting_.load() != 0) wake(false);
  }
  // True, once, when a fork cut off a call on this instance; asked with the lock held.
  bool take_cut_off();
  // The instance is to start afresh on its next call again (its reset failed).
  void keep_cut_off();
  // What holds the lock, for a message: a use case, or a helper's type name. Set by the guard that
  // took it, read by the thread holding it.
  std::string holder_name() const;

 private:
  friend struct CallLocks;
  friend class CallGuard;
  friend class HostOverrideScope;
  friend class StateGuard;
  friend class HeldLock;
  friend class GivenLocks;
  friend class HostCode;
  bool held_here() { return owner_.load(std::memory_order_relaxed) == lock_detail::this_thread(); }
  // Takes the lock if it is free.
  bool try_take(LockThread* me) {
    LockThread* none = nullptr;
    if (!owner_.compare_exchange_strong(none, me)) return false;
    depth_ = 1;
    held_next_ = me->held;
    me->held = this;
    return true;
  }
  // Goes in as a guest if the holder runs host code of its own.
  bool try_visit() {
    unsigned w = guests_.load();
    while (w & kOpen)
      if (guests_.compare_exchange_weak(w, w + kGuest)) return true;
    return false;
  }
  // Waits for the lock (or, given a visit, goes in as a guest when it can).
  CallLock* wait_for(LockThread* me, LockVisit* visit);
  // The lock `me` holds that the chain of owners from this lock comes back to, or null.
  CallLock* comes_back_to(const LockThread* me);
  static CallLock* visited_of(const LockThread* me, const LockThread* holder);
  void unlink_held(LockThread* me);
  void wake(bool all);  // one waiter (the lock is free), or all (guests may go in, or the holder on)
  // By the holder: lets guests in, or lets none in more and waits for those in to leave.
  void open();
  void shut();
  bool is_open() const { return guests_.load(std::memory_order_relaxed) & kOpen; }
  void held_by_now(const void* who, const char* as) {
    holder_ = who;
    holder_as_ = as;
  }
  void held_by(const void* who, const char* as) {
    if (depth_ == 1) held_by_now(who, as);
  }
  // The holder, none when free: taken and given back without the mutex while no thread waits.
  std::atomic<LockThread*> owner_{nullptr};
  std::atomic<int> waiting_{0};  // threads waiting for the lock
  // kOpen while the holder runs host code of its own, plus kGuest for each guest reading meanwhile.
  static constexpr unsigned kOpen = 1, kGuest = 2;
  std::atomic<unsigned> guests_{0};
  std::mutex m_;                 // for the waiting threads, held for no longer than a check
  std::condition_variable free_;
  // Read and written by the thread holding the lock only (and the fork's child).
  int depth_ = 0;
  bool cut_off_ = false;
  // The instance's own code is under way in the thread holding the lock.
  bool busy_ = false;
  const void* holder_ = nullptr;  // an Object when holder_as_ is null
  const char* holder_as_ = nullptr;
  CallLock* held_next_ = nullptr;  // the lock the holder took before this one, that it still holds
  CallLock* prev_ = nullptr;  // every lock of the process, for the fork's child
  CallLock* next_ = nullptr;
};

// A mutex held for moments only, never across host code, that the child of a fork finds free.
class ForkSafeMutex : public std::mutex {
 public:
  ForkSafeMutex();
  ~ForkSafeMutex();
  ForkSafeMutex(const ForkSafeMutex&) = delete;
  ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;

 private:
  friend struct CallLocks;
  ForkSafeMutex* prev_ = nullptr;
  ForkSafeMutex* next_ = nullptr;
};

// Placed around host code that a call runs at a point where that host code may read the objects
// the thread holds (a log record, a printed line, the host's signal handlers): meanwhile the locks
// the thread holds let other threads' reads in as guests (a log handler of another camera's reading
// this one's count, while this call waits for the handler's own lock), and on the way out it waits
// for those reads to end before the call goes on. Locks opened by an outer HostCode stay open.
class HostCode {
 public:
  HostCode() {
    LockThread* t = lock_detail::current;
    if (t && t->held && !t->held->is_open()) open(t);
  }
  ~HostCode() {
    if (top_) shut();
  }
  HostCode(const HostCode&) = delete;
  HostCode& operator=(const HostCode&) = delete;

 private:
  void open(LockThread* t);
  void shut();
  CallLock* top_ = nullptr;   // the locks this opened: from top_ along held_next_ up to stop_
  CallLock* stop_ = nullptr;
};

// What a guarded method does with the instance's state: reads it (may run inside the instance's own
// code, from host code that code runs) or changes it (refused there: it would change the state
// under the code using it).
enum class Access { read, change };

// The lock an object's calls take: one of its own, or the one of the object that made it for its
// own use (share), so that a use case and the helpers it makes have one lock and it cannot be taken
// in two orders. Lives as long as the last object taking it.
class ObjectLock {
 public:
  ObjectLock() : lock_(std::make_shared<CallLock>()) {}
  ObjectLock(const ObjectLock&) : ObjectLock() {}  // a copy is another object, with a lock of its own
  ObjectLock& operator=(const ObjectLock&) { return *this; }
  CallLock& operator*() const { return *lock_; }
  CallLock* operator->() const { return lock_.get(); }
  const std::shared_ptr<CallLock>& shared() const { return lock_; }
  bool operator==(const ObjectLock& o) const { return lock_ == o.lock_; }
  // Takes `owner`'s lock from now on; done before another thread can reach the object.
  void share(const ObjectLock& owner) { lock_ = owner.lock_; }

 private:
  std::shared_ptr<CallLock> lock_;
};

// The helper given to an object in place of one it makes (a plate reader's text extractor, an
// extractor's text reader), found from the object's `self` under the object's lock, and its type
// for messages. A call on the object takes the given helper's lock as it starts, with its own
// (GivenLocks), so that no call waits for one part-way through while it holds another lock.
struct GivenHelper {
  const Guarded* (*of)(const void* self) = nullptr;
  const char* name = nullptr;
};

template <class M>
struct member_class;
template <class C, class T>
struct member_class<T C::*> {
  using type = C;
};

// The given helper held in the shared_ptr `Member` of an object whose `self` is a `Base*`.
template <class Base, auto Member>
GivenHelper given_member(const char* name) {
  using Self = typename member_class<decltype(Member)>::type;
  return {[](const void* self) -> const Guarded* {
            return (static_cast<const Self*>(static_cast<const Base*>(self))->*Member).get();
          },
          name};
}

// A helper object with state whose calls run one at a time, as a use case's do: its host methods
// take its lock (StateGuard) while they read or change it, and so does the code of a use case
// holding a helper the host gave it (HelperInUse). A helper a use case (or another helper) makes for
// its own use takes its maker's lock (BaseProcessor::own, own_helper), for good: its host methods
// wait for the maker's calls, and the maker's code holds it by holding its own lock.
class Guarded {
 public:
  // Whether this object takes `other`'s lock.
  bool takes_lock_of(const Guarded& other) const { return call_lock_ == other.call_lock_; }

 protected:
  // The member `Member` of the derived class may hold a helper the host gave (GivenHelper).
  template <auto Member>
  void takes_given(const char* name) {
    given_ = given_member<Guarded, Member>(name);
  }

 private:
  friend class StateGuard;
  friend class BaseProcessor;
  friend class GivenLocks;
  template <class H>
  friend const std::shared_ptr<H>& own_helper(const Guarded& maker, const std::shared_ptr<H>& helper);
  mutable ObjectLock call_lock_;
  GivenHelper given_;
};

// `helper`, made by `maker` for its own use, takes `maker`'s lock; answers helper.
template <class H>
const std::shared_ptr<H>& own_helper(const Guarded& maker, const std::shared_ptr<H>& helper) {
  if (helper) helper->call_lock_.share(maker.call_lock_);
  return helper;
}

// The locks of the helpers given to an object (and to those helpers in turn), held with the
// object's own for one call on it. Each is taken without waiting while the call holds its own lock:
// a helper another thread holds is waited for with the call's own lock given back (when the call
// took it rather than entered it again), and the call then takes its lock again. An exception
// (a wait that would never end raises RuntimeError naming `entry`.`what`, or a signal's) leaves
// the call holding nothing, its own lock given back too.
class GivenLocks {
 public:
  GivenLocks() = default;
  GivenLocks(const GivenLocks&) = delete;
  GivenLocks& operator=(const GivenLocks&) = delete;
  void take(CallLock& own, const void* self, GivenHelper first, ObjectName entry, const char* what);
  void release() {
    while (n_ > 0) {
      std::shared_ptr<CallLock>& l = held_[--n_].lock;
      l->unlock();
      l.~shared_ptr();
    }
  }

 private:
  static constexpr int kMost = 4;  // a use case, its extractor and the extractor's reader fit
  bool holds(const CallLock* l) const;
  void hold(std::shared_ptr<CallLock> l) { new (&held_[n_++].lock) std::shared_ptr<CallLock>(std::move(l)); }
  // A lock held, kept alive with it: the host may drop the helper meanwhile (swap the use case's
  // extractor while this call waits, set the extractor's reader from a log handler inside it).
  union Held {
    Held() {}
    ~Held() {}
    std::shared_ptr<CallLock> lock;
  };
  Held held_[kMost];  // the first n_ are held
  int n_ = 0;
};

// Raises RuntimeError: `entry`.`what` would wait for `waited` while `back`, which this thread holds,
// is waited for by its holder.
[[noreturn]] void refuse_endless_wait(ObjectName entry, const char* what, ObjectName waited, const CallLock& back);

// Holds a helper object's lock for one call or method, as CallGuard holds a use case's: another
// thread waits, and a change entering while code of an object taking that lock is under way in the
// same thread (a signal or log handler run inside it) raises RuntimeError naming `owner`.`what`
// ("AdvancedTracker" and "update()"), changing nothing; so does a wait that would never end.
// What a guard holds of a lock for one call or method, and its giving back (its guard's destructor
// calls give_back: a constructor that throws has given back what it took).
class HeldLock {
 public:
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 protected:
  explicit HeldLock(CallLock& lock) : lock_(lock) {}
  ~HeldLock() = default;
  void give_back() {
    if (rare_) return end_rare();
    given_.release();
    lock_.busy_ = was_busy_;
    lock_.unlock();
  }

  CallLock& lock_;
  bool was_busy_ = false;
  // kVisits: a guest's read (visit_); kShut: a change entering a lock opened to guests, shut to them
  // meanwhile.
  unsigned char rare_ = 0;
  LockVisit visit_;
  GivenLocks given_;

 private:
  void end_rare();
};

class StateGuard : HeldLock {
 public:
  StateGuard(const Guarded& g, const char* owner, Access access, const char* what);
  ~StateGuard() { give_back(); }
};

}  // namespace orv
