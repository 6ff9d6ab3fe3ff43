// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/names.h"
#include "platform/node_folder.h"

namespace dropswap::platform {

namespace posix {

std::string DirectoryPrefix(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

const char* DirectoryToOpen(const std::string& prefix) {
  return prefix.empty() ? "." : prefix.c_str();
}

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  return *a == *b;
}

namespace {

// The first in byte order wins, as a sorted DOS directory would give it.
void KeepIfBetter(const char* candidate, const char* wanted, std::string* best) {
  if (EqualIgnoringAsciiCase(candidate, wanted) &&
      (best->empty() || std::strcmp(candidate, best->c_str()) < 0))
    *best = candidate;
}

// The kind of an entry as getdents64 tells it, in S_IFMT bits; 0 where the file system
// does not say.
mode_t KindOf(unsigned char type) {
  switch (type) {
    case DT_REG:
      return S_IFREG;
    case DT_DIR:
      return S_IFDIR;
    case DT_LNK:
      return S_IFLNK;
    case DT_FIFO:
      return S_IFIFO;
    case DT_CHR:
      return S_IFCHR;
    case DT_BLK:
      return S_IFBLK;
    case DT_SOCK:
      return S_IFSOCK;
    default:
      return 0;
  }
}

// One pass over a directory with getdents64 into a buffer on the stack, where readdir() would
// allocate one on the heap; `visit` sees every entry's name and kind.
template <typename Visit>
bool ScanDirectory(int directory, Visit visit) {
  alignas(struct dirent64) char records[32768];
  ssize_t got;
  while ((got = ::getdents64(directory, records, sizeof records)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* record = reinterpret_cast<const struct dirent64*>(records + at);
      visit(record->d_name, record->d_type);
      at += record->d_reclen;
    }
  }
  return got == 0;
}

int OpenDirectory(const std::string& prefix) {
  return OpenRetrying(DirectoryToOpen(prefix), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Today's way for a name nobody announced: a scan of its folder each time.
bool ScanForName(const std::string& prefix, const char* last, std::string* best) {
  const int directory = OpenDirectory(prefix);
  if (directory < 0) return false;
  ScanDirectory(directory, [&](const char* entry, unsigned char /*type*/) {
    KeepIfBetter(entry, last, best);
  });
  ::close(directory);
  return true;
}

// An entry of a scanned folder whose name matches an expected one in some case.
struct KnownEntry {
  std::string name;
  mode_t kind = 0;  // S_IFMT bits, 0 when unknown
  bool status_known = false;
  struct stat status {};
};

// A folder scanned once: the entries whose names match an expected name in any case, kept
// current by the layer's own changes.
struct Folder {
  struct stat status;  // the folder's own, at its scan
  std::vector<KnownEntry> entries;
  bool trusted = false;  // scanned after this run made the lock it holds there
  bool creation_owner_known = false;
  uid_t creation_user = 0;
  gid_t creation_group = 0;
};

struct Alias {
  std::string prefix;  // as the layer spells it in paths
  std::size_t folder;
};

struct Memory {
  std::vector<std::string> expected;  // name components, as announced
  std::vector<Folder> folders;
  std::vector<Alias> aliases;
  bool doubted = false;
  std::uint64_t changes = 0;
};

Memory memory;

bool IsExpected(const char* name) {
  const std::size_t length = std::strlen(name);
  // The length first: a crowded folder's other names mostly differ in it. The run's own
  // lookups spell the names as announced.
  for (const std::string& e : memory.expected)
    if (e.size() == length && std::memcmp(e.data(), name, length) == 0) return true;
  return std::any_of(memory.expected.begin(), memory.expected.end(), [&](const std::string& e) {
    return e.size() == length && EqualIgnoringAsciiCase(e.c_str(), name);
  });
}

Folder* FolderByAlias(std::string_view prefix) {
  for (const Alias& alias : memory.aliases)
    if (alias.prefix == prefix) return &memory.folders[alias.folder];
  return nullptr;
}

// Several spellings of one path can reach one folder; its device and inode tell.
Folder* FolderByIdentity(const std::string& prefix, const struct stat& status) {
  for (std::size_t at = 0; at < memory.folders.size(); ++at) {
    Folder& folder = memory.folders[at];
    if (folder.status.st_dev != status.st_dev || folder.status.st_ino != status.st_ino) continue;
    memory.aliases.push_back(Alias{prefix, at});
    return &folder;
  }
  return nullptr;
}

// The memory of the folder, scanning it now if it never was; null when it cannot be read.
Folder* ScannedFolder(const std::string& prefix) {
  if (Folder* known = FolderByAlias(prefix)) return known;
  const int directory = OpenDirectory(prefix);
  if (directory < 0) return nullptr;
  struct stat status;
  if (::fstat(directory, &status) != 0) {
    ::close(directory);
    return nullptr;
  }
  if (Folder* known = FolderByIdentity(prefix, status)) {
    ::close(directory);
    return known;
  }
  Folder folder{status, {}};
  const bool whole = ScanDirectory(directory, [&](const char* entry, unsigned char type) {
    if (IsExpected(entry)) folder.entries.push_back(KnownEntry{entry, KindOf(type)});
  });
  ::close(directory);
  // A pass cut short by an error is no memory to rely on.
  if (!whole) return nullptr;
  memory.folders.push_back(std::move(folder));
  memory.aliases.push_back(Alias{prefix, memory.folders.size() - 1});
  return &memory.folders.back();
}

// For a change the layer made: the folder's memory if it has one, without scanning.
Folder* RememberedFolder(const std::string& prefix) {
  if (memory.folders.empty()) return nullptr;
  if (Folder* known = FolderByAlias(prefix)) return known;
  struct stat status;
  if (::stat(DirectoryToOpen(prefix), &status) != 0) return nullptr;
  return FolderByIdentity(prefix, status);
}

// false when the folder cannot be read at all.
bool FindInFolder(const std::string& prefix, const char* last, std::string* best) {
  if (IsExpected(last)) {
    if (const Folder* folder = ScannedFolder(prefix)) {
      for (const KnownEntry& entry : folder->entries) KeepIfBetter(entry.name.c_str(), last, best);
      return true;
    }
  }
  return ScanForName(prefix, last, best);
}

// The entry a lookup of `last` gives in the folder's memory: its exact spelling first, else
// the first match in byte order.
KnownEntry* BestMatch(Folder& folder, const char* last) {
  for (KnownEntry& entry : folder.entries)
    if (entry.name == last) return &entry;
  KnownEntry* best = nullptr;
  for (KnownEntry& entry : folder.entries) {
    if (!EqualIgnoringAsciiCase(entry.name.c_str(), last)) continue;
    if (best == nullptr || entry.name < best->name) best = &entry;
  }
  return best;
}

KnownEntry* EntryNamed(Folder& folder, const char* name) {
  for (KnownEntry& entry : folder.entries)
    if (entry.name == name) return &entry;
  return nullptr;
}

// The directory part of a name with each component found as FindEntry finds names: the exact
// spelling first, else the first match regardless of case. False when one is missing.
bool ResolvePrefix(const std::string& prefix, std::string* resolved) {
  if (prefix.empty()) {
    resolved->clear();
    return true;
  }
  struct stat status;
  if (::stat(prefix.c_str(), &status) == 0) {
    *resolved = prefix;
    return S_ISDIR(status.st_mode);
  }
  if (errno != ENOENT) return false;
  std::size_t end = prefix.size();
  while (end > 0 && prefix[end - 1] == '/') --end;
  if (end == 0) return false;
  const std::size_t slash = prefix.rfind('/', end - 1);
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string component = prefix.substr(start, end - start);
  std::string parent;
  if (!ResolvePrefix(prefix.substr(0, start), &parent)) return false;
  std::string best;
  if (!FindInFolder(parent, component.c_str(), &best) || best.empty()) return false;
  *resolved = parent + best + "/";
  return ::stat(resolved->c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The folder and the last component of a path as the layer spells it.
std::pair<std::string, const char*> Split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos
             ? std::pair{std::string(), path.c_str()}
             : std::pair{path.substr(0, slash + 1), path.c_str() + slash + 1};
}

}  // namespace

Entry FindEntry(const char* name) {
  Entry entry{name};
  if (::lstat(name, &entry.status) == 0) return entry;
  entry.error = errno;
  const std::string typed_prefix = DirectoryPrefix(entry.path);
  const char* last = name + typed_prefix.size();
  std::string prefix;
  if (!ResolvePrefix(typed_prefix, &prefix)) {
    entry.directory = Directory::kMissing;
    return entry;
  }
  if (prefix != typed_prefix) {
    // A missing name is created in the directory found, under the spelling given.
    entry.path = prefix + last;
    if (::lstat(entry.path.c_str(), &entry.status) == 0) {
      entry.error = 0;
      return entry;
    }
    entry.error = errno;
  }
  std::string best;
  if (!FindInFolder(prefix, last, &best) || best.empty()) return entry;
  // A match that vanished before its lstat counts as never found.
  std::string found = prefix + best;
  if (::lstat(found.c_str(), &entry.status) != 0) return entry;
  entry.path = std::move(found);
  entry.error = 0;
  return entry;
}

void RememberEntry(const std::string& path, mode_t kind) {
  const auto [prefix, last] = Split(path);
  if (!IsExpected(last)) return;
  Folder* folder = RememberedFolder(prefix);
  if (folder == nullptr) return;
  ++memory.changes;
  KnownEntry* entry = EntryNamed(*folder, last);
  if (entry == nullptr) {
    folder->entries.push_back(KnownEntry{last, kind});
    return;
  }
  // Made anew under a name the memory had: nothing of the old entry holds.
  *entry = KnownEntry{last, kind};
}

void ForgetEntry(const std::string& path) {
  const auto [prefix, last] = Split(path);
  if (!IsExpected(last)) return;
  Folder* folder = RememberedFolder(prefix);
  if (folder == nullptr) return;
  ++memory.changes;
  const char* const forgotten = last;
  std::erase_if(folder->entries,
                [forgotten](const KnownEntry& entry) { return entry.name == forgotten; });
}

namespace {

// The entry of `path` in the memory, without scanning; null when it has none.
KnownEntry* RememberedEntry(const std::string& path) {
  const auto [prefix, last] = Split(path);
  Folder* folder = IsExpected(last) ? RememberedFolder(prefix) : nullptr;
  return folder != nullptr ? EntryNamed(*folder, last) : nullptr;
}

}  // namespace

void MoveEntry(const std::string& from, const std::string& to) {
  const KnownEntry* source = RememberedEntry(from);
  const KnownEntry moved = source != nullptr ? *source : KnownEntry{};
  ForgetEntry(from);
  RememberEntry(to, moved.kind);
  if (KnownEntry* target = RememberedEntry(to)) {
    target->status_known = moved.status_known;
    target->status = moved.status;
  }
}

void LearnStatus(const std::string& path, const struct stat& status) {
  const auto [prefix, last] = Split(path);
  if (!IsExpected(last)) return;
  Folder* folder = FolderByAlias(prefix);
  if (folder == nullptr) return;
  KnownEntry* entry = EntryNamed(*folder, last);
  if (entry == nullptr) return;
  entry->kind = status.st_mode & S_IFMT;
  entry->status_known = true;
  entry->status = status;
}

std::uint64_t FolderChanges() { return memory.changes; }

Recollection Recall(const char* name) {
  Recollection recalled;
  if (memory.doubted || memory.folders.empty()) return recalled;
  // Cheap before anything is built: a folder this run holds, an announced name.
  const char* const slash = std::strrchr(name, '/');
  const std::string_view prefix(name,
                                slash == nullptr ? 0 : static_cast<std::size_t>(slash - name) + 1);
  const char* last = name + prefix.size();
  Folder* folder = FolderByAlias(prefix);
  if (folder == nullptr || !folder->trusted || !IsExpected(last)) return recalled;
  const KnownEntry* entry = BestMatch(*folder, last);
  if (entry == nullptr) {
    recalled.answer = Recalled::kAbsent;
    recalled.entry.path = name;
    recalled.entry.error = ENOENT;
    return recalled;
  }
  recalled.answer = Recalled::kPresent;
  recalled.entry.path.reserve(prefix.size() + entry->name.size());
  recalled.entry.path.append(prefix).append(entry->name);
  recalled.kind_known = entry->kind != 0;
  recalled.status_known = entry->status_known;
  if (entry->status_known) {
    recalled.entry.status = entry->status;
  } else {
    recalled.entry.status.st_mode = entry->kind;
  }
  return recalled;
}

void DoubtMemory() { memory.doubted = true; }

bool AwaitsScan(const char* name) {
  const std::string prefix = DirectoryPrefix(name);
  return !memory.doubted && IsExpected(name + prefix.size()) && FolderByAlias(prefix) == nullptr;
}

bool ScanFolderOf(const char* name) { return ScannedFolder(DirectoryPrefix(name)) != nullptr; }

bool HasOtherSpelling(const char* name) {
  const std::string prefix = DirectoryPrefix(name);
  const char* last = name + prefix.size();
  Folder* folder = FolderByAlias(prefix);
  if (folder == nullptr) return false;
  return std::any_of(folder->entries.begin(), folder->entries.end(), [&](const KnownEntry& e) {
    return e.name != last && EqualIgnoringAsciiCase(e.name.c_str(), last);
  });
}

void TrustFolderOf(const char* name) {
  if (Folder* folder = FolderByAlias(DirectoryPrefix(name))) folder->trusted = true;
}

void DistrustFolders() {
  for (Folder& folder : memory.folders) folder.trusted = false;
}

const struct stat* ScannedFolderStatus(const std::string& prefix, bool trusted) {
  const Folder* folder = FolderByAlias(prefix);
  if (folder == nullptr || (trusted && (!folder->trusted || memory.doubted))) return nullptr;
  return &folder->status;
}

void LearnCreationOwner(const char* name, uid_t user, gid_t group) {
  Folder* folder = FolderByAlias(DirectoryPrefix(name));
  if (folder == nullptr) return;
  folder->creation_owner_known = true;
  folder->creation_user = user;
  folder->creation_group = group;
}

bool CreationOwner(const std::string& path, uid_t* user, gid_t* group) {
  const Folder* folder = FolderByAlias(DirectoryPrefix(path));
  if (folder == nullptr || !folder->creation_owner_known) return false;
  *user = folder->creation_user;
  *group = folder->creation_group;
  return true;
}

int TargetStatus(const Entry& entry, struct stat* status) {
  if (!entry.Exists()) return entry.error;
  if (!S_ISLNK(entry.status.st_mode)) {
    *status = entry.status;
    return 0;
  }
  return ::stat(entry.path.c_str(), status) == 0 ? 0 : errno;
}

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), flags, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

bool Admissible(const struct stat& status, Kinds kinds, Access access) {
  if (S_ISREG(status.st_mode)) return access == Access::kRead || (status.st_mode & S_IWUSR) != 0;
  if (kinds == Kinds::kRegular) return false;
  return S_ISCHR(status.st_mode) || (kinds == Kinds::kTextTarget && S_ISFIFO(status.st_mode));
}

ErrorNumber OpenAdmissible(const Entry& entry, int flags, Kinds kinds, Access access,
                           int* descriptor, struct stat* status) {
  if (const int code = TargetStatus(entry, status); code != 0) return EntryError(code, entry);
  if (!Admissible(*status, kinds, access)) return kAccessDenied;
  const mode_t kind = status->st_mode & S_IFMT;
  const int opened = OpenRetrying(entry.path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // A link that took the entry's place since its lstat is refused like any other link.
  if (opened < 0 && errno == ELOOP && (flags & O_NOFOLLOW) != 0) return kAccessDenied;
  if (opened < 0) return EntryError(errno, entry);
  // The kind must still be the one the flags were chosen for.
  if (::fstat(opened, status) != 0 || (status->st_mode & S_IFMT) != kind ||
      !Admissible(*status, kinds, access))
    return CloseAndGive(opened, kAccessDenied);
  *descriptor = opened;
  return kSuccess;
}

void WriteEverything(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(descriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

Lock TryLock(int descriptor) {
  for (;;) {
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return Lock::kHeld;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? Lock::kBusy : Lock::kUnsupported;
  }
}

}  // namespace posix

void ExpectNames(std::span<const char* const> names) {
  posix::memory = posix::Memory{};
  for (const char* name : names) {
    if (name == nullptr) continue;
    const std::string path = name;
    for (std::size_t start = 0; start < path.size();) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      std::string component = path.substr(start, end - start);
      if (!component.empty() && !posix::IsExpected(component.c_str()))
        posix::memory.expected.push_back(std::move(component));
      start = end + 1;
    }
  }
}

}  // namespace dropswap::platform
