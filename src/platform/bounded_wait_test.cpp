// SPDX-License-Identifier: MIT
// The run's waits share one bound: a wait after another gets what is left of it.
#include "platform/bounded_wait.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "support/fault_seam.h"

namespace dropswap::platform {
namespace {

TEST(RunWaitTest, AWaitAfterOneThatRanOutGetsNothingMore) {
  fault::Reset();
  fault::ShortenWaits(200);
  int first_attempts = 0;
  EXPECT_EQ(WaitWithinBound([&] {
              ++first_attempts;
              return TryAnswer::Busy();
            }),
            kAccessDenied);
  EXPECT_GT(first_attempts, 1);
  // A held log after a held folder, say: one look, and the bound is already spent.
  int second_attempts = 0;
  EXPECT_EQ(WaitWhileHeldOpen([&] {
              ++second_attempts;
              return kSharingViolation;
            }),
            kSharingViolation);
  EXPECT_EQ(second_attempts, 1);
  fault::Reset();
}

TEST(RunWaitTest, AWaitThatNeverWaitedLeavesTheWholeBound) {
  fault::Reset();
  fault::ShortenWaits(200);
  EXPECT_EQ(WaitWithinBound([] { return TryAnswer::Done(); }), kSuccess);
  int attempts = 0;
  EXPECT_EQ(WaitWithinBound([&] { return ++attempts < 3 ? TryAnswer::Busy() : TryAnswer::Done(); }),
            kSuccess);
  EXPECT_EQ(attempts, 3);
  fault::Reset();
}

// A try that failed with the system's lock violation (33) is no busy answer: the wait gives
// that error at once instead of waiting out the bound for another run.
TEST(RunWaitTest, ATryThatFailedWithALockViolationEndsTheWaitWithIt) {
  fault::Reset();
  fault::ShortenWaits(200);
  int attempts = 0;
  EXPECT_EQ(WaitWithinBound([&] {
              ++attempts;
              return TryAnswer::Gave(kLockViolation);
            }),
            kLockViolation);
  EXPECT_EQ(attempts, 1);
  // A held file's lock violation is still waited for, and given when the wait runs out.
  EXPECT_EQ(WaitWhileHeldOpen([] { return kLockViolation; }), kLockViolation);
  fault::Reset();
}

}  // namespace
}  // namespace dropswap::platform
