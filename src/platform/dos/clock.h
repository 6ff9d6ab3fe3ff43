// SPDX-License-Identifier: MIT
// Milliseconds for the bounded waits, from the BIOS ticks.
#pragma once

#include <cstdint>

namespace dropswap::platform::dos {

/// Milliseconds of a monotonic clock in steps of a BIOS tick, modulo 2^32; across midnight too,
/// as long as it is read at least once a day.
std::uint32_t MonotonicMilliseconds();

/// Waits at least `milliseconds`, in steps of a BIOS tick.
void SleepMilliseconds(std::uint32_t milliseconds);

}  // namespace dropswap::platform::dos
