// SPDX-License-Identifier: MIT
// DOS's error numbers as the program counts them: DOS's own pass unchanged, but for the two
// that only say how DOS got there, and for any error a critical error caused.
#pragma once

#include <cstdint>

#include "platform/errors.h"

namespace dropswap::platform::dos {

inline constexpr std::uint16_t kFailedOnCriticalError = 83;
inline constexpr std::uint16_t kFileExists = 80;

/// The program's number for `code`, which a call gave with the carry flag set.
/// `critical_error` is what the int 24h handler noted during that call: the critical error's
/// code plus 1, 0 when none came. A noted critical error decides the number, whatever DOS
/// returned after it. `extended` is what 59h gave after a code of 83 with nothing noted.
ErrorNumber MapDosError(std::uint16_t code, std::uint16_t extended, std::uint8_t critical_error);

}  // namespace dropswap::platform::dos
