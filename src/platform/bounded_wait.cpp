// SPDX-License-Identifier: MIT
#include "platform/bounded_wait.h"

#include "platform/fault_points.h"

namespace dropswap::platform {

namespace {

constexpr std::uint32_t kWaitLimitMilliseconds = 10000;

struct RunWait {
  bool started = false;
  std::uint32_t seam_generation = 0;
  Deadline deadline;
};

RunWait run_wait;

}  // namespace

const Deadline& RunWaitDeadline() {
  // A test that starts the seam afresh starts the run's waits afresh too.
  if (!run_wait.started || run_wait.seam_generation != fault::Generation()) {
    run_wait.started = true;
    run_wait.seam_generation = fault::Generation();
    run_wait.deadline = Deadline(WaitLimitMilliseconds());
  }
  return run_wait.deadline;
}

std::uint32_t WaitLimitMilliseconds() {
  const std::uint32_t shortened = fault::ShortenedWaitMilliseconds();
  return shortened != 0 ? shortened : kWaitLimitMilliseconds;
}

}  // namespace dropswap::platform
