// SPDX-License-Identifier: MIT
// The folder lock's primitives on POSIX: EXITINFO.LCK opened without following a link, its
// flock where the kernel shares it with every client, its content and time. A run's first
// attempt makes the lock file before the folder's one scan, which then answers for the folder
// while the lock is held.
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
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/folder_lock.h"
#include "platform/linux/names.h"
#include "platform/primitives.h"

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

constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// What the layer knows of each lock file it holds open.
struct OpenLock {
  int descriptor = -1;
  std::string path;  // as it was opened
  bool identity_known = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool classes_pending = false;  // made here, its owner and mode still to be given
  bool scanned_after = false;    // made here before the one scan of its folder
  bool trusted = false;          // the folder's memory answers while this lock is held
};

std::vector<OpenLock> open_locks;

OpenLock* Registered(int descriptor) {
  for (OpenLock& lock : open_locks)
    if (lock.descriptor == descriptor) return &lock;
  return nullptr;
}

OpenLock& Register(int descriptor, const std::string& path) {
  std::erase_if(open_locks, [&](const OpenLock& lock) { return lock.descriptor == descriptor; });
  open_locks.push_back(OpenLock{descriptor, path});
  return open_locks.back();
}

void LearnIdentity(OpenLock& lock, const struct stat& status) {
  lock.identity_known = true;
  lock.device = status.st_dev;
  lock.inode = status.st_ino;
}

// EXITINFO.LCK under its own name again, read without a descriptor of its own: the name leads
// to the lock file this run holds open. Negative, so never a descriptor.
FileHandle AliasOf(int descriptor) { return -2 - static_cast<FileHandle>(descriptor); }
bool IsAlias(FileHandle handle) { return handle <= -2; }
int DescriptorOf(FileHandle handle) {
  return IsAlias(handle) ? static_cast<int>(-2 - handle) : Descriptor(handle);
}

// The shared rules ask one primitive right after another about the same file (whether it was
// erased, then whether its name holds this run's lock, then its erasure): a status the one
// before took serves the next, and only the next, and only at once.
struct Look {
  bool valid = false;
  int descriptor = -1;      // of the lock file the status is of
  bool named = false;       // an lstat of `path` that found that file, else its fstat
  bool after_lock = false;  // the fstat that followed the flock
  std::string path;
  struct stat status {};
  std::uint64_t at_call = 0;
  std::uint64_t folder_changes = 0;
  std::uint32_t taken_at = 0;
};

constexpr std::uint32_t kLookMilliseconds = 2;
std::uint64_t primitive_calls = 0;
Look last_look;

// Each primitive starts here: the look the previous one left, when it is still worth anything.
Look TakeLook() {
  ++primitive_calls;
  Look look = std::move(last_look);
  last_look.valid = false;
  if (look.at_call + 1 != primitive_calls || look.folder_changes != posix::FolderChanges() ||
      MonotonicMilliseconds() - look.taken_at > kLookMilliseconds)
    look.valid = false;
  return look;
}

// Leaves `look` to the next primitive.
void PassOn(Look look) {
  if (!look.valid) return;
  look.at_call = primitive_calls;
  look.folder_changes = posix::FolderChanges();
  last_look = std::move(look);
}

Look NewLook(int descriptor, bool named, const std::string& path, const struct stat& status) {
  Look look;
  look.valid = true;
  look.descriptor = descriptor;
  look.named = named;
  look.path = path;
  look.status = status;
  look.taken_at = MonotonicMilliseconds();
  return look;
}

// Whoever runs next in the folder, the BBS's user or root, must be able to open the lock: it
// belongs to the owner of the drop file (else of the folder), with the group's bits where the
// folder lets its group write; never to the world, whatever the umask. `status` is the new
// lock's own; only what differs is changed.
void GiveFolderClasses(int descriptor, const std::string& path, bool folder_just_scanned,
                       struct stat* status) {
  const std::string prefix = posix::DirectoryPrefix(path);
  struct stat folder {};
  const struct stat* scanned =
      folder_just_scanned ? posix::ScannedFolderStatus(prefix, false) : nullptr;
  if (scanned != nullptr) {
    folder = *scanned;
  } else if (::stat(posix::DirectoryToOpen(prefix), &folder) != 0) {
    folder.st_mode = 0;
  }
  // Made by root: the drop file's user must be able to open it too.
  if (status->st_uid == 0) {
    const std::string drop_name = prefix + "EXITINFO.BBS";
    const posix::Recollection recalled = posix::Recall(drop_name.c_str());
    Entry drop_file;
    if (recalled.answer == posix::Recalled::kAbsent) {
      drop_file.error = ENOENT;
    } else if (recalled.status_known) {
      drop_file = recalled.entry;
    } else if (recalled.answer == posix::Recalled::kPresent) {
      drop_file = recalled.entry;
      if (::lstat(drop_file.path.c_str(), &drop_file.status) == 0) {
        posix::LearnStatus(drop_file.path, drop_file.status);
      } else {
        drop_file.error = errno;
      }
    } else {
      drop_file = FindEntry(drop_name.c_str());
    }
    const bool modelled = drop_file.Exists() && S_ISREG(drop_file.status.st_mode);
    const struct stat& owner = modelled ? drop_file.status : folder;
    if ((modelled || folder.st_mode != 0) &&
        (owner.st_uid != status->st_uid || owner.st_gid != status->st_gid) &&
        ::fchown(descriptor, owner.st_uid, owner.st_gid) == 0) {
      status->st_uid = owner.st_uid;
      status->st_gid = owner.st_gid;
    }
  }
  const mode_t classes = (folder.st_mode & S_IWGRP) != 0 ? 0660 : 0600;
  if ((status->st_mode & 07777) != classes && ::fchmod(descriptor, classes) == 0)
    status->st_mode = (status->st_mode & S_IFMT) | classes;
}

// A lock made by this run gets its classes at its first look.
void GiveClassesIfPending(OpenLock* lock, struct stat* status) {
  if (lock == nullptr || !lock->classes_pending) return;
  lock->classes_pending = false;
  GiveFolderClasses(lock->descriptor, lock->path, true, status);
}

// The first attempt of a run: the lock file made before the folder is read, so that the one
// scan of the folder comes after no other run could change it any more. Made under its exact
// spelling, it stays only where the folder spells it no other way; else the lock is found as
// any other name is. False where the way of every later attempt must decide.
bool MadeBeforeTheScan(const char* name, FileHandle* handle) {
  if (!posix::AwaitsScan(name)) return false;
  const int descriptor = posix::OpenRetrying(name, kOpenFlags | O_CREAT | O_EXCL, 0600);
  if (descriptor < 0) return false;
  const bool scanned = posix::ScanFolderOf(name);
  if (scanned && posix::HasOtherSpelling(name)) {
    if (::unlink(name) == 0) posix::ForgetEntry(name);
    ::close(descriptor);
    return false;
  }
  posix::RememberEntry(name, S_IFREG);
  OpenLock& lock = Register(descriptor, name);
  lock.classes_pending = true;
  lock.scanned_after = scanned;
  *handle = descriptor;
  return true;
}

}  // namespace

ErrorNumber OpenLockFile(const char* name, bool may_create, FileHandle* handle, bool* created) {
  const Look seen = TakeLook();
  *created = false;
  if (may_create && MadeBeforeTheScan(name, handle)) {
    *created = true;
    return kSuccess;
  }
  // The name just found leading to the lock file this run holds open.
  if (!may_create && seen.valid && seen.named && seen.path == name &&
      S_ISREG(seen.status.st_mode)) {
    *handle = AliasOf(seen.descriptor);
    PassOn(seen);
    return kSuccess;
  }
  const Entry entry = FindEntry(name);
  if (entry.Exists() && !S_ISREG(entry.status.st_mode)) return kAccessDenied;
  int descriptor = -1;
  if (!entry.Exists()) {
    if (!may_create) return EntryError(entry.error, entry);
    descriptor = posix::OpenRetrying(entry.path, kOpenFlags | O_CREAT | O_EXCL, 0600);
    if (descriptor >= 0) {
      posix::RememberEntry(entry.path, S_IFREG);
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
  if (*created) GiveFolderClasses(descriptor, entry.path, false, &status);
  LearnIdentity(Register(descriptor, entry.path), status);
  *handle = descriptor;
  return kSuccess;
}

KernelLock TryKernelLock(FileHandle handle) {
  static_cast<void>(TakeLook());
  const int descriptor = DescriptorOf(handle);
  OpenLock* lock = Registered(descriptor);
  const posix::Lock answer = posix::TryLock(descriptor);
  const bool trust_candidate = lock != nullptr && lock->scanned_after;
  if (lock != nullptr) lock->scanned_after = false;
  struct stat status {};
  const bool looked =
      (answer == posix::Lock::kHeld || (lock != nullptr && lock->classes_pending)) &&
      ::fstat(descriptor, &status) == 0;
  if (looked && lock != nullptr) {
    LearnIdentity(*lock, status);
    if (trust_candidate && answer == posix::Lock::kHeld && status.st_nlink > 0) {
      // What the lock's maker got is what every file this run makes in the folder gets.
      posix::LearnCreationOwner(lock->path.c_str(), status.st_uid, status.st_gid);
      posix::TrustFolderOf(lock->path.c_str());
      lock->trusted = true;
    }
    GiveClassesIfPending(lock, &status);
  }
  switch (answer) {
    case posix::Lock::kBusy:
      return KernelLock::kBusy;
    case posix::Lock::kUnsupported:
      return KernelLock::kNone;
    case posix::Lock::kHeld:
      break;
  }
  // Only a file system of no block device (major 0) can be a network one.
  struct statfs file_system;
  Look after_lock = NewLook(descriptor, false, std::string(), status);
  after_lock.after_lock = true;
  if (looked && major(status.st_dev) != 0) {
    PassOn(after_lock);
    return KernelLock::kHeld;
  }
  if (::fstatfs(descriptor, &file_system) == 0 &&
      IsNetworkFileSystem(static_cast<long>(file_system.f_type)) &&
      (!looked || LocksStayOnThisClient(status.st_dev))) {
    // Granted here, unseen by the other clients: worth nothing, and let go at once.
    static_cast<void>(::flock(descriptor, LOCK_UN));
    if (lock != nullptr && lock->trusted) {
      lock->trusted = false;
      posix::DistrustFolders();
    }
    return KernelLock::kNone;
  }
  if (looked) PassOn(after_lock);
  return KernelLock::kHeld;
}

ErrorNumber ReadLockFile(FileHandle handle, char* content, std::uint32_t capacity,
                         std::uint32_t* got, std::int64_t* modified) {
  const Look seen = TakeLook();
  const int descriptor = DescriptorOf(handle);
  *got = 0;
  while (*got < capacity) {
    const ssize_t read = ::pread(descriptor, content + *got, capacity - *got, *got);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return HandleError(errno);
    if (read == 0) break;
    *got += static_cast<std::uint32_t>(read);
  }
  // Read through its name just found: that look dated it.
  if (IsAlias(handle) && seen.valid && seen.descriptor == descriptor) {
    *modified = static_cast<std::int64_t>(seen.status.st_mtim.tv_sec);
    PassOn(seen);
    return kSuccess;
  }
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return HandleError(errno);
  *modified = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  return kSuccess;
}

ErrorNumber WriteLockFile(FileHandle handle, const char* content, std::uint32_t count) {
  Look seen = TakeLook();
  const int descriptor = DescriptorOf(handle);
  OpenLock* lock = Registered(descriptor);
  if (lock != nullptr && lock->classes_pending) {
    struct stat status;
    if (::fstat(descriptor, &status) != 0) return HandleError(errno);
    LearnIdentity(*lock, status);
    GiveClassesIfPending(lock, &status);
    seen = NewLook(descriptor, false, std::string(), status);
  }
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t written = ::pwrite(descriptor, content + done, count - done, done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return HandleError(errno, posix::Request::kWrite);
    if (written == 0) return kDiskFull;
    done += static_cast<std::uint32_t>(written);
  }
  // A file no longer than the content just written ends where it does.
  if (seen.valid && seen.descriptor == descriptor && seen.status.st_size <= count) return kSuccess;
  if (::ftruncate(descriptor, count) != 0) return HandleError(errno);
  return kSuccess;
}

bool LockFileErased(FileHandle handle) {
  const Look seen = TakeLook();
  const int descriptor = DescriptorOf(handle);
  // Asked at once after the flock: the fstat that followed it answers.
  if (seen.valid && seen.after_lock && seen.descriptor == descriptor) {
    PassOn(seen);
    return seen.status.st_nlink == 0;
  }
  // Its name still leading to it tells it was not erased, and leaves the next look at that
  // name nothing to ask.
  if (const OpenLock* lock = Registered(descriptor); lock != nullptr && lock->identity_known) {
    struct stat named;
    if (::lstat(lock->path.c_str(), &named) == 0 && named.st_dev == lock->device &&
        named.st_ino == lock->inode) {
      PassOn(NewLook(descriptor, true, lock->path, named));
      return false;
    }
  }
  struct stat status;
  return ::fstat(descriptor, &status) != 0 || status.st_nlink == 0;
}

ErrorNumber EraseLockFile(const char* name) {
  const Look seen = TakeLook();
  Entry entry;
  if (seen.valid && seen.named && seen.path == name) {
    entry.path = name;
    entry.status = seen.status;
  } else {
    entry = FindEntry(name);
  }
  if (!entry.Exists()) return EntryError(entry.error, entry);
  // Read-only or not, a lock is no record; but a link under its name is not ours to erase.
  if (!S_ISREG(entry.status.st_mode)) return kAccessDenied;
  if (::unlink(entry.path.c_str()) != 0) return EntryError(errno, entry);
  posix::ForgetEntry(entry.path);
  return kSuccess;
}

void CloseLockFile(FileHandle handle) {
  const Look seen = TakeLook();
  if (IsAlias(handle)) {
    PassOn(seen);
    return;
  }
  const int descriptor = Descriptor(handle);
  // Once the lock goes, other runs may change the folder: its memory answers no more.
  if (const OpenLock* lock = Registered(descriptor); lock != nullptr && lock->trusted)
    posix::DistrustFolders();
  std::erase_if(open_locks, [&](const OpenLock& lock) { return lock.descriptor == descriptor; });
  ::close(descriptor);
}

// The flock lasts until the close: erased first, no other run can take it in between.
void CloseAndEraseLockFile(FileHandle handle, const char* name) {
  static_cast<void>(EraseLockFile(name));
  CloseLockFile(handle);
}

std::uint32_t RunIdentity() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace dropswap::platform::native
