// SPDX-License-Identifier: MIT
// What the test seam may change of the clocks and of the way out.
#include "platform/process.h"
#include "platform/bounded_wait.h"
#include "platform/clock.h"
#include "platform/fault_points.h"

namespace dropswap::platform {

namespace {

constexpr std::uint32_t kWaitLimitMilliseconds = 10000;

}  // namespace

std::uint32_t WaitLimitMilliseconds() {
  const std::uint32_t shortened = fault::ShortenedWaitMilliseconds();
  return shortened != 0 ? shortened : kWaitLimitMilliseconds;
}

LocalClock ReadClock() {
  if (LocalClock pinned; fault::PinnedClock(&pinned)) return pinned;
  return native::ReadClock();
}

void EndProcess(std::uint8_t status) {
  fault::WriteCountReport();
  native::EndProcess(status);
}

}  // namespace dropswap::platform
