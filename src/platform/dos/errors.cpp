// SPDX-License-Identifier: MIT
#include "platform/dos/errors.h"

namespace dropswap::platform::dos {

namespace {

// The device errors of int 24h, as 59h numbers them.
constexpr std::uint16_t kFirstDeviceError = 19;  // write-protected disk
constexpr std::uint16_t kLastDeviceError = 31;   // general failure
constexpr std::uint16_t kSharingViolation = 32;
constexpr std::uint16_t kLockViolation = 33;
// The device errors become 150 to 162, the numbers the Windows program gives them too.
constexpr std::uint16_t kDeviceErrorOffset = 131;

bool IsDeviceError(std::uint16_t extended) {
  return extended >= kFirstDeviceError && extended <= kLastDeviceError;
}

}  // namespace

ErrorNumber MapDosError(std::uint16_t code, std::uint16_t extended, std::uint8_t critical_error) {
  if (code == kFileExists) return kAccessDenied;
  if (code != kFailedOnCriticalError) return ErrorNumber{code};
  if (extended == kSharingViolation || extended == kLockViolation) return ErrorNumber{extended};
  if (!IsDeviceError(extended) && critical_error != 0)
    extended = static_cast<std::uint16_t>(kFirstDeviceError + critical_error - 1);
  if (!IsDeviceError(extended)) return kGeneralFailure;
  return ErrorNumber{static_cast<std::uint16_t>(extended + kDeviceErrorOffset)};
}

}  // namespace dropswap::platform::dos
