// SPDX-License-Identifier: MIT
// The dot-lock: one run at a time in a folder that cannot be locked (a folder its user may
// write but not read, NFS without a lock manager, DOS). A run holds the folder while the file
// EXITINFO.LCK that it created exclusively is there with its content; a lock whose time is more
// than a minute from now is a killed run's, and is taken over. Shared code over the counted
// record-file operations and two primitives of each platform.
#pragma once

#include <cstdint>

#include "platform/errors.h"

namespace dropswap::platform {

/// The lock file, one of the program's names.
inline constexpr char kDotLockName[] = "EXITINFO.LCK";

/// Creates EXITINFO.LCK, waiting within the bound while another run holds it and taking over
/// a stale one: 5 when the wait runs out; where the lock cannot be made, the create's error.
ErrorNumber TakeDotLock();

/// Rewrites this run's lock, when it holds one and has not for a while, so that no other run
/// takes it for a killed run's; the bounded wait calls it between its attempts.
void KeepDotLockFresh();

/// Erases EXITINFO.LCK if it is still the one this run made; EndProcess calls it.
void ReleaseDotLock();

/// Seconds by which a lock's time may differ from now before it is stale: 60, or what the
/// test seam chose.
std::int32_t DotLockStaleSeconds();

// Each platform's primitives.

namespace native {

/// Now minus the modification time of the regular file `name` (found as record files are),
/// in seconds; negative when it is dated in the future. 5 when the entry is not a regular file.
ErrorNumber FileAgeSeconds(const char* name, std::int32_t* age_seconds);

/// A number that tells this run from any other running at the same moment.
std::uint32_t RunIdentity();

}  // namespace native

}  // namespace dropswap::platform
