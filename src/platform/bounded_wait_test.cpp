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
              return kBusy;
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
  EXPECT_EQ(WaitWithinBound([] { return kSuccess; }), kSuccess);
  int attempts = 0;
  EXPECT_EQ(WaitWithinBound([&] { return ++attempts < 3 ? kBusy : kSuccess; }), kSuccess);
  EXPECT_EQ(attempts, 3);
  fault::Reset();
}

}  // namespace
}  // namespace dropswap::platform
