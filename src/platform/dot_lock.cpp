// SPDX-License-Identifier: MIT
#include "platform/dot_lock.h"

#include "platform/bounded_wait.h"
#include "platform/clock.h"
#include "platform/fault_points.h"
#include "platform/record_files.h"

namespace dropswap::platform {

namespace {

constexpr std::int32_t kStaleSeconds = 60;

// "IIIIIIII NNNNNNNN" and CR LF: the run's identity and the moment it made the lock.
constexpr std::uint32_t kContentSize = 19;

struct DotLock {
  bool held = false;
  char content[kContentSize] = {};
  std::uint32_t refreshed_at = 0;  // monotonic milliseconds
  // A create that failed while no lock was there, the attempt before.
  bool create_failed_without_lock = false;
};

DotLock dot_lock;

void PutHex(std::uint32_t value, char* at) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int digit = 7; digit >= 0; --digit, value >>= 4) at[digit] = kDigits[value & 0xF];
}

void ComposeContent() {
  PutHex(native::RunIdentity(), dot_lock.content);
  dot_lock.content[8] = ' ';
  PutHex(MonotonicMilliseconds(), dot_lock.content + 9);
  dot_lock.content[17] = '\r';
  dot_lock.content[18] = '\n';
}

// The name this run alone renames a stale lock to: 8.3, as DOS needs.
void ComposeTakeOverName(char (&name)[13]) {
  PutHex(native::RunIdentity(), name);
  constexpr char kExtension[] = ".LCK";
  for (int at = 0; at < 5; ++at) name[8 + at] = kExtension[at];
}

bool SameContent(const char* found) {
  for (std::uint32_t at = 0; at < kContentSize; ++at)
    if (found[at] != dot_lock.content[at]) return false;
  return true;
}

bool IsStale(std::int32_t age_seconds) {
  const std::int32_t limit = DotLockStaleSeconds();
  return age_seconds > limit || age_seconds < -limit;
}

// Whether EXITINFO.LCK holds this run's content; every failure means it does not.
bool LockIsOurs() {
  FileHandle handle;
  if (OpenExistingFile(kDotLockName, &handle).Failed()) return false;
  char found[kContentSize];
  const bool read = !ReadFile(handle, found, kContentSize).Failed();
  // Only what was read decides; a close that fails changes nothing of it.
  static_cast<void>(CloseFile(handle));
  return read && SameContent(found);
}

ErrorNumber WriteContent(FileHandle handle) {
  const ErrorNumber written = WriteFile(handle, dot_lock.content, kContentSize);
  const ErrorNumber closed = CloseFile(handle);
  return written.Failed() ? written : closed;
}

// A lock judged stale: renamed to this run's own name (of several such runs, one rename wins),
// then erased. kBusy to go on with the attempts.
ErrorNumber TakeOverStaleLock() {
  char own[13];
  ComposeTakeOverName(own);
  if (RenameFile(kDotLockName, own).Failed()) return kBusy;
  // A run that won the rename may have made its own lock in between, which this rename took:
  // a lock that is not stale goes back.
  if (std::int32_t age; !native::FileAgeSeconds(own, &age).Failed() && !IsStale(age)) {
    // When a third run made a lock meanwhile, that one holds the folder and this stays aside.
    static_cast<void>(RenameFile(own, kDotLockName));
    return kBusy;
  }
  const ErrorNumber erased = EraseFile(own);
  return erased.Failed() && erased != kFileNotFound ? erased : kBusy;
}

ErrorNumber TryDotLockOnce() {
  FileHandle handle;
  const ErrorNumber created = CreateNewFile(kDotLockName, nullptr, &handle);
  if (!created.Failed()) {
    ComposeContent();
    const ErrorNumber written = WriteContent(handle);
    if (written.Failed()) {
      // A lock without its content would never be erased by its run.
      static_cast<void>(EraseFile(kDotLockName));
      return written;
    }
    dot_lock.held = true;
    dot_lock.refreshed_at = MonotonicMilliseconds();
    return kSuccess;
  }
  std::int32_t age;
  const ErrorNumber aged = native::FileAgeSeconds(kDotLockName, &age);
  if (aged == kFileNotFound) {
    // Its holder may have just erased it; twice in a row, the lock cannot be made here.
    if (dot_lock.create_failed_without_lock) return created;
    dot_lock.create_failed_without_lock = true;
    return kBusy;
  }
  dot_lock.create_failed_without_lock = false;
  if (aged.Failed()) return created;
  return IsStale(age) ? TakeOverStaleLock() : kBusy;
}

}  // namespace

std::int32_t DotLockStaleSeconds() {
  if (std::int32_t shortened; fault::ShortenedStaleAge(&shortened)) return shortened;
  return kStaleSeconds;
}

ErrorNumber TakeDotLock() {
  dot_lock.create_failed_without_lock = false;
  return WaitWithinBound(TryDotLockOnce);
}

void KeepDotLockFresh() {
  if (!dot_lock.held) return;
  // A quarter of the stale age apart: well within it, however long the waits.
  const std::uint32_t interval = static_cast<std::uint32_t>(DotLockStaleSeconds()) * 250;
  if (MonotonicMilliseconds() - dot_lock.refreshed_at < interval) return;
  dot_lock.refreshed_at = MonotonicMilliseconds();
  // A lock another run took over stays that run's.
  if (!LockIsOurs()) return;
  FileHandle handle;
  if (OpenExistingFile(kDotLockName, &handle).Failed()) return;
  // A refresh that fails leaves the lock to age; the next one tries again.
  static_cast<void>(WriteContent(handle));
}

void ReleaseDotLock() {
  if (!dot_lock.held) return;
  dot_lock.held = false;
  // The run's outcome is decided: a lock that cannot be erased goes stale in a minute.
  if (LockIsOurs()) static_cast<void>(EraseFile(kDotLockName));
}

}  // namespace dropswap::platform
