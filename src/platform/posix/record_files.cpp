// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/fault_seam_hooks.h"
#include "platform/files.h"
#include "platform/posix/names.h"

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

constexpr std::int32_t kLargestSize = 2147483647;

ErrorNumber RenameError(int code, const Entry& from, const Entry& to) {
  const bool missing = from.directory == Directory::kMissing || to.directory == Directory::kMissing;
  return ErrorFromErrno(code, missing ? Directory::kMissing : Directory::kExists, Request::kOther);
}

// Unlike rename(), a hard link never replaces an existing name.
ErrorNumber RenameByLink(const Entry& from, const Entry& to) {
  if (::link(from.path.c_str(), to.path.c_str()) != 0) return RenameError(errno, from, to);
  RememberEntry(to.path);
  if (::unlink(from.path.c_str()) != 0) {
    const int code = errno;
    if (::unlink(to.path.c_str()) == 0) ForgetEntry(to.path);
    return RenameError(code, from, to);
  }
  ForgetEntry(from.path);
  return kSuccess;
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

// 0 with the model's access ACL in `acl` (empty when it has none, or the file system has none).
int ReadAccessAcl(const char* model_path, std::vector<char>* acl) {
  for (int round = 0; round < 4; ++round) {
    const ssize_t size = ::getxattr(model_path, kAccessAcl, nullptr, 0);
    if (size < 0) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
    acl->resize(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(model_path, kAccessAcl, acl->data(), acl->size());
    if (got >= 0) {
      acl->resize(static_cast<std::size_t>(got));
      return 0;
    }
    // The ACL grew between the two calls: ask for its size again.
    if (errno != ERANGE) return errno;
  }
  return ERANGE;
}

// Without an ACL of its own the model's, a file created under a default ACL would keep that one.
int TakeOverAccessAcl(int descriptor, const char* model_path) {
  std::vector<char> acl;
  if (const int code = ReadAccessAcl(model_path, &acl); code != 0) return code;
  const int result = acl.empty() ? ::fremovexattr(descriptor, kAccessAcl)
                                 : ::fsetxattr(descriptor, kAccessAcl, acl.data(), acl.size(), 0);
  if (result == 0 || errno == ENOTSUP || (acl.empty() && errno == ENODATA)) return 0;
  return errno;
}

// Owner and group go first: a chown clears the set-id bits, so the model's bits come last,
// after the ACL, whose mask they then set to the model's group bits.
int TakeOverModel(int descriptor, const char* model_path, const struct stat& model) {
  if (::fchown(descriptor, model.st_uid, model.st_gid) != 0) {
    if (errno != EPERM) return errno;
    if (::fchown(descriptor, static_cast<uid_t>(-1), model.st_gid) != 0 && errno != EPERM)
      return errno;
  }
  if (const int code = TakeOverAccessAcl(descriptor, model_path); code != 0) return code;
  return ::fchmod(descriptor, model.st_mode & 07777) == 0 ? 0 : errno;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A name in the current directory, its folders found as the layer finds them, that the DOS
// rules would match to one of `names`.
bool NamesOneOf(const char* name, std::span<const char* const> names) {
  const std::string path = FindEntry(name).path;
  const std::string prefix = posix::DirectoryPrefix(path);
  struct stat here, there;
  if (::stat(".", &here) != 0 || ::stat(posix::DirectoryToOpen(prefix), &there) != 0 ||
      !SameFile(here, there))
    return false;
  for (const char* candidate : names)
    if (posix::EqualIgnoringAsciiCase(path.c_str() + prefix.size(), candidate)) return true;
  return false;
}

// Where a symbolic link leads when its target does not exist yet, relative to the link's folder.
std::string DanglingTarget(const Entry& entry) {
  char target[4096];
  const ssize_t length = ::readlink(entry.path.c_str(), target, sizeof target - 1);
  if (length <= 0) return {};
  target[length] = '\0';
  if (target[0] == '/') return target;
  return posix::DirectoryPrefix(entry.path) + target;
}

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
      entry = FindEntry(name);
      continue;
    }
    if (error.Failed()) return error;
    if (::ftruncate(descriptor, 0) != 0) return CloseAndGive(descriptor, HandleError(errno));
    *handle = descriptor;
    return kSuccess;
  }
  return kAccessDenied;
}

ErrorNumber CreateNewFile(const char* name, const char* model_name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("CreateNewFile", name); injected.Failed())
    return injected;
  const Entry entry = FindEntry(name);
  if (entry.Exists()) return kAccessDenied;
  struct stat model;
  const Entry model_entry = model_name != nullptr ? FindEntry(model_name) : Entry{};
  const bool modelled = model_name != nullptr && TargetStatus(model_entry, &model) == 0;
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
  if (const int code = TakeOverModel(descriptor, model_entry.path.c_str(), model); code != 0) {
    ::close(descriptor);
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
  if (S_ISDIR(mode) || (S_ISREG(mode) && (mode & S_IWUSR) == 0)) return kAccessDenied;
  if (::unlink(entry.path.c_str()) != 0) return EntryError(errno, entry);
  ForgetEntry(entry.path);
  return kSuccess;
}

ErrorNumber RenameFile(const char* from, const char* to) {
  if (const ErrorNumber injected = fault::StartOperation("RenameFile", from); injected.Failed())
    return injected;
  const Entry source = FindEntry(from);
  const Entry target = FindEntry(to);
  // DOS refuses to rename onto an existing name; POSIX rename() would replace it.
  if (target.Exists()) return kAccessDenied;
  if (!fault::RenameFallbackForced()) {
    if (::renameat2(AT_FDCWD, source.path.c_str(), AT_FDCWD, target.path.c_str(),
                    RENAME_NOREPLACE) == 0) {
      ForgetEntry(source.path);
      RememberEntry(target.path);
      return kSuccess;
    }
    const int code = errno;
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
  if (!replaced.Exists()) return EntryError(ENOENT, replaced);
  if (::rename(source.path.c_str(), replaced.path.c_str()) != 0)
    return RenameError(errno, source, replaced);
  // The replaced entry keeps its name; only the temporary one is gone.
  ForgetEntry(source.path);
  return kSuccess;
}

ErrorNumber LinkFile(const char* existing, const char* new_name) {
  if (const ErrorNumber injected = fault::StartOperation("LinkFile", existing); injected.Failed())
    return injected;
  const Entry source = FindEntry(existing);
  const Entry target = FindEntry(new_name);
  if (target.Exists()) return kAccessDenied;
  if (!source.Exists()) return EntryError(source.error, source);
  if (fault::HardLinksRefused()) return kInvalidFunction;
  if (::link(source.path.c_str(), target.path.c_str()) == 0) {
    RememberEntry(target.path);
    return kSuccess;
  }
  const int code = errno;
  // FAT and some FUSE file systems have no hard links.
  if (code == EPERM || code == EOPNOTSUPP) return kInvalidFunction;
  return RenameError(code, source, target);
}

ErrorNumber LockCurrentDirectory() {
  if (const ErrorNumber injected = fault::StartOperation("LockCurrentDirectory", ".");
      injected.Failed())
    return injected;
  const int directory = OpenRetrying(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or locked (NFS refuses a shared flock) is used unlocked.
  if (directory < 0) return kSuccess;
  const posix::Lock lock = posix::LockWithinWaitLimit(directory);
  // The descriptor stays open: the lock lasts until the process ends, however it ends.
  if (lock == posix::Lock::kHeld) return kSuccess;
  ::close(directory);
  return lock == posix::Lock::kTimedOut ? kAccessDenied : kSuccess;
}

ErrorNumber CheckNoNameReachesAnother(std::span<const char* const> names) {
  if (const ErrorNumber injected = fault::StartOperation("CheckNoNameReachesAnother", ".");
      injected.Failed())
    return injected;
  struct Reached {
    bool exists = false;
    bool through_link = false;
    struct stat file {};
  };
  std::vector<Reached> reached(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Entry entry = FindEntry(names[i]);
    reached[i].exists = TargetStatus(entry, &reached[i].file) == 0;
    reached[i].through_link = entry.Exists() && S_ISLNK(entry.status.st_mode);
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i + 1; j < names.size(); ++j)
      if (reached[i].exists && reached[j].exists &&
          (reached[i].through_link || reached[j].through_link) &&
          SameFile(reached[i].file, reached[j].file))
        return kAccessDenied;
  return kSuccess;
}

ErrorNumber CheckNotAmong(const char* name, std::span<const char* const> names) {
  if (const ErrorNumber injected = fault::StartOperation("CheckNotAmong", name); injected.Failed())
    return injected;
  if (NamesOneOf(name, names)) return kAccessDenied;
  Entry entry = FindEntry(name);
  // A dangling link would create the file it names; follow a short chain of them by name.
  for (int hop = 0; hop < 8 && entry.Exists() && S_ISLNK(entry.status.st_mode); ++hop) {
    struct stat file;
    if (::stat(entry.path.c_str(), &file) == 0) break;
    const std::string target = DanglingTarget(entry);
    if (target.empty()) break;
    if (NamesOneOf(target.c_str(), names)) return kAccessDenied;
    entry = FindEntry(target.c_str());
  }
  struct stat file;
  if (TargetStatus(entry, &file) != 0) return kSuccess;
  for (const char* candidate : names) {
    struct stat other;
    if (TargetStatus(FindEntry(candidate), &other) == 0 && SameFile(file, other))
      return kAccessDenied;
  }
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
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != standard) {
      ::dup2(opened, standard);
      ::close(opened);
    }
  }
  // A closed pipe or a file size limit gives an error number, never a silent death.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void EndProcess(std::uint8_t status) {
  fault::WriteCountReport();
  ::_exit(status);
}

}  // namespace dropswap::platform
