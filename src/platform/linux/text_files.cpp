// SPDX-License-Identifier: MIT
// The text files of the POSIX layer: the event log, which may be a disk file shared by every
// node, a character device or a FIFO read by a logging process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/bounded_wait.h"
#include "platform/linux/bounded_write.h"
#include "platform/linux/names.h"
#include "platform/primitives.h"
#include "platform/text_files.h"

namespace dropswap::platform::native {

namespace {

using posix::Access;
using posix::Descriptor;
using posix::Entry;
using posix::EntryError;
using posix::FindEntry;
using posix::HandleError;
using posix::Kinds;
using posix::Request;

// Only a device can block; a regular file keeps the flag, which changes nothing for it. A FIFO
// keeps it too: a full one is waited for by the shared write, bounded.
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

TextKind KindOf(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return TextKind::kDiskFile;
  return S_ISFIFO(status.st_mode) ? TextKind::kFifo : TextKind::kDevice;
}

void Opened(int descriptor, const struct stat& status, FileHandle* handle, TextKind* kind) {
  ClearNonBlockingOnDevice(descriptor, status);
  *handle = descriptor;
  *kind = KindOf(status);
  if (*kind == TextKind::kFifo) posix::IgnoreBrokenPipes();
}

}  // namespace

ErrorNumber OpenTextFileForReading(const char* name, FileHandle* handle) {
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

ErrorNumber CreateTextFile(const char* name, FileHandle* handle, TextKind* kind, bool* created) {
  const Entry entry = FindEntry(name);
  struct stat status;
  if (posix::TargetStatus(entry, &status) == 0 &&
      !posix::Admissible(status, Kinds::kTextTarget, Access::kWrite))
    return kAccessDenied;
  constexpr int kCommonFlags = O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const int flags = WriteFlags(entry, O_WRONLY) | kCommonFlags;
  // Made exclusively when missing, so that only a file this run made is ever erased again; for
  // reading too, since a run that waited for its lock may find another run's lines in it.
  int descriptor =
      entry.Exists() ? -1 : posix::OpenRetrying(entry.path, O_RDWR | O_EXCL | kCommonFlags, 0666);
  *created = descriptor >= 0;
  if (descriptor < 0 && (entry.Exists() || errno == EEXIST))
    descriptor = posix::OpenRetrying(entry.path, flags, 0666);
  if (descriptor < 0) return EntryError(errno, entry);
  if (!entry.Exists()) posix::RememberEntry(entry.path);
  // Only the kind is checked again: a file just made under a strict umask may lack owner-write.
  if (::fstat(descriptor, &status) != 0 ||
      !posix::Admissible(status, Kinds::kTextTarget, Access::kRead))
    return posix::CloseAndGive(descriptor, kAccessDenied);
  Opened(descriptor, status, handle, kind);
  return kSuccess;
}

ErrorNumber OpenTextFile(const char* name, FileHandle* handle, TextKind* kind) {
  const Entry entry = FindEntry(name);
  int descriptor;
  struct stat status;
  const ErrorNumber error =
      posix::OpenAdmissible(entry, WriteFlags(entry, O_RDWR) | O_APPEND, Kinds::kTextTarget,
                            Access::kWrite, &descriptor, &status);
  if (error.Failed()) return error;
  Opened(descriptor, status, handle, kind);
  return kSuccess;
}

TryAnswer TryLockTextFile(FileHandle handle, bool* locked) {
  const posix::Lock lock = posix::TryLock(Descriptor(handle));
  *locked = lock == posix::Lock::kHeld;
  return lock == posix::Lock::kBusy ? TryAnswer::Busy() : TryAnswer::Done();
}

ErrorNumber TextFileSize(FileHandle handle, TextOffset* size) {
  struct stat status;
  if (::fstat(Descriptor(handle), &status) != 0) return HandleError(errno);
  *size = status.st_size;
  return kSuccess;
}

ErrorNumber ReadTextAt(FileHandle handle, TextOffset offset, void* buffer, std::uint32_t count,
                       std::uint32_t* got) {
  ssize_t read;
  do {
    read = ::pread(Descriptor(handle), buffer, count, offset);
  } while (read < 0 && errno == EINTR);
  if (read < 0) return HandleError(errno);
  *got = static_cast<std::uint32_t>(read);
  return kSuccess;
}

ErrorNumber CutTextFile(FileHandle handle, TextOffset length) {
  return ::ftruncate(Descriptor(handle), length) == 0 ? kSuccess : HandleError(errno);
}

ErrorNumber TextFilePosition(FileHandle handle, TextOffset* position) {
  const off_t at = ::lseek(Descriptor(handle), 0, SEEK_CUR);
  if (at < 0) return HandleError(errno);
  *position = at;
  return kSuccess;
}

ErrorNumber TextFileErased(FileHandle handle, bool* erased) {
  struct stat status;
  if (::fstat(Descriptor(handle), &status) != 0) return HandleError(errno);
  *erased = status.st_nlink == 0;
  return kSuccess;
}

ErrorNumber EraseTextFile(FileHandle handle, const char* name) {
  const Entry entry = FindEntry(name);
  struct stat open;
  if (!entry.Exists()) return EntryError(entry.error, entry);
  if (::fstat(Descriptor(handle), &open) != 0) return HandleError(errno);
  // A link to the file, or another file under the name by now, stays.
  if (!S_ISREG(entry.status.st_mode) || entry.status.st_dev != open.st_dev ||
      entry.status.st_ino != open.st_ino)
    return kAccessDenied;
  if (::unlink(entry.path.c_str()) != 0) return EntryError(errno, entry);
  posix::ForgetEntry(entry.path);
  return kSuccess;
}

TryAnswer AppendText(FileHandle handle, const char* text, std::uint32_t count,
                     std::uint32_t* stored) {
  for (;;) {
    const ssize_t written = ::write(Descriptor(handle), text, count);
    if (written >= 0) {
      *stored = static_cast<std::uint32_t>(written);
      return TryAnswer::Done();
    }
    if (errno == EINTR) continue;
    // Only a FIFO without room answers so: O_NONBLOCK stays on it alone.
    return errno == EAGAIN ? TryAnswer::Busy()
                           : TryAnswer::Gave(HandleError(errno, Request::kWrite));
  }
}

// NFS sends what it kept back and reports a full disk or quota at a close; the duplicate's close
// keeps the flock, which goes with the last descriptor only.
ErrorNumber CommitTextFile(FileHandle handle) {
  const int duplicate = ::fcntl(Descriptor(handle), F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return HandleError(errno);
  if (::close(duplicate) != 0 && errno != EINTR) return HandleError(errno, Request::kWrite);
  return kSuccess;
}

}  // namespace dropswap::platform::native
