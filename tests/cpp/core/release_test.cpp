#include "orvane/core/release.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using namespace orv;

namespace {

// Notes the thread that frees it.
class Freed final : public Object {
 public:
  explicit Freed(std::atomic<std::thread::id>& on) : on_(on) {}
  ~Freed() override { on_.store(std::this_thread::get_id()); }
  std::string type_name() const override { return "Freed"; }

 private:
  std::atomic<std::thread::id>& on_;
};

// The thread that freed a value handed over, waited for up to ten seconds (none when it never was).
std::thread::id freed_on(std::atomic<std::thread::id>& on) {
  for (int i = 0; i < 10000 && on.load() == std::thread::id(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return on.load();
}

// Whether a value handed over was freed, by another thread than this one.
bool freed_apart(std::atomic<std::thread::id>& on) {
  const std::thread::id by = freed_on(on);
  return by != std::thread::id() && by != std::this_thread::get_id();
}

List detections(std::atomic<std::thread::id>& on) {
  List items;
  for (int i = 0; i < 1000; ++i) items.push_back(Value(Map{{Value("track_id"), Value(i)}}));
  items.push_back(Value(Map{{Value("probe"), Value(std::make_shared<Freed>(on))}}));
  return items;
}

Value frame(std::atomic<std::thread::id>& on) { return Value(detections(on)); }

}  // namespace

TEST(ReleaseLater, FreesOnAThreadOfItsOwn) {
  for (int round = 0; round < 3; ++round) {
    std::atomic<std::thread::id> on{};
    release_later(frame(on));
    EXPECT_TRUE(freed_apart(on)) << "round " << round;
  }
}

struct CutOff : HostInterrupt {};

// How a scope holding a frame is left, and whether what it names is handed over.
template <class Leave>
void left_by(Leave leave, bool handed_over) {
  std::atomic<std::thread::id> thrown{}, returned{};
  try {
    Value held = frame(thrown);
    List items = detections(returned);
    ReleaseOnInterrupt hand_over(held, items);
    leave();
  } catch (const CutOff&) {
  } catch (const std::runtime_error&) {
  }
  if (handed_over) {
    EXPECT_TRUE(freed_apart(thrown));
    EXPECT_TRUE(freed_apart(returned));
  } else {
    EXPECT_EQ(thrown.load(), std::this_thread::get_id());
    EXPECT_EQ(returned.load(), std::this_thread::get_id());
  }
}

TEST(ReleaseLater, OnlyAScopeAnInterruptCutsOffHandsOverWhatItNames) {
  left_by([] { throw CutOff(); }, true);
  left_by([] { throw std::runtime_error("a failed call"); }, false);  // an error result: no hand-over
  left_by([] {}, false);
  // A failure after an interrupt was caught and dropped is no interrupt either.
  try {
    throw CutOff();
  } catch (const CutOff&) {
  }
  left_by([] { throw std::runtime_error("later"); }, false);
}

TEST(ReleaseLater, TheChildOfAForkFreesToo) {
  std::atomic<std::thread::id> parent{};
  release_later(frame(parent));
  ASSERT_TRUE(freed_apart(parent));  // the parent's thread runs, waiting for more
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(20);  // a child that hangs is ended by the signal
    std::atomic<std::thread::id> on{};
    release_later(frame(on));
    _exit(freed_apart(on) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ReleaseLater, WhatAnInnerScopeHandsOverWaitsForTheOutermostScopeToEnd) {
  std::atomic<std::thread::id> running{}, inner{}, outer{};
  release_later(frame(running));
  ASSERT_TRUE(freed_apart(running));  // the thread runs, waiting for more
  try {
    Value kept = frame(outer);
    ReleaseOnInterrupt outer_scope(kept);
    try {
      Value held = frame(inner);
      ReleaseOnInterrupt inner_scope(held);
      throw CutOff();
    } catch (const CutOff&) {
      // The call is still unwinding: what it handed over is not freed meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(inner.load(), std::thread::id());
      throw;
    }
  } catch (const CutOff&) {
  }
  EXPECT_TRUE(freed_apart(inner));
  EXPECT_TRUE(freed_apart(outer));
}
