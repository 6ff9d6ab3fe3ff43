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
#include <cstring>
#include <string>
#include <vector>

#include "platform/fault_points.h"
#include "platform/linux/names.h"
#include "platform/primitives.h"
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
using posix::Recall;
using posix::Recalled;
using posix::Recollection;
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

// What a name finds: the memory's answer where it knows the entry's kind, else a look.
// `*recalled` tells which, for a call that then answers against it.
Entry Found(const char* name, bool* recalled) {
  const Recollection recollection = Recall(name);
  *recalled = recollection.answer == Recalled::kAbsent ||
              (recollection.answer == Recalled::kPresent && recollection.kind_known);
  return *recalled ? recollection.entry : FindEntry(name);
}

// A call made on the memory's word answered failure: the memory answers nothing more.
ErrorNumber Against(bool recalled, ErrorNumber error) {
  if (recalled) posix::DoubtMemory();
  return error;
}

// The size of each open record file as its open found it, while nothing was written through
// it since: measuring it asks nothing more.
struct SizeAtOpen {
  int descriptor = -1;
  off_t size = 0;
};
SizeAtOpen sizes_at_open[4];

void RememberSize(int descriptor, off_t size) {
  for (SizeAtOpen& known : sizes_at_open) {
    if (known.descriptor < 0 || known.descriptor == descriptor) {
      known = SizeAtOpen{descriptor, size};
      return;
    }
  }
}

void ForgetSize(int descriptor) {
  for (SizeAtOpen& known : sizes_at_open)
    if (known.descriptor == descriptor) known = SizeAtOpen{};
}

bool SizeKnown(int descriptor, off_t* size) {
  for (const SizeAtOpen& known : sizes_at_open) {
    if (known.descriptor != descriptor) continue;
    *size = known.size;
    return true;
  }
  return false;
}

// The folder is locked for this run, so a name looked for and not found stays free.
ErrorNumber RenameOntoFreeName(const Entry& from, const Entry& to) {
  struct stat taken;
  if (::lstat(to.path.c_str(), &taken) == 0) return kAccessDenied;
  if (::rename(from.path.c_str(), to.path.c_str()) != 0) return RenameError(errno, from, to);
  posix::MoveEntry(from.path, to.path);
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
  RememberEntry(to.path, from.status.st_mode & S_IFMT);
  if (::unlink(from.path.c_str()) != 0) {
    const int code = errno;
    if (::unlink(to.path.c_str()) == 0) ForgetEntry(to.path);
    return RenameError(code, from, to);
  }
  posix::MoveEntry(from.path, to.path);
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

// The access ACL that is the permission bits of `mode` alone: the file system keeps it as
// those bits, without an ACL.
std::vector<char> AclOfBits(mode_t mode) {
  constexpr std::uint32_t kVersion = 2;
  constexpr std::uint32_t kNoId = 0xFFFFFFFF;
  struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
  };
  // Owner, owning group, others: the order the kernel requires.
  const AclEntry entries[] = {{0x01, static_cast<std::uint16_t>((mode >> 6) & 7), kNoId},
                              {0x04, static_cast<std::uint16_t>((mode >> 3) & 7), kNoId},
                              {0x20, static_cast<std::uint16_t>(mode & 7), kNoId}};
  std::vector<char> acl(sizeof kVersion + sizeof entries);
  std::memcpy(acl.data(), &kVersion, sizeof kVersion);
  std::memcpy(acl.data() + sizeof kVersion, entries, sizeof entries);
  return acl;
}

// The model's access ACL and permission bits in one call: its own ACL, or the one its bits
// are, which also takes away any ACL the folder's default ACL gave the new file. The set-id and
// sticky bits, which no ACL holds, and a file system without ACLs take a chmod.
int TakeOverAccessAclAndBits(int descriptor, const char* model_path, mode_t mode) {
  std::vector<char> acl;
  if (const int code = ReadAccessAcl(model_path, &acl); code != 0) return code;
  if (acl.empty()) acl = AclOfBits(mode);
  const bool set = ::fsetxattr(descriptor, kAccessAcl, acl.data(), acl.size(), 0) == 0;
  if (!set && errno != ENOTSUP) return errno;
  if (set && (mode & 07000) == 0) return 0;
  return ::fchmod(descriptor, mode & 07777) == 0 ? 0 : errno;
}

// Owner and group go first: a chown clears the set-id bits, so the model's bits come last,
// with the ACL, whose mask is the model's group bits. A file made with the model's owner and
// group already needs no chown.
int TakeOverModel(int descriptor, const std::string& path, const char* model_path,
                  const struct stat& model) {
  uid_t user;
  gid_t group;
  const bool owned =
      posix::CreationOwner(path, &user, &group) && user == model.st_uid && group == model.st_gid;
  if (!owned && ::fchown(descriptor, model.st_uid, model.st_gid) != 0) {
    if (errno != EPERM) return errno;
    if (::fchown(descriptor, static_cast<uid_t>(-1), model.st_gid) != 0 && errno != EPERM)
      return errno;
  }
  return TakeOverAccessAclAndBits(descriptor, model_path, model.st_mode);
}

}  // namespace

namespace {

constexpr int kRecordFlags = O_RDWR | O_NOFOLLOW;

// The open of a record file the memory knows to be a regular file: no look before it, the
// one fstat after it. False where the system must be asked, as after an open that failed.
bool OpenRecalled(const char* name, FileHandle* handle, ErrorNumber* error) {
  const Recollection recalled = Recall(name);
  if (recalled.answer == Recalled::kAbsent) {
    *error = EntryError(ENOENT, recalled.entry);
    return true;
  }
  if (recalled.answer != Recalled::kPresent || !recalled.kind_known) return false;
  const Entry& entry = recalled.entry;
  // A record file is only ever the program's own: never read or written through a link.
  if (!S_ISREG(entry.status.st_mode) ||
      (recalled.status_known &&
       !posix::Admissible(entry.status, Kinds::kRegular, Access::kWrite))) {
    *error = kAccessDenied;
    return true;
  }
  const int descriptor = OpenRetrying(entry.path, kRecordFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    posix::DoubtMemory();
    return false;
  }
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
      !posix::Admissible(status, Kinds::kRegular, Access::kWrite)) {
    *error = Against(true, posix::CloseAndGive(descriptor, kAccessDenied));
    return true;
  }
  posix::LearnStatus(entry.path, status);
  RememberSize(descriptor, status.st_size);
  *handle = descriptor;
  *error = kSuccess;
  return true;
}

}  // namespace

ErrorNumber OpenExistingFile(const char* name, FileHandle* handle) {
  if (ErrorNumber recalled; OpenRecalled(name, handle, &recalled)) return recalled;
  const Entry entry = FindEntry(name);
  // A record file is only ever the program's own: never read or written through a link.
  if (entry.Exists() && !S_ISREG(entry.status.st_mode)) return kAccessDenied;
  int descriptor;
  struct stat status;
  const ErrorNumber error =
      OpenAdmissible(entry, kRecordFlags, Kinds::kRegular, Access::kWrite, &descriptor, &status);
  if (error.Failed()) return error;
  posix::LearnStatus(entry.path, status);
  RememberSize(descriptor, status.st_size);
  *handle = descriptor;
  return kSuccess;
}

ErrorNumber CreateNewFile(const char* name, const char* model_name, FileHandle* handle) {
  bool recalled = false;
  const Entry entry = Found(name, &recalled);
  if (entry.Exists()) return kAccessDenied;
  struct stat model {};
  std::string model_path;
  bool modelled = false;
  if (model_name != nullptr) {
    const Recollection known = Recall(model_name);
    if (known.answer == Recalled::kPresent && known.status_known &&
        S_ISREG(known.entry.status.st_mode)) {
      // What the run's own open of it found a moment ago.
      model = known.entry.status;
      model_path = known.entry.path;
      modelled = true;
    } else if (known.answer != Recalled::kAbsent) {
      const Entry model_entry = FindEntry(model_name);
      modelled = TargetStatus(model_entry, &model) == 0;
      model_path = model_entry.path;
    }
  }
  // Private until the model's bits are set, which may be stricter; else the umask decides.
  const int descriptor =
      OpenRetrying(entry.path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                   modelled ? 0600 : 0666);
  if (descriptor < 0) return Against(recalled, EntryError(errno, entry));
  RememberEntry(entry.path, S_IFREG);
  if (!modelled) {
    *handle = descriptor;
    return kSuccess;
  }
  if (const int code = TakeOverModel(descriptor, entry.path, model_path.c_str(), model);
      code != 0) {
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
  ForgetSize(Descriptor(handle));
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
  off_t bytes;
  if (!SizeKnown(Descriptor(handle), &bytes)) {
    struct stat status;
    if (::fstat(Descriptor(handle), &status) != 0) return HandleError(errno);
    bytes = status.st_size;
  }
  *size = bytes > kLargestSize ? kLargestSize : static_cast<std::int32_t>(bytes);
  return kSuccess;
}

ErrorNumber CloseFile(FileHandle handle) {
  ForgetSize(Descriptor(handle));
  // On Linux the descriptor is gone even when close() reports EINTR; retrying could close another.
  if (::close(Descriptor(handle)) != 0 && errno != EINTR) return HandleError(errno);
  return kSuccess;
}

ErrorNumber EraseFile(const char* name) {
  const Recollection known = Recall(name);
  if (known.answer == Recalled::kAbsent) return EntryError(ENOENT, known.entry);
  // The read-only bit is in the status only a look, or the run's own open, gives.
  const bool recalled = known.answer == Recalled::kPresent && known.status_known;
  const Entry entry = recalled ? known.entry : FindEntry(name);
  if (!entry.Exists()) return EntryError(entry.error, entry);
  const mode_t mode = entry.status.st_mode;
  // Only a regular file is a leftover of ours; a link, FIFO or device under the name stays.
  if (!S_ISREG(mode) || (mode & S_IWUSR) == 0) return kAccessDenied;
  if (::unlink(entry.path.c_str()) != 0) return Against(recalled, EntryError(errno, entry));
  ForgetEntry(entry.path);
  return kSuccess;
}

ErrorNumber RenameFile(const char* from, const char* to) {
  bool source_recalled = false, target_recalled = false;
  const Entry source = Found(from, &source_recalled);
  const Entry target = Found(to, &target_recalled);
  const bool recalled = source_recalled || target_recalled;
  // DOS refuses to rename onto an existing name; POSIX rename() would replace it.
  if (target.Exists()) return kAccessDenied;
  if (!fault::RenameFallbackForced()) {
    if (::renameat2(AT_FDCWD, source.path.c_str(), AT_FDCWD, target.path.c_str(),
                    RENAME_NOREPLACE) == 0) {
      posix::MoveEntry(source.path, target.path);
      return kSuccess;
    }
    const int code = errno;
    // A kernel or file system without rename flags (libfuse 2 answers EINVAL).
    if (code != EINVAL && code != ENOSYS && code != EOPNOTSUPP)
      return Against(recalled, RenameError(code, source, target));
  }
  const ErrorNumber moved = RenameByLink(source, target);
  return moved.Failed() ? Against(recalled, moved) : moved;
}

ErrorNumber ReplaceExistingFile(const char* temporary, const char* target) {
  bool source_recalled = false, target_recalled = false;
  const Entry source = Found(temporary, &source_recalled);
  const Entry replaced = Found(target, &target_recalled);
  if (!replaced.Exists()) return EntryError(ENOENT, replaced);
  if (::rename(source.path.c_str(), replaced.path.c_str()) != 0)
    return Against(source_recalled || target_recalled, RenameError(errno, source, replaced));
  // The replaced entry keeps its name; only the temporary one is gone.
  posix::MoveEntry(source.path, replaced.path);
  return kSuccess;
}

ErrorNumber LinkFile(const char* existing, const char* new_name) {
  bool source_recalled = false, target_recalled = false;
  const Entry source = Found(existing, &source_recalled);
  const Entry target = Found(new_name, &target_recalled);
  if (target.Exists()) return kAccessDenied;
  if (!source.Exists()) return EntryError(source.error, source);
  if (fault::HardLinksRefused()) return kInvalidFunction;
  if (::link(source.path.c_str(), target.path.c_str()) == 0) {
    RememberEntry(target.path, source.status.st_mode & S_IFMT);
    return kSuccess;
  }
  const int code = errno;
  const bool recalled = source_recalled || target_recalled;
  if (NoHardLinks(code)) return Against(recalled, kInvalidFunction);
  return Against(recalled, RenameError(code, source, target));
}

}  // namespace dropswap::platform::native

namespace dropswap::platform {

namespace {

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

ErrorNumber IdentifyFile(const char* name, FileIdentity* identity) {
  const posix::Entry entry = posix::FindEntry(name);
  if (!entry.Exists()) return posix::EntryError(entry.error, entry);
  *identity = IdentityOf(entry.status);
  return kSuccess;
}

void LearnSpelling(const char* name, char* spelling, std::uint32_t capacity) {
  const posix::Recollection known = posix::Recall(name);
  const posix::Entry entry =
      known.answer != posix::Recalled::kUnknown ? known.entry : posix::FindEntry(name);
  std::string chosen = entry.path.substr(posix::DirectoryPrefix(entry.path).size());
  if (!entry.Exists() || chosen.size() >= capacity) chosen = name;
  const std::size_t length = std::min<std::size_t>(chosen.size(), capacity - 1);
  chosen.copy(spelling, length);
  spelling[length] = '\0';
}

}  // namespace dropswap::platform
