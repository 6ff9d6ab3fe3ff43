// SPDX-License-Identifier: MIT
// DOS's error numbers as the program counts them: DOS's own pass unchanged, but for the two
// that only say how DOS got there.
#pragma once

#include <cstdint>

#include "platform/errors.h"

namespace dropswap::platform::dos {

inline constexpr std::uint16_t kFailedOnCriticalError = 83;
inline constexpr std::uint16_t kFileExists = 80;

/// The program's number for `code`, which a call gave with the carry flag set. For 83 (a
/// critical error answered "fail") `extended` is what 59h then gave and `critical_error` what
/// the int 24h handler noted: its error code plus 1, 0 when none came.
ErrorNumber MapDosError(std::uint16_t code, std::uint16_t extended, std::uint8_t critical_error);

}  // namespace dropswap::platform::dos
