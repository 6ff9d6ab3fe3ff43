// SPDX-License-Identifier: MIT
#include "platform/dos/errors.h"

namespace dropswap::platform::dos {

namespace {

// The critical errors int 24h reports in DI, write-protected disk (0) to general failure (12)
// and SHARE's two violations; 59h numbers each of them 19 higher.
constexpr std::uint8_t kLastDeviceCode = 12;
constexpr std::uint8_t kSharingViolationCode = 13;
constexpr std::uint8_t kLockViolationCode = 14;
constexpr std::uint16_t kExtendedOffset = 19;
// The device errors become 150 to 162, the numbers the Windows program gives them too.
constexpr std::uint16_t kFirstDeviceNumber = 150;

ErrorNumber FromCriticalError(std::uint8_t code) {
  if (code <= kLastDeviceCode)
    return ErrorNumber{static_cast<std::uint16_t>(kFirstDeviceNumber + code)};
  if (code == kSharingViolationCode) return kSharingViolation;
  if (code == kLockViolationCode) return kLockViolation;
  // An invalid disk change and the rarer ones past it: no number of their own.
  return kGeneralFailure;
}

}  // namespace

ErrorNumber MapDosError(std::uint16_t code, std::uint16_t extended, std::uint8_t critical_error) {
  // Some kernels (FreeDOS) return 5, 3 or 6 after a critical error answered "fail", and 59h
  // then gives 0: the handler's note is the one true account.
  if (critical_error != 0) return FromCriticalError(static_cast<std::uint8_t>(critical_error - 1));
  if (code == kFileExists) return kAccessDenied;
  if (code != kFailedOnCriticalError) return ErrorNumber{code};
  if (extended >= kExtendedOffset && extended <= kExtendedOffset + kLockViolationCode)
    return FromCriticalError(static_cast<std::uint8_t>(extended - kExtendedOffset));
  return kGeneralFailure;
}

}  // namespace dropswap::platform::dos
