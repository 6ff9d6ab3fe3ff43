// SPDX-License-Identifier: MIT
// What the test seam may change of the clock, and the way out, which frees the folder's lock.
#include "platform/process.h"
#include "platform/clock.h"
#include "platform/fault_points.h"
#include "platform/folder_lock.h"
#include "platform/primitives.h"

namespace dropswap::platform {

LocalClock ReadClock() {
  if (LocalClock pinned; fault::PinnedClock(&pinned)) return pinned;
  return native::ReadClock();
}

void EndProcess(std::uint8_t status) {
  ReleaseFolderLock();
  fault::WriteCountReport();
  native::EndProcess(status);
}

}  // namespace dropswap::platform
