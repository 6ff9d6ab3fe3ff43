// SPDX-License-Identifier: MIT
// The text files of the POSIX layer: the event log, which may be a disk file shared by every
// node, a character device or a FIFO read by a logging process.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/fault_seam_hooks.h"
#include "platform/files.h"
#include "platform/posix/names.h"

namespace dropswap::platform {

namespace {

using posix::Access;
using posix::Descriptor;
using posix::Entry;
using posix::EntryError;
using posix::FindEntry;
using posix::HandleError;
using posix::Kinds;
using posix::Request;

constexpr std::uint8_t kEndOfFileMark = 0x1A;
constexpr off_t kEndOfFileWindow = 128;

// What WriteTextFile must know of the text file opened last; one is open at a time.
struct OpenText {
  int descriptor = -1;
  bool locked = false;  // a disk file under its exclusive lock
  bool fifo = false;
};

OpenText open_text;

// Only a device can block; a regular file keeps the flag, which changes nothing for it. A FIFO
// keeps it too: a full one is waited for in WriteTextFile, bounded.
void ClearNonBlockingOnDevice(int descriptor, const struct stat& status) {
  if (!S_ISCHR(status.st_mode)) return;
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
}

// A FIFO is opened for writing only: opened for reading too it would never lack a reader.
// Without a reader the open fails at once (ENXIO, 5).
int WriteFlags(const Entry& entry, int disk_flags) {
  struct stat status;
  return posix::TargetStatus(entry, &status) == 0 && S_ISFIFO(status.st_mode) ? O_WRONLY
                                                                              : disk_flags;
}

// Takes the lock of a disk file and notes what the writes need; 5 when the wait runs out.
ErrorNumber StartWriting(int descriptor, const struct stat& status) {
  open_text = OpenText{descriptor, false, S_ISFIFO(status.st_mode)};
  ClearNonBlockingOnDevice(descriptor, status);
  if (!S_ISREG(status.st_mode)) return kSuccess;
  switch (posix::LockWithinWaitLimit(descriptor)) {
    case posix::Lock::kHeld:
      open_text.locked = true;
      return kSuccess;
    case posix::Lock::kUnsupported:
      return kSuccess;
    case posix::Lock::kTimedOut:
      break;
  }
  open_text = OpenText{};
  return posix::CloseAndGive(descriptor, kAccessDenied);
}

// The first end-of-file mark among the last 128 bytes of a disk file cuts the file there.
ErrorNumber CutAtEndOfFileMark(int descriptor) {
  struct stat status;
  // The size is read under the lock: a writer we waited for may have made the file longer.
  if (::fstat(descriptor, &status) != 0) return HandleError(errno);
  const off_t window = status.st_size < kEndOfFileWindow ? status.st_size : kEndOfFileWindow;
  const off_t start = status.st_size - window;
  std::uint8_t tail[kEndOfFileWindow];
  ssize_t got;
  do {
    got = ::pread(descriptor, tail, static_cast<std::size_t>(window), start);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return HandleError(errno);
  for (ssize_t at = 0; at < got; ++at) {
    if (tail[at] != kEndOfFileMark) continue;
    if (::ftruncate(descriptor, start + at) != 0) return HandleError(errno);
    break;
  }
  return kSuccess;
}

// A full FIFO is waited for until its reader makes room, bounded; false when the wait ran out.
bool WaitUntilWritable(int descriptor, std::int64_t deadline) {
  for (;;) {
    const std::int64_t left = deadline - posix::MonotonicMilliseconds();
    if (left <= 0) return false;
    pollfd wanted{descriptor, POLLOUT, 0};
    const int ready = ::poll(&wanted, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // Ready, an error or a reader gone: the next write tells which.
    return ready != 0;
  }
}

}  // namespace

ErrorNumber OpenTextFileForReading(const char* name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("OpenTextFileForReading", name);
      injected.Failed())
    return injected;
  int descriptor;
  struct stat status;
  // A FIFO is refused: a probe that opened one would be a reader of the log for a moment.
  const ErrorNumber error =
      posix::OpenAdmissible(FindEntry(name), O_RDONLY, Kinds::kRegularOrCharacterDevice,
                            Access::kRead, &descriptor, &status);
  if (error.Failed()) return error;
  ClearNonBlockingOnDevice(descriptor, status);
  *handle = descriptor;
  return kSuccess;
}

ErrorNumber CreateTextFile(const char* name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("CreateTextFile", name); injected.Failed())
    return injected;
  const Entry entry = FindEntry(name);
  struct stat status;
  if (posix::TargetStatus(entry, &status) == 0 &&
      !posix::Admissible(status, Kinds::kTextTarget, Access::kWrite))
    return kAccessDenied;
  const int descriptor = posix::OpenRetrying(
      entry.path,
      WriteFlags(entry, O_WRONLY) | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor < 0) return EntryError(errno, entry);
  if (!entry.Exists()) posix::RememberEntry(entry.path);
  // Only the kind is checked again: a file just made under a strict umask may lack owner-write.
  if (::fstat(descriptor, &status) != 0 ||
      !posix::Admissible(status, Kinds::kTextTarget, Access::kRead))
    return posix::CloseAndGive(descriptor, kAccessDenied);
  if (const ErrorNumber error = StartWriting(descriptor, status); error.Failed()) return error;
  *handle = descriptor;
  return kSuccess;
}

ErrorNumber AppendTextFile(const char* name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("AppendTextFile", name); injected.Failed())
    return injected;
  const Entry entry = FindEntry(name);
  int descriptor;
  struct stat status;
  const ErrorNumber error =
      posix::OpenAdmissible(entry, WriteFlags(entry, O_RDWR) | O_APPEND, Kinds::kTextTarget,
                            Access::kWrite, &descriptor, &status);
  if (error.Failed()) return error;
  if (const ErrorNumber locked = StartWriting(descriptor, status); locked.Failed()) return locked;
  if (S_ISREG(status.st_mode)) {
    if (const ErrorNumber cut = CutAtEndOfFileMark(descriptor); cut.Failed()) {
      open_text = OpenText{};
      return posix::CloseAndGive(descriptor, cut);
    }
  }
  *handle = descriptor;
  return kSuccess;
}

ErrorNumber WriteTextFile(FileHandle handle, const char* text, std::uint32_t count) {
  if (const ErrorNumber injected = fault::StartOperation("WriteTextFile", nullptr);
      injected.Failed())
    return injected;
  const int descriptor = Descriptor(handle);
  const bool known = descriptor == open_text.descriptor;
  // Under the lock nobody else appends, so this length is where the event starts.
  off_t before = -1;
  if (known && open_text.locked) {
    struct stat status;
    if (::fstat(descriptor, &status) != 0) return HandleError(errno);
    before = status.st_size;
  }
  const std::int64_t deadline = posix::MonotonicMilliseconds() + posix::WaitLimitMilliseconds();
  ssize_t stored;
  for (;;) {
    stored = ::write(descriptor, text, count);
    if (stored >= 0) break;
    if (errno == EINTR) continue;
    // Below PIPE_BUF a FIFO takes the whole event or nothing, never part of it.
    if (errno != EAGAIN || !known || !open_text.fifo) return HandleError(errno, Request::kWrite);
    if (!WaitUntilWritable(descriptor, deadline)) return kAccessDenied;
  }
  if (static_cast<std::size_t>(stored) < count) {
    // An event is in the log whole or not at all: a torn one would glue the next onto it.
    if (before >= 0) static_cast<void>(::ftruncate(descriptor, before));
    return kDiskFull;
  }
  return kSuccess;
}

}  // namespace dropswap::platform
