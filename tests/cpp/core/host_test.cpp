#include "orvane/core/host.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace orv {
namespace {

struct Stop : HostInterrupt {};

// Checks made until the host's pending interrupt ended the loop (0: it never did).
int checks_until_stopped(int most) {
  for (int n = 1; n <= most; ++n) {
    try {
      check_interrupts();
    } catch (const Stop&) {
      return n;
    }
  }
  return 0;
}

// A loop sees a pending interrupt within one round of checks, on whichever thread it runs, and
// an asking check sees it at once.
TEST(HostChecks, PendingInterruptSeenWithinARoundOfChecksOnEveryThread) {
  const HostHooks saved = host_hooks;
  static int asked = 0;
  host_hooks.check_interrupts = [] {
    ++asked;
    throw Stop{};
  };
  const int here = checks_until_stopped(1000);
  EXPECT_GE(here, 1);
  EXPECT_LE(here, static_cast<int>(kChecksPerAsk));
  // Just after an answer the next round starts afresh.
  EXPECT_EQ(checks_until_stopped(1000), static_cast<int>(kChecksPerAsk));
  int there = -1;
  std::thread([&] { there = checks_until_stopped(1000); }).join();
  EXPECT_GE(there, 1);
  EXPECT_LE(there, static_cast<int>(kChecksPerAsk));
  asked = 0;
  EXPECT_THROW(check_interrupts_now(), Stop);
  EXPECT_EQ(asked, 1);
  host_hooks = saved;
  EXPECT_NO_THROW(check_interrupts());
}

}  // namespace
}  // namespace orv
