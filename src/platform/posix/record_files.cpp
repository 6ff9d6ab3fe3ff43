// SPDX-License-Identifier: MIT
// Record files on POSIX: found by their DOS names, never replacing by a rename, a new file
// taking over its model's owner, bits and access ACL.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/names.h"
#include "platform/record_files.h"

namespace dropswap::platform::native {

namespace {

using posix::Access;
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

// FAT, some FUSE and network file systems have no hard links.
bool NoHardLinks(int code) { return code == EPERM || code == EOPNOTSUPP || code == ENOSYS; }

// The folder is locked for this run, so a name looked for and not found stays free.
ErrorNumber RenameOntoFreeName(const Entry& from, const Entry& to) {
  struct stat taken;
  if (::lstat(to.path.c_str(), &taken) == 0) return kAccessDenied;
  if (::rename(from.path.c_str(), to.path.c_str()) != 0) return RenameError(errno, from, to);
  ForgetEntry(from.path);
  RememberEntry(to.path);
  return kSuccess;
}

// Unlike rename(), a hard link never replaces an existing name.
ErrorNumber RenameByLink(const Entry& from, const Entry& to) {
  if (::link(from.path.c_str(), to.path.c_str()) != 0) {
    const int code = errno;
    // A directory never has a second name, so its refusal is no sign of a file system.
    if (NoHardLinks(code) && !S_ISDIR(from.status.st_mode)) return RenameOntoFreeName(from, to);
    return RenameError(code, from, to);
  }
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

}  // namespace

ErrorNumber OpenExistingFile(const char* name, FileHandle* handle) {
  const Entry entry = FindEntry(name);
  // A record file is only ever the program's own: never read or written through a link.
  if (entry.Exists() && !S_ISREG(entry.status.st_mode)) return kAccessDenied;
  int descriptor;
  struct stat status;
  const ErrorNumber error = OpenAdmissible(entry, O_RDWR | O_NOFOLLOW, Kinds::kRegular,
                                           Access::kWrite, &descriptor, &status);
  if (error.Failed()) return error;
  *handle = descriptor;
  return kSuccess;
}

ErrorNumber CreateNewFile(const char* name, const char* model_name, FileHandle* handle) {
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
  struct stat status;
  if (::fstat(Descriptor(handle), &status) != 0) return HandleError(errno);
  *size = status.st_size > kLargestSize ? kLargestSize : static_cast<std::int32_t>(status.st_size);
  return kSuccess;
}

ErrorNumber CloseFile(FileHandle handle) {
  // On Linux the descriptor is gone even when close() reports EINTR; retrying could close another.
  if (::close(Descriptor(handle)) != 0 && errno != EINTR) return HandleError(errno);
  return kSuccess;
}

ErrorNumber EraseFile(const char* name) {
  const Entry entry = FindEntry(name);
  if (!entry.Exists()) return EntryError(entry.error, entry);
  const mode_t mode = entry.status.st_mode;
  // Only a regular file is a leftover of ours; a link, FIFO or device under the name stays.
  if (!S_ISREG(mode) || (mode & S_IWUSR) == 0) return kAccessDenied;
  if (::unlink(entry.path.c_str()) != 0) return EntryError(errno, entry);
  ForgetEntry(entry.path);
  return kSuccess;
}

ErrorNumber RenameFile(const char* from, const char* to, RenameWay way) {
  const Entry source = FindEntry(from);
  const Entry target = FindEntry(to);
  // DOS refuses to rename onto an existing name; POSIX rename() would replace it.
  if (target.Exists()) return kAccessDenied;
  if (way == RenameWay::kNoReplace) {
    if (::renameat2(AT_FDCWD, source.path.c_str(), AT_FDCWD, target.path.c_str(),
                    RENAME_NOREPLACE) == 0) {
      ForgetEntry(source.path);
      RememberEntry(target.path);
      return kSuccess;
    }
    const int code = errno;
    // A kernel or file system without rename flags (libfuse 2 answers EINVAL).
    if (code != EINVAL && code != ENOSYS && code != EOPNOTSUPP)
      return RenameError(code, source, target);
  }
  return RenameByLink(source, target);
}

ErrorNumber ReplaceExistingFile(const char* temporary, const char* target) {
  const Entry source = FindEntry(temporary);
  const Entry replaced = FindEntry(target);
  if (!replaced.Exists()) return EntryError(ENOENT, replaced);
  if (::rename(source.path.c_str(), replaced.path.c_str()) != 0)
    return RenameError(errno, source, replaced);
  // The replaced entry keeps its name; only the temporary one is gone.
  ForgetEntry(source.path);
  return kSuccess;
}

ErrorNumber LinkFile(const char* existing, const char* new_name, HardLinks links) {
  const Entry source = FindEntry(existing);
  const Entry target = FindEntry(new_name);
  if (target.Exists()) return kAccessDenied;
  if (!source.Exists()) return EntryError(source.error, source);
  if (links == HardLinks::kRefused) return kInvalidFunction;
  if (::link(source.path.c_str(), target.path.c_str()) == 0) {
    RememberEntry(target.path);
    return kSuccess;
  }
  const int code = errno;
  if (NoHardLinks(code)) return kInvalidFunction;
  return RenameError(code, source, target);
}

}  // namespace dropswap::platform::native

namespace dropswap::platform {

namespace {

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

ErrorNumber IdentifyOpenFile(FileHandle handle, FileIdentity* identity) {
  struct stat status;
  if (::fstat(posix::Descriptor(handle), &status) != 0) return posix::HandleError(errno);
  *identity = IdentityOf(status);
  return kSuccess;
}

ErrorNumber IdentifyFile(const char* name, FileIdentity* identity) {
  const posix::Entry entry = posix::FindEntry(name);
  if (!entry.Exists()) return posix::EntryError(entry.error, entry);
  *identity = IdentityOf(entry.status);
  return kSuccess;
}

void LearnSpelling(const char* name, char* spelling, std::uint32_t capacity) {
  const posix::Entry entry = posix::FindEntry(name);
  std::string chosen = entry.path.substr(posix::DirectoryPrefix(entry.path).size());
  if (!entry.Exists() || chosen.size() >= capacity) chosen = name;
  const std::size_t length = std::min<std::size_t>(chosen.size(), capacity - 1);
  chosen.copy(spelling, length);
  spelling[length] = '\0';
}

}  // namespace dropswap::platform
