// SPDX-License-Identifier: MIT
// What the test seam may change of the clock, and the way out, which frees the dot-lock.
#include "platform/process.h"
#include "platform/clock.h"
#include "platform/dot_lock.h"
#include "platform/fault_points.h"

namespace dropswap::platform {

LocalClock ReadClock() {
  if (LocalClock pinned; fault::PinnedClock(&pinned)) return pinned;
  return native::ReadClock();
}

void EndProcess(std::uint8_t status) {
  ReleaseDotLock();
  fault::WriteCountReport();
  native::EndProcess(status);
}

}  // namespace dropswap::platform
