// SPDX-License-Identifier: MIT
// Inside the POSIX layer: how names are found, and what the layer's implementation files share.
// Nothing outside src/platform/linux/ includes it but the layer's own tests.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/linux/errors.h"
#include "platform/record_files.h"

namespace dropswap::platform::posix {

// What finding a name learned (the entry's own lstat), so that no operation asks twice.
struct Entry {
  std::string path;  // as found; when nothing was found, the directory found and the last
                     // component as given
  int error = 0;     // why nothing was found
  Directory directory = Directory::kExists;
  struct stat status {};
  [[nodiscard]] bool Exists() const { return error == 0; }
};

/// DOS finds names regardless of case: every component under its exact spelling first, else
/// the first match in byte order. A folder is scanned at most once a run for a name that
/// ExpectNames announced; other names are looked for afresh each time.
Entry FindEntry(const char* name);

/// The layer made `path` (a name as FindEntry gives it) exist, or removed it: keeps the memory
/// of scanned folders current. Every create, link, rename and erase calls them once it has
/// succeeded. `kind` is the S_IFMT bits of what was made, 0 where the layer does not know.
void RememberEntry(const std::string& path, mode_t kind = 0);
void ForgetEntry(const std::string& path);

/// A rename by the layer: `to` is now what `from` was, kind and status with it.
void MoveEntry(const std::string& from, const std::string& to);

/// The layer's own look at `path` (an lstat, or an fstat of what it opened there without
/// following a link) answered `status`.
void LearnStatus(const std::string& path, const struct stat& status);

/// Counts the changes the layer made to any folder in its memory: a look taken before one is
/// no longer worth anything.
std::uint64_t FolderChanges();

// Where this run holds the folder's lock, and scanned the folder only after it made the lock
// file, no other run changes the folder: the memory then answers for the announced names in
// it, and the calls that do the work tell the rest.

/// What the memory of a folder this run holds tells of a name without a call; kUnknown sends
/// the caller to FindEntry (a name not announced, a folder not scanned under the lock, a call
/// that answered against the memory since).
enum class Recalled : std::uint8_t { kUnknown, kAbsent, kPresent };

struct Recollection {
  Recalled answer = Recalled::kUnknown;
  /// The path as the folder spells it (the name as given when absent); when present,
  /// status.st_mode holds the entry's kind where `kind_known`, and all of status where
  /// `status_known`.
  Entry entry;
  bool kind_known = false;
  bool status_known = false;
};

Recollection Recall(const char* name);

/// A call made on the memory's word answered otherwise: it answers nothing more this run.
void DoubtMemory();

/// Whether `name` is announced and its folder not yet scanned: a lock made there now comes
/// before the scan that learns the folder.
bool AwaitsScan(const char* name);

/// Scans the folder of `name` now; false when it cannot be read.
bool ScanFolderOf(const char* name);

/// Whether the folder of `name` holds another spelling of its last component.
bool HasOtherSpelling(const char* name);

/// This run holds the lock of the folder of `name`, made before its scan: the memory answers
/// for it. Given up when the lock is (DistrustFolders).
void TrustFolderOf(const char* name);
void DistrustFolders();

/// The folder's own status as its scan found it; null when it was not scanned, and with
/// `trusted` unless that scan answers for the folder.
const struct stat* ScannedFolderStatus(const std::string& prefix, bool trusted);

/// The owner and group a file this run creates in the folder of `name` gets, as its lock
/// file got them; false when unknown.
void LearnCreationOwner(const char* name, uid_t user, gid_t group);
bool CreationOwner(const std::string& path, uid_t* user, gid_t* group);

inline int Descriptor(FileHandle handle) { return static_cast<int>(handle); }

inline ErrorNumber HandleError(int code, Request request = Request::kOther) {
  return ErrorFromErrno(code, Directory::kExists, request);
}

inline ErrorNumber EntryError(int code, const Entry& entry) {
  return ErrorFromErrno(code, entry.directory, Request::kOther);
}

/// An open follows a symbolic link, so its target is what an open would reach.
int TargetStatus(const Entry& entry, struct stat* status);

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0);

inline ErrorNumber CloseAndGive(int descriptor, ErrorNumber error) {
  ::close(descriptor);
  return error;
}

enum class Kinds : std::uint8_t { kRegular, kRegularOrCharacterDevice, kTextTarget };
enum class Access : std::uint8_t { kRead, kWrite };

/// A regular file without its owner-write bit is read-only, for root as well. A text target
/// is a regular file, a character device or a FIFO.
bool Admissible(const struct stat& status, Kinds kinds, Access access);

/// Opens an admissible entry; the kind is checked before the open too, so that no FIFO or
/// device is ever opened by mistake. With O_NOFOLLOW in `flags` a link found at the open is
/// refused (kAccessDenied), not reported as a path not found.
ErrorNumber OpenAdmissible(const Entry& entry, int flags, Kinds kinds, Access access,
                           int* descriptor, struct stat* status);

/// Everything up to and including the last slash; empty for a name in the current directory.
std::string DirectoryPrefix(const std::string& name);

/// The directory a prefix names, "." for the empty one.
const char* DirectoryToOpen(const std::string& prefix);

/// Whether two names are the same but for the letter case of ASCII letters.
bool EqualIgnoringAsciiCase(const char* a, const char* b);

/// Writes all of `bytes` to `descriptor`, giving up quietly at the first failure: standard
/// output and standard error, whose failures never change how the run ends.
void WriteEverything(int descriptor, const char* bytes, std::size_t count);

enum class Lock : std::uint8_t { kHeld, kBusy, kUnsupported };

/// One attempt at the exclusive flock of `descriptor`. kUnsupported where the file system
/// cannot lock, which the callers take as running unlocked.
Lock TryLock(int descriptor);

}  // namespace dropswap::platform::posix
