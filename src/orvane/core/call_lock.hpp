// The lock that makes calls on one object run one at a time: a use-case instance, or a helper
// object with state (a tracker, a smoother, a counting library) that a use case holds or the host
// makes. Made free in the child of a fork (with the framework's fork handling, processor.cpp).
#pragma once

#include <condition_variable>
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
  std::mutex m_;  // guards the fields below, held for no longer than it takes to set them
  std::condition_variable free_;
  std::thread::id owner_;
  int depth_ = 0;
  bool cut_off_ = false;
  // The instance's own code is under way in the thread holding the lock (read and written by that
  // thread only).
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

// A helper object with state whose calls run one at a time, as a use case's do: its host methods
// and the use case that holds it take its lock (StateGuard) while they read or change it.
class Guarded {
 private:
  friend class StateGuard;
  mutable CallLock call_lock_;
};

// Holds a helper object's lock for one call or method, as CallGuard holds a use case's: another
// thread waits, and a change entering while the object's own code is under way in the same thread
// (a signal or log handler run inside it) raises RuntimeError naming `owner`.`what`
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
