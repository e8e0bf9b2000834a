// The lock that makes calls on one object run one at a time: a use-case instance, or a helper
// object with state (a tracker, a smoother, a counting library) that a use case holds or the host
// makes. Made free in the child of a fork (with the framework's fork handling, processor.cpp).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace orv {

// Calls on one use-case instance run one at a time: a call can reach host code (a log record, a
// host subclass's override), where the host may switch to another thread calling the same
// instance. A thread that finds the lock taken waits with the host free to run (host_blocking), so
// the call holding it can finish. The thread holding it may enter again (a host subclass's process
// calling the base's, a log handler reading a count), but a state change is refused while the
// instance's own code is under way in that thread (CallGuard). Calls on different instances
// (different streams) do not wait for each other.
// After a fork the child's locks are its own: a call that another thread of the parent was making
// is cut off there, and its instance starts its stream afresh (CallGuard) on its next call in the child.
class CallLock {
 public:
  CallLock();
  CallLock(const CallLock&) : CallLock() {}  // a copy is another instance, with a lock of its own
  CallLock& operator=(const CallLock&) { return *this; }
  ~CallLock();
  void lock();
  void unlock();
  // True, once, when a fork cut off a call on this instance; asked with the lock held.
  bool take_cut_off();
  // The instance is to start afresh on its next call again (its reset failed).
  void keep_cut_off();

 private:
  friend struct CallLocks;
  friend class CallGuard;
  friend class HostOverrideScope;
  friend class StateGuard;
  bool held_here();
  // Takes the lock if it is free.
  bool try_take(std::thread::id me);
  // The holder, none when free: taken and given back without the mutex while no thread waits.
  std::atomic<std::thread::id> owner_{};
  std::atomic<int> waiting_{0};  // threads waiting for the lock
  std::mutex m_;                 // for the waiting threads, held for no longer than a check
  std::condition_variable free_;
  // Read and written by the thread holding the lock only (and the fork's child).
  int depth_ = 0;
  bool cut_off_ = false;
  // The instance's own code is under way in the thread holding the lock.
  bool busy_ = false;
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
  bool operator==(const ObjectLock& o) const { return lock_ == o.lock_; }
  // Takes `owner`'s lock from now on; done before another thread can reach the object.
  void share(const ObjectLock& owner) { lock_ = owner.lock_; }

 private:
  std::shared_ptr<CallLock> lock_;
};

// A helper object with state whose calls run one at a time, as a use case's do: its host methods
// take its lock (StateGuard) while they read or change it, and so does the code of a use case
// holding a helper the host gave it (HelperInUse). A helper a use case (or another helper) makes for
// its own use takes its maker's lock (BaseProcessor::own, own_helper), for good: its host methods
// wait for the maker's calls, and the maker's code holds it by holding its own lock.
class Guarded {
 public:
  // Whether this object takes `other`'s lock.
  bool takes_lock_of(const Guarded& other) const { return call_lock_ == other.call_lock_; }

 private:
  friend class StateGuard;
  friend class BaseProcessor;
  template <class H>
  friend const std::shared_ptr<H>& own_helper(const Guarded& maker, const std::shared_ptr<H>& helper);
  mutable ObjectLock call_lock_;
};

// `helper`, made by `maker` for its own use, takes `maker`'s lock; answers helper.
template <class H>
const std::shared_ptr<H>& own_helper(const Guarded& maker, const std::shared_ptr<H>& helper) {
  if (helper) helper->call_lock_.share(maker.call_lock_);
  return helper;
}

// Holds a helper object's lock for one call or method, as CallGuard holds a use case's: another
// thread waits, and a change entering while code of an object taking that lock is under way in the
// same thread (a signal or log handler run inside it) raises RuntimeError naming `owner`.`what`
// ("AdvancedTracker" and "update()"), changing nothing.
class StateGuard {
 public:
  StateGuard(const Guarded& g, const char* owner, Access access, const char* what);
  ~StateGuard() {
    lock_.busy_ = was_busy_;
    lock_.unlock();
  }
  StateGuard(const StateGuard&) = delete;
  StateGuard& operator=(const StateGuard&) = delete;

 private:
  CallLock& lock_;
  bool was_busy_ = false;
};

}  // namespace orv
