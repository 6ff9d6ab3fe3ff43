// SPDX-License-Identifier: MIT
// What each platform folder (linux/, windows/, dos/) provides below the seam: the operations as
// the system does them, uncounted. One the seam only counts has the seam's operation's own
// signature, named here by decltype, so that it is written once. The seam's shared code
// (src/platform/*.cpp) calls them, counts them for the test seam and applies the rules that are the
// same everywhere; nothing above src/platform/ includes this header. (exitinfo's input files, which
// DOS has not, keep theirs in input_file.h.)
#pragma once

#include <cstdint>
#include <span>

#include "platform/clock.h"
#include "platform/folder_lock.h"
#include "platform/node_folder.h"
#include "platform/process.h"
#include "platform/record_files.h"
#include "platform/text_files.h"

namespace dropswap::platform::native {

// The clock (clock.h).
decltype(platform::ReadClock) ReadClock;

// The folder's lock file (folder_lock.h).
/// What the kernel answers to one attempt at its exclusive lock on the open lock file.
enum class KernelLock : std::uint8_t {
  kHeld,  // granted, and kept by every process that asks for it
  kBusy,  // another process holds it
  kNone,  // no lock that others would see here (no lock manager, locks local to one client)
};

/// Opens the lock file `name` for reading and writing without following a link or blocking on
/// a FIFO; where `may_create` and it is missing, creates it exclusively (`*created` then true)
/// with the folder's own read and write classes, whatever the umask. An entry that is not a
/// regular file gives 5; a lock file being erased by another process answers 33, as busy.
ErrorNumber OpenLockFile(const char* name, bool may_create, FileHandle* handle, bool* created);

/// One attempt at the kernel's exclusive lock on the open lock file, on a byte range beyond its
/// content where such locks are mandatory. The lock goes with the file's close.
KernelLock TryKernelLock(FileHandle handle);

/// Reads up to `capacity` bytes from the start of the open lock file into `content`; `*got`
/// says how many. `*modified` is its modification time in seconds on the file system's own
/// clock (any epoch, the same for every file of the folder; 0 where it dates no file).
ErrorNumber ReadLockFile(FileHandle handle, char* content, std::uint32_t capacity,
                         std::uint32_t* got, std::int64_t* modified);

/// Writes `content` at the start of the open lock file and cuts it there.
ErrorNumber WriteLockFile(FileHandle handle, const char* content, std::uint32_t count);

/// Whether the open lock file has lost its last name: its holder erased it at its end.
bool LockFileErased(FileHandle handle);

/// Erases the lock file `name`, read-only or not; never what a link reaches.
ErrorNumber EraseLockFile(const char* name);

/// Closes the lock file, and with it the kernel's lock.
void CloseLockFile(FileHandle handle);

/// Erases the lock file `name` that `handle` holds open and closes it, in the order the system
/// makes safe: where the kernel's lock lasts until the close, the erase comes first, so that no
/// run takes the lock between the two; where an open file must not be erased (DOS), the close.
/// Failures are ignored.
void CloseAndEraseLockFile(FileHandle handle, const char* name);

/// A number that tells this run from any other running at the same moment.
std::uint32_t RunIdentity();

// The checks of the names (node_folder.h).
decltype(platform::CheckNoNameReachesAnother) CheckNoNameReachesAnother;
/// Where `name` leads, past the check of its own last component.
decltype(platform::CheckNotAmong) CheckNotAmong;
decltype(platform::CheckReplaceAllowed) CheckReplaceAllowed;

/// The characters after which a path's next component begins: the folder separators, and on
/// DOS and Windows a drive's colon.
const char* ComponentEnds();

// The process (process.h).
/// Ends the process at once with `status`.
[[noreturn]] decltype(platform::EndProcess) EndProcess;

// Record files and their names (record_files.h).
decltype(platform::OpenExistingFile) OpenExistingFile;
decltype(platform::CreateNewFile) CreateNewFile;
decltype(platform::ReadFile) ReadFile;
decltype(platform::WriteFile) WriteFile;
decltype(platform::MeasureFile) MeasureFile;
decltype(platform::CloseFile) CloseFile;
decltype(platform::EraseFile) EraseFile;
decltype(platform::RenameFile) RenameFile;
decltype(platform::ReplaceExistingFile) ReplaceExistingFile;
decltype(platform::LinkFile) LinkFile;

// Text files: the log (text_files.h).
enum class TextKind : std::uint8_t { kDiskFile, kDevice, kFifo };

/// A position or a length in a text file.
using TextOffset = std::int64_t;

ErrorNumber OpenTextFileForReading(const char* name, FileHandle* handle);

/// Creates a missing file under the name as given, or opens the existing one without emptying
/// it, for writing at the end; a FIFO for writing only, failing without a reader. `*created`
/// says whether this call made the file.
ErrorNumber CreateTextFile(const char* name, FileHandle* handle, TextKind* kind, bool* created);

/// Opens an existing text file for reading and for writing at the end; a FIFO or a device for
/// writing only.
ErrorNumber OpenTextFile(const char* name, FileHandle* handle, TextKind* kind);

/// One attempt at a disk file's exclusive lock: busy while another process holds it; done with
/// `*locked` false where the file system has no locks.
TryAnswer TryLockTextFile(FileHandle handle, bool* locked);

ErrorNumber TextFileSize(FileHandle handle, TextOffset* size);

/// Reads up to `count` bytes at `offset`; `*got` says how many came.
ErrorNumber ReadTextAt(FileHandle handle, TextOffset offset, void* buffer, std::uint32_t count,
                       std::uint32_t* got);

/// Cuts a disk file to `length` bytes.
ErrorNumber CutTextFile(FileHandle handle, TextOffset length);

/// Where the next write of a disk file would start without its append rule: after a write,
/// where that write ended.
ErrorNumber TextFilePosition(FileHandle handle, TextOffset* position);

/// Whether an open disk file has lost its last name (erased by a run that made it and gave it
/// up while this one waited for its lock).
ErrorNumber TextFileErased(FileHandle handle, bool* erased);

/// Erases `name` when it is the open disk file itself, not a link to it; otherwise leaves it.
ErrorNumber EraseTextFile(FileHandle handle, const char* name);

/// One write request of `count` bytes at the end; `*stored` says how many went. Busy when a
/// FIFO has no room for all of them now.
TryAnswer AppendText(FileHandle handle, const char* text, std::uint32_t count,
                     std::uint32_t* stored);

/// Closes a duplicate of the handle, which reports what the file system kept back until a
/// close, the file's lock staying with the handle (POSIX close(dup); DOS 45h, then 3Eh);
/// Windows flushes a remote volume's file only.
ErrorNumber CommitTextFile(FileHandle handle);

}  // namespace dropswap::platform::native
