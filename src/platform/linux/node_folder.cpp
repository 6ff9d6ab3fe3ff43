// SPDX-License-Identifier: MIT
// The node folder on POSIX: the checks that no name reaches another's file.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/names.h"
#include "platform/node_folder.h"
#include "platform/primitives.h"

namespace dropswap::platform::native {

namespace {

using posix::Entry;
using posix::FindEntry;
using posix::TargetStatus;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The kernel's own limit for one path, links inside links included.
constexpr int kLinksFollowed = 40;

enum class Resolved : std::uint8_t { kReached, kUnreachable, kLooping };

// Where an open of `path` that may create its file lands, found as the kernel finds it: each
// link followed, 40 for the whole path, a dangling last link followed by its name.
Resolved ResolveAsTheSystemDoes(const std::string& path, std::string* reached) {
  std::vector<std::string> pending;  // the components still to walk, the next one last
  const auto push_components = [&pending](const std::string& text) {
    std::vector<std::string> components;
    for (std::size_t start = 0; start <= text.size();) {
      std::size_t end = text.find('/', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) components.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    pending.insert(pending.end(), components.rbegin(), components.rend());
  };
  std::string walked = path.starts_with('/') ? "/" : "";
  push_components(path);
  int links = 0;
  while (!pending.empty()) {
    const std::string component = std::move(pending.back());
    pending.pop_back();
    if (component == ".") continue;
    if (component == "..") {
      // Every component walked is a real folder, so its parent is the text before it.
      const std::string folder =
          walked.ends_with('/') && walked.size() > 1 ? walked.substr(0, walked.size() - 1) : walked;
      if (folder == "/") continue;
      if (folder.empty() || folder == ".." || folder.ends_with("/..")) {
        walked = folder.empty() ? "../" : folder + "/../";
        continue;
      }
      walked = posix::DirectoryPrefix(folder);
      continue;
    }
    std::string candidate = walked;
    if (!candidate.empty() && !candidate.ends_with('/')) candidate += '/';
    candidate += component;
    struct stat status;
    if (::lstat(candidate.c_str(), &status) != 0) {
      if (errno == ELOOP || errno == ENAMETOOLONG) return Resolved::kLooping;
      // Only the last component may be missing: the open creates it under this name.
      if (errno != ENOENT || !pending.empty()) return Resolved::kUnreachable;
      *reached = std::move(candidate);
      return Resolved::kReached;
    }
    if (S_ISLNK(status.st_mode)) {
      if (++links > kLinksFollowed) return Resolved::kLooping;
      char target[4096];
      const ssize_t length = ::readlink(candidate.c_str(), target, sizeof target);
      if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
        return Resolved::kUnreachable;
      const std::string text(target, static_cast<std::size_t>(length));
      if (text.starts_with('/'))
        walked.assign(1, '/');  // "= \"/\"" trips a false g++ 12 -Wrestrict
      push_components(text);
      continue;
    }
    if (!pending.empty() && !S_ISDIR(status.st_mode)) return Resolved::kUnreachable;
    walked = std::move(candidate);
  }
  *reached = walked;
  return Resolved::kReached;
}

// CAP_FOWNER in the effective set, which lets root (and only a root that kept it) replace
// another user's entry in a sticky folder.
bool HoldsOwnerOverride() {
  constexpr int kOwnerOverride = 3;  // CAP_FOWNER
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status != nullptr) {
    char line[256];
    unsigned long long effective = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr)
      found = std::sscanf(line, "CapEff: %llx", &effective) == 1;
    std::fclose(status);
    if (found) return (effective >> kOwnerOverride & 1U) != 0;
  }
  // Without /proc (a chroot) the kernel answers the same question.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[0].effective >> kOwnerOverride & 1U) != 0;
}

}  // namespace

ErrorNumber CheckNoNameReachesAnother(std::span<const char* const> names) {
  // Where the memory knows every name's kind and none is a link, no name reaches another.
  bool all_known_unlinked = true;
  for (const char* name : names) {
    const posix::Recollection known = posix::Recall(name);
    all_known_unlinked =
        all_known_unlinked && (known.answer == posix::Recalled::kAbsent ||
                               (known.answer == posix::Recalled::kPresent && known.kind_known &&
                                !S_ISLNK(known.entry.status.st_mode)));
  }
  if (all_known_unlinked) return kSuccess;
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

const char* ComponentEnds() { return "/"; }

ErrorNumber CheckNotAmong(const char* name, std::span<const char* const> names) {
  // The entry the name finds, in any letter case.
  const Entry entry = FindEntry(name);
  if (LastComponentIsOneOf(entry.path.c_str(), names)) return kAccessDenied;
  std::string reached;
  switch (ResolveAsTheSystemDoes(entry.path, &reached)) {
    case Resolved::kLooping:
      return kAccessDenied;
    case Resolved::kUnreachable:
      // The open fails on its own, and creates nothing.
      return kSuccess;
    case Resolved::kReached:
      break;
  }
  if (LastComponentIsOneOf(reached.c_str(), names)) return kAccessDenied;
  // A second hard link to one of the files, under a name of its own.
  struct stat file;
  if (::stat(reached.c_str(), &file) != 0) return kSuccess;
  // A second name may be another node's drop file (or become one), which no look here can rule
  // out: such a log is refused.
  if (S_ISREG(file.st_mode) && file.st_nlink > 1) return kAccessDenied;
  for (const char* candidate : names) {
    struct stat other;
    if (TargetStatus(FindEntry(candidate), &other) == 0 && SameFile(file, other))
      return kAccessDenied;
  }
  return kSuccess;
}

ErrorNumber CheckReplaceAllowed(const char* name) {
  struct stat folder, file;
  // The folder as its scan under the lock found it, where that scan answers for it.
  if (const struct stat* scanned = posix::ScannedFolderStatus(std::string(), true)) {
    folder = *scanned;
  } else if (::stat(".", &folder) != 0) {
    return kSuccess;
  }
  if ((folder.st_mode & S_ISVTX) == 0) return kSuccess;
  const posix::Recollection known = posix::Recall(name);
  const Entry entry = known.status_known || known.answer == posix::Recalled::kAbsent
                          ? known.entry
                          : FindEntry(name);
  if (!entry.Exists()) return kSuccess;
  file = entry.status;
  const uid_t user = ::geteuid();
  if (user == folder.st_uid || user == file.st_uid || HoldsOwnerOverride()) return kSuccess;
  return kAccessDenied;
}

}  // namespace dropswap::platform::native
