// SPDX-License-Identifier: MIT
#include "platform/folder_lock.h"

#include "platform/bounded_wait.h"
#include "platform/clock.h"
#include "platform/failure_notes.h"
#include "platform/fault_points.h"
#include "platform/primitives.h"
#include "platform/record_files.h"

namespace dropswap::platform {

namespace {

constexpr std::int32_t kStaleSeconds = 60;

// "IIIIIIII NNNNNNNN K" and CR LF: the run's identity, the moment it took the lock, and how it
// holds it: K with the kernel's lock, F with the file alone.
constexpr std::uint32_t kContentSize = 21;
constexpr std::uint32_t kKindAt = 18;
constexpr char kKernelHeld = 'K';
constexpr char kFileOnly = 'F';

struct FolderLock {
  bool open = false;  // the lock file, while the attempts go on and once held
  FileHandle handle = 0;
  bool created = false;  // by this run's attempt
  bool held = false;
  bool kernel = false;
  char content[kContentSize] = {};
  std::uint32_t refreshed_at = 0;  // monotonic milliseconds
  // The last lock judged by its age: what it held and its time, and how old it was when.
  bool judged = false;
  char judged_content[kContentSize] = {};
  std::uint32_t judged_size = 0;
  std::int64_t judged_modified = 0;
  std::int32_t judged_age = 0;
  std::uint32_t judged_at = 0;
  // When this run first found, under the kernel's lock, a lock file its maker never wrote.
  bool unwritten_seen = false;
  std::uint32_t unwritten_since = 0;
};

// A maker writes its lock at once: one whose file stays empty this long under the kernel's lock
// was killed between the create and the write.
constexpr std::uint32_t kUnwrittenGraceMilliseconds = 1000;

FolderLock lock;

template <typename Operation>
ErrorNumber Counted(const char* operation, const char* name, Operation run) {
  return CountedAndNoted(operation, FileRole::kLock, name, run);
}

ErrorNumber OpenLock(const char* name, bool may_create, FileHandle* handle, bool* created) {
  return Counted("OpenLockFile", name,
                 [&] { return native::OpenLockFile(name, may_create, handle, created); });
}

// OpenLockFile answers a lock violation while another run makes or erases a lock file: the
// attempt, or the look at the file system's time that opens a file of this run's, is busy.
TryAnswer AfterOpens(ErrorNumber error) {
  return error == kLockViolation ? TryAnswer::Busy() : TryAnswer::Gave(error);
}

ErrorNumber EraseLock(const char* name) {
  return Counted("EraseLockFile", name, [&] { return native::EraseLockFile(name); });
}

native::KernelLock TryKernelLockCounted(FileHandle handle) {
  // A failure the seam chose stands for a system without the kernel's lock.
  if (fault::StartOperation("LockFile", kLockFileName).Failed() || fault::FolderLockRefused())
    return native::KernelLock::kNone;
  return native::TryKernelLock(handle);
}

struct Found {
  char content[kContentSize];
  std::uint32_t size = 0;
  std::int64_t modified = 0;
};

ErrorNumber ReadFound(FileHandle handle, const char* name, Found* found) {
  return Counted("ReadLockFile", name, [&] {
    return native::ReadLockFile(handle, found->content, kContentSize, &found->size,
                                &found->modified);
  });
}

// The lock file `name` as it stands: opened, read and closed again.
ErrorNumber ReadLockFileNamed(const char* name, Found* found) {
  FileHandle handle;
  bool created = false;
  if (const ErrorNumber opened = OpenLock(name, false, &handle, &created); opened.Failed())
    return opened;
  const ErrorNumber read = ReadFound(handle, name, found);
  native::CloseLockFile(handle);
  return read;
}

void PutHex(std::uint32_t value, char* at) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int digit = 7; digit >= 0; --digit, value >>= 4) at[digit] = kDigits[value & 0xF];
}

void ComposeContent(char kind) {
  PutHex(native::RunIdentity(), lock.content);
  lock.content[8] = ' ';
  PutHex(MonotonicMilliseconds(), lock.content + 9);
  lock.content[17] = ' ';
  lock.content[kKindAt] = kind;
  lock.content[19] = '\r';
  lock.content[20] = '\n';
}

// The name this run alone uses beside the lock: 8.3, as DOS needs.
void ComposeOwnName(char (&name)[13]) {
  PutHex(native::RunIdentity(), name);
  constexpr char kExtension[] = ".LCK";
  for (int at = 0; at < 5; ++at) name[8 + at] = kExtension[at];
}

bool Same(const char* a, std::uint32_t a_size, const char* b, std::uint32_t b_size) {
  if (a_size != b_size) return false;
  for (std::uint32_t at = 0; at < a_size; ++at)
    if (a[at] != b[at]) return false;
  return true;
}

// Only a holder that wrote K had the kernel's lock, which dies with it; anything else (a lock
// not yet written, one of a holder with the file alone) must be judged by its age.
bool HolderHadKernelLock(const Found& found) {
  return found.size == kContentSize && found.content[kKindAt] == kKernelHeld;
}

void CloseLock() {
  if (lock.open) native::CloseLockFile(lock.handle);
  lock.open = false;
  lock.created = false;
}

// The file system's now: the time it gives a file this run has just written. A run's own
// clock may be minutes off the file server's.
ErrorNumber FileSystemNow(std::int64_t* now) {
  char own[13];
  ComposeOwnName(own);
  FileHandle probe;
  bool created = false;
  if (const ErrorNumber opened = OpenLock(own, true, &probe, &created); opened.Failed())
    return opened;
  ErrorNumber error = Counted("WriteLockFile", own, [&] {
    return native::WriteLockFile(probe, lock.content, kContentSize);
  });
  Found found;
  if (!error.Failed()) error = ReadFound(probe, own, &found);
  native::CloseLockFile(probe);
  // A probe that stays would be erased by the next run of this identity; the age stands.
  static_cast<void>(EraseLock(own));
  *now = found.modified;
  return error;
}

ErrorNumber AgeOf(const Found& found, std::int32_t* age) {
  if (lock.judged && found.modified == lock.judged_modified &&
      Same(found.content, found.size, lock.judged_content, lock.judged_size)) {
    // The same lock as before: older by the time this run has waited since.
    *age = lock.judged_age +
           static_cast<std::int32_t>((MonotonicMilliseconds() - lock.judged_at) / 1000);
    return kSuccess;
  }
  std::int64_t now = 0;
  if (const ErrorNumber error = FileSystemNow(&now); error.Failed()) return error;
  std::int64_t seconds = now - found.modified;
  // A file system that dates no file cannot tell an age: such a lock counts as stale.
  if (now == 0 || found.modified == 0) seconds = std::int64_t{kStaleSeconds} * 1000;
  constexpr std::int64_t kLargest = 2147483647;
  *age = static_cast<std::int32_t>(seconds > kLargest    ? kLargest
                                   : seconds < -kLargest ? -kLargest
                                                         : seconds);
  lock.judged = true;
  for (std::uint32_t at = 0; at < kContentSize; ++at) lock.judged_content[at] = found.content[at];
  lock.judged_size = found.size;
  lock.judged_modified = found.modified;
  lock.judged_age = *age;
  lock.judged_at = MonotonicMilliseconds();
  return kSuccess;
}

bool IsStale(std::int32_t age_seconds) {
  const std::int32_t limit = LockStaleSeconds();
  return age_seconds > limit || age_seconds < -limit;
}

ErrorNumber Own(bool kernel) {
  ComposeContent(kernel ? kKernelHeld : kFileOnly);
  const ErrorNumber written = Counted("WriteLockFile", kLockFileName, [] {
    return native::WriteLockFile(lock.handle, lock.content, kContentSize);
  });
  if (written.Failed()) {
    // A lock without its content would be judged by its age by every other run.
    const bool made_here = lock.created;
    CloseLock();
    if (made_here) static_cast<void>(native::EraseLockFile(kLockFileName));
    return written;
  }
  lock.held = true;
  lock.kernel = kernel;
  lock.refreshed_at = MonotonicMilliseconds();
  return kSuccess;
}

// Whether EXITINFO.LCK holds this run's content; every failure means it does not.
bool LockIsOurs() {
  Found found;
  return !ReadLockFileNamed(kLockFileName, &found).Failed() &&
         Same(found.content, found.size, lock.content, kContentSize);
}

// A stale lock held by the file alone: renamed to this run's own name, of which only one rename
// can win, and erased only when it is still the lock judged stale. A live lock that another run
// made meanwhile, which the rename took instead, goes back. Busy to go on with the attempts.
TryAnswer TakeOverStaleLock() {
  char own[13];
  ComposeOwnName(own);
  if (RenameFile(kLockFileName, own).Failed()) return TryAnswer::Busy();
  Found found;
  const bool same = !ReadLockFileNamed(own, &found).Failed() &&
                    found.modified == lock.judged_modified &&
                    Same(found.content, found.size, lock.judged_content, lock.judged_size);
  lock.judged = false;
  if (same) {
    const ErrorNumber erased = EraseLock(own);
    if (!erased.Failed()) return TryAnswer::Busy();
    // Nothing is left under this run's name: the lock goes back, and the run stops.
    static_cast<void>(RenameFile(own, kLockFileName));
    return TryAnswer::Gave(erased);
  }
  // When a run made a new lock meanwhile, that one holds the folder; the live lock moved aside
  // goes, and its holder finds it lost before its next change.
  if (RenameFile(own, kLockFileName).Failed()) static_cast<void>(EraseLock(own));
  return TryAnswer::Busy();
}

TryAnswer TryLockOnce() {
  if (!lock.open) {
    bool created = false;
    const ErrorNumber opened = OpenLock(kLockFileName, true, &lock.handle, &created);
    if (opened.Failed()) return AfterOpens(opened);
    lock.open = true;
    lock.created = created;
  }
  const native::KernelLock kernel = TryKernelLockCounted(lock.handle);
  if (kernel == native::KernelLock::kBusy) return TryAnswer::Busy();
  const bool held_by_kernel = kernel == native::KernelLock::kHeld;
  // Its holder erased it at its end after this run had opened it: the next attempt makes a new
  // one.
  if (held_by_kernel && native::LockFileErased(lock.handle)) {
    CloseLock();
    return TryAnswer::Busy();
  }
  if (lock.created) return TryAnswer::Gave(Own(held_by_kernel));
  Found found;
  if (const ErrorNumber read = ReadFound(lock.handle, kLockFileName, &found); read.Failed()) {
    CloseLock();
    return TryAnswer::Gave(read);
  }
  if (held_by_kernel && HolderHadKernelLock(found)) return TryAnswer::Gave(Own(true));
  if (held_by_kernel && found.size == 0) {
    if (!lock.unwritten_seen) {
      lock.unwritten_seen = true;
      lock.unwritten_since = MonotonicMilliseconds();
    }
    if (MonotonicMilliseconds() - lock.unwritten_since >= kUnwrittenGraceMilliseconds)
      return TryAnswer::Gave(Own(true));
    CloseLock();
    return TryAnswer::Busy();
  }
  lock.unwritten_seen = false;
  std::int32_t age = 0;
  if (const ErrorNumber aged = AgeOf(found, &age); aged.Failed()) {
    CloseLock();
    return AfterOpens(aged);
  }
  if (!IsStale(age)) {
    CloseLock();
    return TryAnswer::Busy();
  }
  // Under the kernel's lock the file is this run's to rewrite; without it, it must be taken
  // from every other run that judged it stale too.
  if (held_by_kernel) return TryAnswer::Gave(Own(true));
  CloseLock();
  return TakeOverStaleLock();
}

}  // namespace

std::int32_t LockStaleSeconds() {
  if (std::int32_t shortened; fault::ShortenedStaleAge(&shortened)) return shortened;
  return kStaleSeconds;
}

ErrorNumber TakeFolderLock() {
  const ErrorNumber taken =
      WaitWithinBound(WaitFor{WaitSubject::kFolder, kLockFileName}, TryLockOnce);
  if (taken.Failed()) CloseLock();
  return taken;
}

ErrorNumber CheckFolderLockKept() {
  static constexpr char kOperation[] = "CheckFolderLockKept";
  if (const ErrorNumber injected = fault::StartOperation(kOperation, kLockFileName);
      injected.Failed()) {
    NoteFailure(kOperation, FileRole::kLock, kLockFileName, injected);
    return injected;
  }
  if (!lock.held) return kSuccess;
  const bool kept = !native::LockFileErased(lock.handle) && (lock.kernel || LockIsOurs());
  if (kept) return kSuccess;
  NoteFailure(kOperation, FileRole::kLock, kLockFileName, kAccessDenied);
  return kAccessDenied;
}

void KeepFolderLockFresh() {
  if (!lock.held) return;
  // A quarter of the stale age apart: well within it, however long the waits.
  const std::uint32_t interval = static_cast<std::uint32_t>(LockStaleSeconds()) * 250;
  if (MonotonicMilliseconds() - lock.refreshed_at < interval) return;
  lock.refreshed_at = MonotonicMilliseconds();
  // A lock another run took over stays that run's.
  if (native::LockFileErased(lock.handle) || (!lock.kernel && !LockIsOurs())) return;
  // A refresh that fails leaves the lock to age; the next one tries again.
  static_cast<void>(native::WriteLockFile(lock.handle, lock.content, kContentSize));
}

void ReleaseFolderLock() {
  if (!lock.open) return;
  const bool ours = lock.held && !native::LockFileErased(lock.handle) && LockIsOurs();
  lock.held = false;
  const FileHandle handle = lock.handle;
  lock.open = false;
  // The run's outcome is decided: a lock that cannot be erased is taken over by the next run.
  if (ours) {
    native::CloseAndEraseLockFile(handle, kLockFileName);
  } else {
    native::CloseLockFile(handle);
  }
}

}  // namespace dropswap::platform
