// SPDX-License-Identifier: MIT
// One run at a time in a node folder: every run, on every platform, takes the same lock, the
// file EXITINFO.LCK. Where the kernel grants a lock on that file (flock, LockFileEx, DOS 5Ch
// under SHARE), that lock keeps runs apart and dies with its holder. Where none is granted,
// the file's exclusive creation stands alone, as mail spools do: a lock whose holder had only
// the file is judged by its age on the file system's own clock, and one older than a minute is
// a killed run's and is taken over. Shared code over the primitives (platform/primitives.h).
#pragma once

#include <cstdint>

#include "platform/errors.h"
#include "platform/record_files.h"

namespace dropswap::platform {

/// The lock file, one of the program's names.
inline constexpr char kLockFileName[] = "EXITINFO.LCK";

/// Takes the folder's lock, waiting within the bound while another run holds it: 5 when the
/// wait runs out; where the lock file cannot be made or opened, the system's error.
ErrorNumber TakeFolderLock();

/// 5 when the lock this run took is no longer its own (a run that judged it stale took it
/// over): the caller then changes nothing more. Success when no lock was taken.
ErrorNumber CheckFolderLockKept();

/// Rewrites this run's lock when it has not for a while, so that no run that judges it by its
/// age takes it for a killed run's; the bounded wait calls it between its attempts.
void KeepFolderLockFresh();

/// Erases EXITINFO.LCK while it is still this run's and lets go of the kernel's lock; failures
/// are ignored (a lock left behind is taken over). Called before the success line and at the end.
void ReleaseFolderLock();

/// Seconds by which a lock judged by its age may be older than the file system's now before it
/// is stale: 60, or what the test seam chose.
std::int32_t LockStaleSeconds();

}  // namespace dropswap::platform
