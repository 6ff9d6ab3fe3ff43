/*
 * Carries out DOS-style file operations with POSIX calls and answers in DOS error numbers. An
 * operation first asks the fault seam, whose error ends it before anything is touched; one that
 * takes a name then resolves it with FindEntry and works on the path found. After a name is made
 * or removed, RememberEntry or ForgetEntry is told, so that later lookups agree with the folder.
 * The clock, the standard streams and the process calls are not counted as operations.
 */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/fault_seam_hooks.h"
#include "platform/files.h"
#include "platform/posix_names.h"

namespace dropswap::platform {

namespace {

using posix::Access;
using posix::CloseAndGive;
using posix::Descriptor;
using posix::Directory;
using posix::Entry;
using posix::EntryError;
using posix::ErrorFromErrno;
using posix::FindEntry;
using posix::ForgetEntry;
using posix::HandleError;
using posix::Kinds;
using posix::OpenAdmissible;
using posix::OpenRetrying;
using posix::RememberEntry;
using posix::Request;
using posix::TargetStatus;

// MeasureFile's ceiling: without it a file of 3221225472 bytes would be narrowed to -1073741824.
constexpr std::int32_t kLargestSize = 2147483647;

// One errno covers both names, so a missing directory on either side makes the whole rename count
// as one in a missing directory.
ErrorNumber RenameError(int code, const Entry& from, const Entry& to) {
  const bool missing = from.directory == Directory::kMissing || to.directory == Directory::kMissing;
  return ErrorFromErrno(code, missing ? Directory::kMissing : Directory::kExists, Request::kOther);
}

// Unlike rename(), a hard link never replaces an existing name.
ErrorNumber RenameByLink(const Entry& from, const Entry& to) {
  // For a moment the file has both names; the old one goes only once the new one exists, so the
  // file is never without a name.
  if (::link(from.path.c_str(), to.path.c_str()) != 0) return RenameError(errno, from, to);
  RememberEntry(to.path);
  if (::unlink(from.path.c_str()) != 0) {
    // Saved first, because the unlink that takes the new name back may overwrite errno. If that
    // unlink fails too, the new name stays remembered, since it is still there.
    const int code = errno;
    if (::unlink(to.path.c_str()) == 0) ForgetEntry(to.path);
    return RenameError(code, from, to);
  }
  ForgetEntry(from.path);
  return kSuccess;
}

// Owner and group go first: a chown clears the set-id bits, so the model's bits come last.
int TakeOverModel(int descriptor, const struct stat& model) {
  // The result is 0 or an errno value, not a DOS number. A process without privilege may not give
  // a file away but may still set a group it belongs to, so EPERM leads to a second try with the
  // owner left alone (-1). EPERM there as well is accepted, and the file keeps its creator's owner
  // and group.
  if (::fchown(descriptor, model.st_uid, model.st_gid) != 0) {
    if (errno != EPERM) return errno;
    if (::fchown(descriptor, static_cast<uid_t>(-1), model.st_gid) != 0 && errno != EPERM)
      return errno;
  }
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
  // 0644.
  return ::fchmod(descriptor, model.st_mode & 07777) == 0 ? 0 : errno;
}

// Gives up silently on an error, as console output must not change how the run ends.
void WriteEverything(int descriptor, const char* bytes, std::uint32_t count) {
  while (count > 0) {
    const ssize_t written = ::write(descriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<std::uint32_t>(written);
  }
}

struct LocalTime {
  struct tm fields;
  long nanoseconds;
};

// A failed reading gives all zeros, which ReadClock turns into year 1900, month 1, day 0.
LocalTime ReadLocalTime() {
  LocalTime now{};
  struct timespec clock;
  if (::clock_gettime(CLOCK_REALTIME, &clock) != 0) return now;
  if (::localtime_r(&clock.tv_sec, &now.fields) == nullptr) return LocalTime{};
  now.nanoseconds = clock.tv_nsec;
  return now;
}

std::uint8_t Narrow(int value) { return static_cast<std::uint8_t>(value); }

}  // namespace

ErrorNumber OpenExistingFile(const char* name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("OpenExistingFile", name);
      injected.Failed())
    return injected;
  int descriptor;
  struct stat status;
  // The handle is written only on success; after an error the caller's variable is as it was.
  const ErrorNumber error = OpenAdmissible(FindEntry(name), O_RDWR, Kinds::kRegular, Access::kWrite,
                                           &descriptor, &status);
  if (error.Failed()) return error;
  *handle = descriptor;
  return kSuccess;
}

ErrorNumber CreateFile(const char* name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("CreateFile", name); injected.Failed())
    return injected;
  Entry entry = FindEntry(name);
  // Another process may create or remove the name between the steps; a few rounds settle it.
  for (int round = 0; round < 4; ++round) {
    int descriptor;
    if (!entry.Exists()) {
      // O_EXCL turns a file made since the lookup into EEXIST; the next round then finds that file
      // and empties it instead of failing.
      descriptor = OpenRetrying(entry.path, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
      if (descriptor >= 0) {
        RememberEntry(entry.path);
        *handle = descriptor;
        return kSuccess;
      }
      if (errno != EEXIST) return EntryError(errno, entry);
      entry = FindEntry(name);
      continue;
    }
    struct stat status;
    const ErrorNumber error =
        OpenAdmissible(entry, O_RDWR, Kinds::kRegular, Access::kWrite, &descriptor, &status);
    if (error == kFileNotFound) {
      // A dangling symbolic link is no regular file, and nothing is created through it.
      if (S_ISLNK(entry.status.st_mode)) return kAccessDenied;
      // The file went away between the lookup and the open, so the next round may create it.
      entry = FindEntry(name);
      continue;
    }
    if (error.Failed()) return error;
    // Emptying waits until OpenAdmissible has accepted the file; O_TRUNC would do it during the
    // open, before a refusal could spare the contents.
    if (::ftruncate(descriptor, 0) != 0) return CloseAndGive(descriptor, HandleError(errno));
    *handle = descriptor;
    return kSuccess;
  }
  // Four rounds in a row lost the race against another process.
  return kAccessDenied;
}

ErrorNumber CreateNewFile(const char* name, const char* model_name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("CreateNewFile", name); injected.Failed())
    return injected;
  const Entry entry = FindEntry(name);
  // O_EXCL compares exact spelling on a case-sensitive file system; this check also refuses
  // EXITINFO.LCK when exitinfo.lck is there. O_EXCL still catches a file made after the lookup.
  if (entry.Exists()) return kAccessDenied;
  struct stat model;
  // A model whose status cannot be had counts as no model, and the file is created with the
  // default bits.
  const bool modelled = model_name != nullptr && TargetStatus(FindEntry(model_name), &model) == 0;
  // Private until the model's bits are set, which may be stricter; else the umask decides.
  const int descriptor =
      OpenRetrying(entry.path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                   modelled ? 0600 : 0666);
  if (descriptor < 0) return EntryError(errno, entry);
  RememberEntry(entry.path);
  if (!modelled) {
    *handle = descriptor;
    return kSuccess;
  }
  if (const int code = TakeOverModel(descriptor, model); code != 0) {
    ::close(descriptor);
    // A file that could not take over its model is removed, so the caller is not left with one
    // under the wrong owner or bits. It is forgotten only if it is really gone.
    if (::unlink(entry.path.c_str()) == 0) ForgetEntry(entry.path);
    return HandleError(code);
  }
  *handle = descriptor;
  return kSuccess;
}

ErrorNumber ReadFile(FileHandle handle, void* buffer, std::uint32_t count) {
  if (const ErrorNumber injected = fault::StartOperation("ReadFile", nullptr); injected.Failed())
    return injected;
  auto* bytes = static_cast<char*>(buffer);
  // A read that a signal cut short goes on; only the end of the file makes it short.
  while (count > 0) {
    const ssize_t got = ::read(Descriptor(handle), bytes, count);
    if (got < 0) {
      if (errno == EINTR) continue;
      return HandleError(errno);
    }
    // With 19 bytes wanted and 12 left, one read brings 12 and the next 0: the answer is 100, and
    // the buffer already holds those 12. A count of 0 succeeds without reading.
    if (got == 0) return kReadPastEnd;
    bytes += got;
    count -= static_cast<std::uint32_t>(got);
  }
  return kSuccess;
}

ErrorNumber WriteFile(FileHandle handle, const void* buffer, std::uint32_t count) {
  if (const ErrorNumber injected = fault::StartOperation("WriteFile", nullptr); injected.Failed())
    return injected;
  const auto* bytes = static_cast<const char*>(buffer);
  // After a partial write the next one either stores the rest or reports why (ENOSPC).
  while (count > 0) {
    const ssize_t stored = ::write(Descriptor(handle), bytes, count);
    if (stored < 0) {
      if (errno == EINTR) continue;
      // Bytes stored before the failure stay in the file; cutting them off is left to the caller.
      return HandleError(errno, Request::kWrite);
    }
    if (stored == 0) return kDiskFull;
    bytes += stored;
    count -= static_cast<std::uint32_t>(stored);
  }
  return kSuccess;
}

ErrorNumber MeasureFile(FileHandle handle, std::int32_t* size) {
  if (const ErrorNumber injected = fault::StartOperation("MeasureFile", nullptr); injected.Failed())
    return injected;
  struct stat status;
  if (::fstat(Descriptor(handle), &status) != 0) return HandleError(errno);
  *size = status.st_size > kLargestSize ? kLargestSize : static_cast<std::int32_t>(status.st_size);
  return kSuccess;
}

ErrorNumber CloseFile(FileHandle handle) {
  if (const ErrorNumber injected = fault::StartOperation("CloseFile", nullptr); injected.Failed())
    return injected;
  // On Linux the descriptor is gone even when close() reports EINTR; retrying could close another.
  if (::close(Descriptor(handle)) != 0 && errno != EINTR) return HandleError(errno);
  return kSuccess;
}

ErrorNumber EraseFile(const char* name) {
  if (const ErrorNumber injected = fault::StartOperation("EraseFile", name); injected.Failed())
    return injected;
  const Entry entry = FindEntry(name);
  if (!entry.Exists()) return EntryError(entry.error, entry);
  const mode_t mode = entry.status.st_mode;
  // unlink() asks for write permission on the directory, not on the file, so the read-only rule
  // has to be kept here. The owner's write bit stands for the attribute: 0444 is refused, 0644
  // passes. A symbolic link is neither kind, so the link itself is erased.
  if (S_ISDIR(mode) || (S_ISREG(mode) && (mode & S_IWUSR) == 0)) return kAccessDenied;
  if (::unlink(entry.path.c_str()) != 0) return EntryError(errno, entry);
  ForgetEntry(entry.path);
  return kSuccess;
}

ErrorNumber RenameFile(const char* from, const char* to) {
  if (const ErrorNumber injected = fault::StartOperation("RenameFile", from); injected.Failed())
    return injected;
  // A missing source is not checked here; the system call reports it and RenameError translates
  // that.
  const Entry source = FindEntry(from);
  const Entry target = FindEntry(to);
  // DOS refuses to rename onto an existing name; POSIX rename() would replace it.
  if (target.Exists()) return kAccessDenied;
  if (!fault::RenameFallbackForced()) {
    // The flag makes the kernel refuse a target that appeared after the lookup above, which plain
    // rename() would overwrite.
    if (::renameat2(AT_FDCWD, source.path.c_str(), AT_FDCWD, target.path.c_str(),
                    RENAME_NOREPLACE) == 0) {
      ForgetEntry(source.path);
      RememberEntry(target.path);
      return kSuccess;
    }
    const int code = errno;
    // These three codes mean the kernel or file system lacks the call or its flag, so linking is
    // tried; any other code is the rename's real outcome.
    if (code != EINVAL && code != ENOSYS && code != EOPNOTSUPP)
      return RenameError(code, source, target);
  }
  return RenameByLink(source, target);
}

ErrorNumber ReplaceFile(const char* temporary, const char* target) {
  if (const ErrorNumber injected = fault::StartOperation("ReplaceFile", temporary);
      injected.Failed())
    return injected;
  const Entry source = FindEntry(temporary);
  const Entry replaced = FindEntry(target);
  // rename() would simply create a missing target, but a replacement needs an entry to replace.
  // Using the path found keeps its spelling: drop.txt replaces DROP.TXT under the latter name.
  if (!replaced.Exists()) return EntryError(ENOENT, replaced);
  if (::rename(source.path.c_str(), replaced.path.c_str()) != 0)
    return RenameError(errno, source, replaced);
  // The replaced entry keeps its name; only the temporary one is gone.
  ForgetEntry(source.path);
  return kSuccess;
}

bool StandardErrorIsAnsiTerminal() {
  if (::isatty(STDERR_FILENO) == 0) return false;
  const char* terminal = std::getenv("TERM");
  return terminal != nullptr && *terminal != '\0' && std::strcmp(terminal, "dumb") != 0;
}

void WriteStandardError(const char* bytes, std::uint32_t count) {
  WriteEverything(STDERR_FILENO, bytes, count);
}

void WriteStandardOutput(const char* bytes, std::uint32_t count) {
  WriteEverything(STDOUT_FILENO, bytes, count);
}

LocalClock ReadClock() {
  if (LocalClock pinned; fault::PinnedClock(&pinned)) return pinned;
  const LocalTime now = ReadLocalTime();
  // struct tm counts years from 1900 and months from 0, so 126 and 0 become 2026 and 1. Hundredths
  // are whole 10 ms steps: 987654321 ns gives 98.
  return LocalClock{
      TimeOfDay{Narrow(now.fields.tm_hour), Narrow(now.fields.tm_min), Narrow(now.fields.tm_sec),
                Narrow(static_cast<int>(now.nanoseconds / 10000000))},
      CalendarDate{static_cast<std::uint16_t>(now.fields.tm_year + 1900),
                   Narrow(now.fields.tm_mon + 1), Narrow(now.fields.tm_mday),
                   Narrow(now.fields.tm_wday)}};
}

void PrepareProcess() {
  // A drop file must never receive descriptor 1 or 2 and then take the console's output.
  for (int standard = 0; standard <= 2; ++standard) {
    if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, and the lower ones were dealt with first, so this
    // normally lands on the wanted number by itself; otherwise it is moved there. O_RDWR serves
    // input and output alike.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != standard) {
      ::dup2(opened, standard);
      ::close(opened);
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
}

void EndProcess(std::uint8_t status) {
  // This has to come first, because _exit() ends the process at once, running no exit handlers and
  // flushing no stdio buffers.
  fault::WriteCountReport();
  ::_exit(status);
}

}  // namespace dropswap::platform
