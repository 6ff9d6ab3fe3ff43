// SPDX-License-Identifier: MIT
// The node folder on POSIX: its flock, and the checks that no name reaches another's file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/bounded_wait.h"
#include "platform/node_folder.h"
#include "platform/posix/names.h"

namespace dropswap::platform::native {

namespace {

using posix::Entry;
using posix::FindEntry;
using posix::TargetStatus;

// The folder's descriptor while the attempts at its lock go on; then it stays open, so that
// the lock lasts until the process ends, however it ends.
int folder_descriptor = -1;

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

bool WritableButNotReadableBySomeClass(mode_t mode) {
  return ((mode & S_IWUSR) != 0 && (mode & S_IRUSR) == 0) ||
         ((mode & S_IWGRP) != 0 && (mode & S_IRGRP) == 0) ||
         ((mode & S_IWOTH) != 0 && (mode & S_IROTH) == 0);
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

}  // namespace

ErrorNumber TryLockCurrentDirectory() {
  if (folder_descriptor < 0) {
    struct stat folder;
    // Its user cannot open it, root can: every run must take the dot-lock, whoever it runs as.
    if (::stat(".", &folder) != 0 || WritableButNotReadableBySomeClass(folder.st_mode))
      return kInvalidFunction;
    folder_descriptor = posix::OpenRetrying(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_descriptor < 0) return kInvalidFunction;
  }
  switch (posix::TryLock(folder_descriptor)) {
    case posix::Lock::kHeld:
      return kSuccess;
    case posix::Lock::kBusy:
      return kBusy;
    case posix::Lock::kUnsupported:
      break;
  }
  // NFS without a lock manager (ENOLCK), or a file system that cannot lock a folder.
  AbandonDirectoryLock();
  return kInvalidFunction;
}

void AbandonDirectoryLock() {
  if (folder_descriptor >= 0) ::close(folder_descriptor);
  folder_descriptor = -1;
}

// The flock goes with the folder's last descriptor, which the run never shares.
void UnlockCurrentDirectory() { AbandonDirectoryLock(); }

ErrorNumber CheckNoNameReachesAnother(std::span<const char* const> names) {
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

}  // namespace dropswap::platform::native
