// SPDX-License-Identifier: MIT
// The folder lock's primitives on DOS: EXITINFO.LCK shared with every run that opens it, made
// only under the directory EXITINFO.LCD, SHARE's lock beyond its content where SHARE is there,
// its content and its time stamp (57h).
#include "platform/folder_lock.h"

#include <cstdint>

#include "platform/clock.h"
#include "platform/dos/dos.h"
#include "platform/dos/entries.h"
#include "platform/primitives.h"

namespace dropswap::platform::native {

namespace {

// Far beyond any content: SHARE's locks are mandatory, and would hide the bytes they cover.
constexpr std::uint32_t kLockOffset = 0x7FFFFFF0;
constexpr std::uint32_t kLockLength = 1;

constexpr std::uint32_t kSecondsPerDay = 86400;

dos::Handle DosHandle(FileHandle handle) { return static_cast<dos::Handle>(handle); }

// Seconds from 1980-01-01 00:00:00, the first moment DOS can date, to a moment of the years DOS
// dates (to 2107), where every fourth year is a leap year but 2100. A month or day of 0 (a
// file DOS never dated) counts as the first.
constexpr std::uint32_t SecondsSince1980(std::uint32_t year, std::uint32_t month, std::uint32_t day,
                                         std::uint32_t hour, std::uint32_t minute,
                                         std::uint32_t second) {
  constexpr std::uint16_t kDaysBeforeMonth[12] = {0,   31,  59,  90,  120, 151,
                                                  181, 212, 243, 273, 304, 334};
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  if (day < 1) day = 1;
  const std::uint32_t years = year - 1980;
  const bool leap = years % 4 == 0 && year != 2100;
  const std::uint32_t days = years * 365 + (years + 3) / 4 - (year > 2100 ? 1 : 0) +
                             kDaysBeforeMonth[month - 1] + (month > 2 && leap ? 1 : 0) + day - 1;
  return days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}
static_assert(SecondsSince1980(1980, 1, 1, 0, 0, 0) == 0);
static_assert(SecondsSince1980(1980, 3, 1, 0, 0, 1) == 60 * kSecondsPerDay + 1);
static_assert(SecondsSince1980(2026, 12, 24, 21, 0, 0) -
                  SecondsSince1980(2026, 12, 24, 20, 59, 0) ==
              60);
static_assert(SecondsSince1980(2027, 1, 1, 0, 0, 0) - SecondsSince1980(2026, 12, 31, 23, 59, 58) ==
              2);
static_assert(SecondsSince1980(2024, 3, 1, 0, 0, 0) - SecondsSince1980(2024, 2, 28, 0, 0, 0) ==
              2 * kSecondsPerDay);
static_assert(SecondsSince1980(2100, 3, 1, 0, 0, 0) - SecondsSince1980(2100, 2, 28, 0, 0, 0) ==
              kSecondsPerDay);
static_assert(SecondsSince1980(2101, 1, 1, 0, 0, 0) - SecondsSince1980(2100, 1, 1, 0, 0, 0) ==
              365 * kSecondsPerDay);

// The packed date (year - 1980, month, day) and time (hours, minutes, seconds / 2) of 57h; a
// file dated 0 (as on DOSBox's FAT images) dates nothing.
std::uint32_t StampSeconds(dos::FileTime stamp) {
  if (stamp.date == 0) return 0;
  return SecondsSince1980(1980u + (stamp.date >> 9), (stamp.date >> 5) & 0x0Fu, stamp.date & 0x1Fu,
                          stamp.time >> 11, (stamp.time >> 5) & 0x3Fu, (stamp.time & 0x1Fu) * 2u);
}

ErrorNumber SeekToStart(FileHandle handle) {
  std::uint32_t position = 0;
  return dos::Seek(DosHandle(handle), dos::SeekFrom::kStart, 0, &position);
}

// DOSBox's 5Bh looks for the file and then creates it, and another DOSBox session on the same
// host folder may do both in between; its 39h is the host's mkdir, which only one can win. So a
// lock file is made only by the run that made this directory, which it removes at once after.
constexpr char kCreationGuard[] = "EXITINFO.LCD";
// Its maker holds it for a few calls. One that has stood in this run's way this long, in
// sightings less than kSightingGap apart, is a killed run's: then it is removed, and the next
// attempt, a pause later, makes its own (a maker judged killed by mistake has finished by then).
// Judged by this run's clock: DOSBox may not list another session's new entries (4Eh), so their
// times cannot be read.
constexpr std::uint32_t kGuardStaleMilliseconds = 2000;
constexpr std::uint32_t kSightingGapMilliseconds = 1000;
std::uint32_t guard_seen_since = 0;
std::uint32_t guard_seen_last = 0;
bool guard_seen = false;

// Success with the guard made; kLockViolation (busy) while another run's stands. Where the
// folder takes no directory there (a full disk, a full root, a file of that name), the error:
// then 5Bh's own check stands alone, as it did without the guard. A refusal with nothing there
// may be a maker's removal just after: the make is tried again once.
ErrorNumber MakeCreationGuard() {
  for (bool again = false;; again = true) {
    const ErrorNumber made = dos::MakeDirectory(kCreationGuard);
    if (!made.Failed()) return made;
    dos::Entry entry;
    if (dos::FindEntry(kCreationGuard, &entry).Failed()) return made;
    if (!entry.exists && !again) continue;
    if ((entry.attributes & dos::kDirectory) == 0) return made;
    const std::uint32_t now = MonotonicMilliseconds();
    if (!guard_seen || now - guard_seen_last > kSightingGapMilliseconds) guard_seen_since = now;
    guard_seen = true;
    guard_seen_last = now;
    if (now - guard_seen_since >= kGuardStaleMilliseconds) {
      static_cast<void>(dos::RemoveDirectory(kCreationGuard));
      guard_seen = false;
    }
    return kLockViolation;
  }
}

// The entry of a lock file, which a directory or a volume label is not. A lock made read-only
// (ATTRIB +R, a restore) is a lock all the same: the attribute goes, so that its holder or the
// run taking it over can write and erase it.
ErrorNumber FindLockEntry(const char* name, dos::Entry* entry) {
  if (const ErrorNumber error = dos::FindEntry(name, entry); error.Failed()) return error;
  if ((entry->attributes & (dos::kDirectory | dos::kVolumeLabel)) != 0) return kAccessDenied;
  if (entry->exists && (entry->attributes & dos::kReadOnly) != 0)
    static_cast<void>(dos::SetAttributes(name, entry->attributes & ~dos::kReadOnly));
  return kSuccess;
}

}  // namespace

ErrorNumber OpenLockFile(const char* name, bool may_create, FileHandle* handle, bool* created) {
  *created = false;
  dos::Entry entry;
  if (const ErrorNumber error = FindLockEntry(name, &entry); error.Failed()) return error;
  if (!entry.exists && !may_create) return kFileNotFound;
  dos::Handle opened = 0;
  if (!entry.exists) {
    const ErrorNumber guard = MakeCreationGuard();
    if (guard == kLockViolation) return guard;
    // A create refused with 5 (80 here) may be another run's made just now; any other error is
    // the folder's own.
    const ErrorNumber error = dos::CreateNew(name, &opened);
    if (!error.Failed()) {
      // 5Bh's handle is in compatibility mode, which SHARE refuses beside a shared one: the
      // file made is opened afresh.
      static_cast<void>(dos::Close(opened));
      *created = true;
    }
    if (!guard.Failed()) static_cast<void>(dos::RemoveDirectory(kCreationGuard));
    if (error.Failed() && error != kAccessDenied) return error;
  }
  if (const ErrorNumber error = dos::Open(name, dos::Access::kReadWriteDenyNone, &opened);
      error.Failed()) {
    // A file this run made and cannot hold would be judged by its age by every other run.
    if (*created) static_cast<void>(dos::Delete(name));
    *created = false;
    // Gone since it was found: its holder erased it, and the next attempt makes it.
    return error == kFileNotFound && may_create ? kLockViolation : error;
  }
  bool device = false;
  if (dos::IsDevice(opened, &device).Failed() || device) {
    static_cast<void>(dos::Close(opened));
    return kAccessDenied;
  }
  *handle = opened;
  return kSuccess;
}

KernelLock TryKernelLock(FileHandle handle) {
  // A 5Ch granted without SHARE (as an emulator may grant it) is seen by no other process.
  if (!dos::ShareInstalled()) return KernelLock::kNone;
  const ErrorNumber error = dos::Lock(DosHandle(handle), kLockOffset, kLockLength);
  if (!error.Failed()) return KernelLock::kHeld;
  return error == kLockViolation || error == kSharingViolation ? KernelLock::kBusy
                                                               : KernelLock::kNone;
}

ErrorNumber ReadLockFile(FileHandle handle, char* content, std::uint32_t capacity,
                         std::uint32_t* got, std::int64_t* modified) {
  *got = 0;
  if (const ErrorNumber error = SeekToStart(handle); error.Failed()) return error;
  std::uint16_t done = 0;
  if (const ErrorNumber error =
          dos::Read(DosHandle(handle), content, static_cast<std::uint16_t>(capacity), &done);
      error.Failed())
    return error;
  *got = done;
  dos::FileTime stamp{};
  if (const ErrorNumber error = dos::GetFileTime(DosHandle(handle), &stamp); error.Failed())
    return error;
  *modified = StampSeconds(stamp);
  return kSuccess;
}

ErrorNumber WriteLockFile(FileHandle handle, const char* content, std::uint32_t count) {
  if (const ErrorNumber error = SeekToStart(handle); error.Failed()) return error;
  std::uint16_t done = 0;
  if (const ErrorNumber error =
          dos::Write(DosHandle(handle), content, static_cast<std::uint16_t>(count), &done);
      error.Failed())
    return error;
  if (done < count) return kDiskFull;
  // DOSBox keeps what was written in its host file's buffer until a seek: the cut would keep
  // none of it.
  std::uint32_t position = 0;
  if (const ErrorNumber error = dos::Seek(DosHandle(handle), dos::SeekFrom::kStart,
                                          static_cast<std::int32_t>(count), &position);
      error.Failed())
    return error;
  // A write of 0 bytes cuts the file at the position.
  if (const ErrorNumber error = dos::Write(DosHandle(handle), content, 0, &done); error.Failed())
    return error;
  // Until then DOS keeps the size and the time in this handle alone: a run that opens the lock
  // would find it empty.
  return dos::Commit(DosHandle(handle));
}

// DOS has no links: an open file keeps its one name until this run erases it.
bool LockFileErased(FileHandle /*handle*/) { return false; }

// Read-only or not, a lock is no record.
ErrorNumber EraseLockFile(const char* name) {
  dos::Entry entry;
  if (const ErrorNumber error = FindLockEntry(name, &entry); error.Failed()) return error;
  if (!entry.exists) return kFileNotFound;
  return dos::Delete(name);
}

// A close with the lock held leaves the region locked on some versions of SHARE; without SHARE
// the unlock answers 1.
void CloseLockFile(FileHandle handle) {
  static_cast<void>(dos::Unlock(DosHandle(handle), kLockOffset, kLockLength));
  static_cast<void>(dos::Close(DosHandle(handle)));
}

// Erasing a file still open corrupts the FAT without SHARE: closed first.
void CloseAndEraseLockFile(FileHandle handle, const char* name) {
  CloseLockFile(handle);
  static_cast<void>(EraseLockFile(name));
}

// Two runs at one moment on one machine have different program segments; on machines sharing
// a network drive, the ticks tell them apart as well.
std::uint32_t RunIdentity() {
  return (std::uint32_t{dos::ProgramSegment()} << 16) ^ dos::ReadTicks();
}

}  // namespace dropswap::platform::native
