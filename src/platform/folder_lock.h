// SPDX-License-Identifier: MIT
// One run at a time in a node folder: every run, on every platform, takes the same lock, the
// file EXITINFO.LCK. Where the kernel grants a lock on that file (flock, LockFileEx, DOS 5Ch
// under SHARE), that lock keeps runs apart and dies with its holder. Where none is granted,
// the file's exclusive creation stands alone, as mail spools do: a lock whose holder had only
// the file is judged by its age on the file system's own clock, and one older than a minute is
// a killed run's and is taken over. Shared code over the primitives below.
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

// Each platform's primitives.

namespace native {

/// What the kernel answers to one attempt at its exclusive lock on the open lock file.
enum class KernelLock : std::uint8_t {
  kHeld,  // granted, and kept by every process that asks for it
  kBusy,  // another process holds it
  kNone,  // no lock that others would see here (no lock manager, locks local to one client)
};

/// Opens the lock file `name` for reading and writing without following a link or blocking on
/// a FIFO; where `may_create` and it is missing, creates it exclusively (`*created` then true)
/// with the folder's own read and write classes, whatever the umask. An entry that is not a
/// regular file gives 5; a lock file being erased by another process answers 33, as busy.
ErrorNumber OpenLockFile(const char* name, bool may_create, FileHandle* handle, bool* created);

/// One attempt at the kernel's exclusive lock on the open lock file, on a byte range beyond its
/// content where such locks are mandatory. The lock goes with the file's close.
KernelLock TryKernelLock(FileHandle handle);

/// Reads up to `capacity` bytes from the start of the open lock file into `content`; `*got`
/// says how many. `*modified` is its modification time in seconds on the file system's own
/// clock (any epoch, the same for every file of the folder; 0 where it dates no file).
ErrorNumber ReadLockFile(FileHandle handle, char* content, std::uint32_t capacity,
                         std::uint32_t* got, std::int64_t* modified);

/// Writes `content` at the start of the open lock file and cuts it there.
ErrorNumber WriteLockFile(FileHandle handle, const char* content, std::uint32_t count);

/// Whether the open lock file has lost its last name: its holder erased it at its end.
bool LockFileErased(FileHandle handle);

/// Erases the lock file `name`, read-only or not; never what a link reaches.
ErrorNumber EraseLockFile(const char* name);

/// Closes the lock file, and with it the kernel's lock.
void CloseLockFile(FileHandle handle);

/// Erases the lock file `name` that `handle` holds open and closes it, in the order the system
/// makes safe: where the kernel's lock lasts until the close, the erase comes first, so that no
/// run takes the lock between the two; where an open file must not be erased (DOS), the close.
/// Failures are ignored.
void CloseAndEraseLockFile(FileHandle handle, const char* name);

/// A number that tells this run from any other running at the same moment.
std::uint32_t RunIdentity();

}  // namespace native

}  // namespace dropswap::platform
