// SPDX-License-Identifier: MIT
// The folder lock's primitives on POSIX: EXITINFO.LCK opened without following a link, its
// flock where the kernel shares it with every client, its content and time.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/folder_lock.h"
#include "platform/posix/names.h"

namespace dropswap::platform::native {

namespace {

using posix::Descriptor;
using posix::Entry;
using posix::EntryError;
using posix::FindEntry;
using posix::HandleError;

constexpr long kNfsMagic = 0x6969;
constexpr long kSmbMagic = 0x517B;
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;

// Whether the mount options of the file system holding `device` keep locks on this client
// alone (NFS with nolock or local_lock, CIFS with nobrl): such a flock is granted to every run
// that asks, on each client.
bool LocksStayOnThisClient(dev_t device) {
  std::FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
  if (mounts == nullptr) return true;  // cannot tell: the file alone is safe
  char line[4096];
  bool local = false;
  const unsigned major_number = major(device), minor_number = minor(device);
  while (std::fgets(line, sizeof line, mounts) != nullptr) {
    unsigned id, parent, line_major, line_minor;
    if (std::sscanf(line, "%u %u %u:%u", &id, &parent, &line_major, &line_minor) != 4 ||
        line_major != major_number || line_minor != minor_number)
      continue;
    const char* options = std::strstr(line, " - ");
    if (options == nullptr) continue;
    local = std::strstr(options, "local_lock=flock") != nullptr ||
            std::strstr(options, "local_lock=all") != nullptr ||
            std::strstr(options, ",nolock") != nullptr || std::strstr(options, ",nobrl") != nullptr;
    break;
  }
  std::fclose(mounts);
  return local;
}

bool IsNetworkFileSystem(long type) {
  return type == kNfsMagic || type == kSmbMagic || type == kCifsMagic || type == kSmb2Magic;
}

// Whoever runs next in the folder, the BBS's user or root, must be able to open the lock: it
// belongs to the owner of the drop file (else of the folder), with the group's bits where the
// folder lets its group write; never to the world, whatever the umask.
void GiveFolderClasses(int descriptor, const Entry& entry) {
  const std::string prefix = posix::DirectoryPrefix(entry.path);
  struct stat folder, owner;
  if (::stat(posix::DirectoryToOpen(prefix), &folder) != 0) folder.st_mode = 0;
  const Entry drop_file = FindEntry((prefix + "EXITINFO.BBS").c_str());
  const bool modelled = drop_file.Exists() && S_ISREG(drop_file.status.st_mode);
  owner = modelled ? drop_file.status : folder;
  if (::geteuid() == 0 && (modelled || folder.st_mode != 0))
    static_cast<void>(::fchown(descriptor, owner.st_uid, owner.st_gid));
  static_cast<void>(::fchmod(descriptor, (folder.st_mode & S_IWGRP) != 0 ? 0660 : 0600));
}

constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

ErrorNumber OpenLockFile(const char* name, bool may_create, FileHandle* handle, bool* created) {
  *created = false;
  const Entry entry = FindEntry(name);
  if (entry.Exists() && !S_ISREG(entry.status.st_mode)) return kAccessDenied;
  int descriptor = -1;
  if (!entry.Exists()) {
    if (!may_create) return EntryError(entry.error, entry);
    descriptor = posix::OpenRetrying(entry.path, kOpenFlags | O_CREAT | O_EXCL, 0600);
    if (descriptor >= 0) {
      posix::RememberEntry(entry.path);
      GiveFolderClasses(descriptor, entry);
      *created = true;
    } else if (errno != EEXIST) {
      return errno == ELOOP ? kAccessDenied : EntryError(errno, entry);
    }
  }
  if (descriptor < 0) {
    descriptor = posix::OpenRetrying(entry.path, kOpenFlags);
    if (descriptor < 0) {
      // Gone between the create and the open: its holder erased it, the next attempt makes it.
      // Not yet given to the folder's users by its maker: open to them in a moment.
      if ((errno == ENOENT || errno == EACCES) && may_create) return kLockViolation;
      return errno == ELOOP ? kAccessDenied : EntryError(errno, entry);
    }
  }
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
    return posix::CloseAndGive(descriptor, kAccessDenied);
  *handle = descriptor;
  return kSuccess;
}

KernelLock TryKernelLock(FileHandle handle) {
  switch (posix::TryLock(Descriptor(handle))) {
    case posix::Lock::kBusy:
      return KernelLock::kBusy;
    case posix::Lock::kUnsupported:
      return KernelLock::kNone;
    case posix::Lock::kHeld:
      break;
  }
  struct statfs file_system;
  struct stat status;
  if (::fstatfs(Descriptor(handle), &file_system) == 0 &&
      IsNetworkFileSystem(static_cast<long>(file_system.f_type)) &&
      (::fstat(Descriptor(handle), &status) != 0 || LocksStayOnThisClient(status.st_dev))) {
    // Granted here, unseen by the other clients: worth nothing, and let go at once.
    static_cast<void>(::flock(Descriptor(handle), LOCK_UN));
    return KernelLock::kNone;
  }
  return KernelLock::kHeld;
}

ErrorNumber ReadLockFile(FileHandle handle, char* content, std::uint32_t capacity,
                         std::uint32_t* got, std::int64_t* modified) {
  *got = 0;
  while (*got < capacity) {
    const ssize_t read = ::pread(Descriptor(handle), content + *got, capacity - *got, *got);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return HandleError(errno);
    if (read == 0) break;
    *got += static_cast<std::uint32_t>(read);
  }
  struct stat status;
  if (::fstat(Descriptor(handle), &status) != 0) return HandleError(errno);
  *modified = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  return kSuccess;
}

ErrorNumber WriteLockFile(FileHandle handle, const char* content, std::uint32_t count) {
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t written = ::pwrite(Descriptor(handle), content + done, count - done, done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return HandleError(errno, posix::Request::kWrite);
    if (written == 0) return kDiskFull;
    done += static_cast<std::uint32_t>(written);
  }
  if (::ftruncate(Descriptor(handle), count) != 0) return HandleError(errno);
  return kSuccess;
}

bool LockFileErased(FileHandle handle) {
  struct stat status;
  return ::fstat(Descriptor(handle), &status) != 0 || status.st_nlink == 0;
}

ErrorNumber EraseLockFile(const char* name) {
  const Entry entry = FindEntry(name);
  if (!entry.Exists()) return EntryError(entry.error, entry);
  // Read-only or not, a lock is no record; but a link under its name is not ours to erase.
  if (!S_ISREG(entry.status.st_mode)) return kAccessDenied;
  if (::unlink(entry.path.c_str()) != 0) return EntryError(errno, entry);
  posix::ForgetEntry(entry.path);
  return kSuccess;
}

void CloseLockFile(FileHandle handle) { ::close(Descriptor(handle)); }

// The flock lasts until the close: erased first, no other run can take it in between.
void CloseAndEraseLockFile(FileHandle handle, const char* name) {
  static_cast<void>(EraseLockFile(name));
  CloseLockFile(handle);
}

std::uint32_t RunIdentity() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace dropswap::platform::native
