// SPDX-License-Identifier: MIT
#include "platform/bounded_wait.h"

#include "platform/fault_points.h"

namespace dropswap::platform {

namespace {

constexpr std::uint32_t kWaitLimitMilliseconds = 10000;

}  // namespace

std::uint32_t WaitLimitMilliseconds() {
  const std::uint32_t shortened = fault::ShortenedWaitMilliseconds();
  return shortened != 0 ? shortened : kWaitLimitMilliseconds;
}

}  // namespace dropswap::platform
