// SPDX-License-Identifier: MIT
// The outcome of every file operation, as DOS numbers it: the error numbers the program's
// statuses and "Runtime error" lines carry on every platform.
#pragma once

#include <cstdint>

namespace dropswap::platform {

/// The DOS error number of one file operation: 0 for success. It cannot be dropped unread.
struct [[nodiscard]] ErrorNumber {
  std::uint16_t value = 0;
  [[nodiscard]] constexpr bool Failed() const { return value != 0; }
  friend constexpr bool operator==(ErrorNumber, ErrorNumber) = default;
};

inline constexpr ErrorNumber kSuccess{0};
/// DOS's "invalid function": the file system cannot do what was asked (a hard link on FAT).
inline constexpr ErrorNumber kInvalidFunction{1};
inline constexpr ErrorNumber kFileNotFound{2};
inline constexpr ErrorNumber kPathNotFound{3};
inline constexpr ErrorNumber kTooManyOpenFiles{4};
inline constexpr ErrorNumber kAccessDenied{5};
/// Another program holds the file open: in a share mode that refuses this access (32), or
/// with a lock on the part wanted (33).
inline constexpr ErrorNumber kSharingViolation{32};
inline constexpr ErrorNumber kLockViolation{33};
inline constexpr ErrorNumber kReadPastEnd{100};
inline constexpr ErrorNumber kDiskFull{101};
inline constexpr ErrorNumber kWriteProtected{150};
inline constexpr ErrorNumber kGeneralFailure{162};

}  // namespace dropswap::platform
