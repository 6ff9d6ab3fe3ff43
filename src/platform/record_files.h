// SPDX-License-Identifier: MIT
// Record files and their names. Everything above this header speaks DOS: error numbers, the
// read-only attribute, renames that never replace, names that match regardless of case.
// Each operation is the platform's primitive of the same name (platform/primitives.h),
// counted by the test seam first (record_files.cpp).
#pragma once

#include <cstdint>

#include "platform/errors.h"

namespace dropswap::platform {

/// An open file: a descriptor on POSIX, a HANDLE value on Windows.
using FileHandle = std::intptr_t;

// Names: every component, the directories on the way included, is found regardless of ASCII
// case (exact spelling first); a name that finds nothing stands for the last component as
// given in the directory found.

/// Opens an existing regular file for reading and writing at position 0. A read-only file,
/// a directory or any other non-regular file gives 5; nothing is created.
ErrorNumber OpenExistingFile(const char* name, FileHandle* handle);

/// Creates a file that must not exist yet (never through a symbolic link), spelled as given,
/// with the permission bits, owner and group of `model_name` where the process may set them.
ErrorNumber CreateNewFile(const char* name, const char* model_name, FileHandle* handle);

/// Reads exactly `count` bytes at the current position; fewer gives 100.
ErrorNumber ReadFile(FileHandle handle, void* buffer, std::uint32_t count);

/// Writes exactly `count` bytes at the current position; fewer (a full disk) gives 101.
ErrorNumber WriteFile(FileHandle handle, const void* buffer, std::uint32_t count);

/// The size in bytes, without moving the position; above 2^31 - 1 it reads 2^31 - 1.
ErrorNumber MeasureFile(FileHandle handle, std::int32_t* size);

/// Closes a record file or a text file.
ErrorNumber CloseFile(FileHandle handle);

/// Deletes a file; a read-only file gives 5 and stays. A symbolic link itself is deleted.
ErrorNumber EraseFile(const char* name);

/// The DOS rename within a directory: when the new name finds an existing entry (in any
/// letter case) it gives 5 and changes nothing.
ErrorNumber RenameFile(const char* from, const char* to);

/// Atomically puts `temporary` in the place of the existing entry that `target` finds, so
/// that it keeps that entry's spelling; the permission bits, owner, group and access ACL
/// (DACL on Windows) are those the temporary file was created with from its model. 1 where
/// the system has no atomic replace (DOS): the caller then erases and renames, two steps.
ErrorNumber ReplaceExistingFile(const char* temporary, const char* target);

/// Gives the existing file `existing` the second name `new_name`, spelled as given. Like
/// RenameFile it gives 5 and changes nothing when `new_name` finds an existing entry in any
/// letter case; 1 where the file system has no hard links.
ErrorNumber LinkFile(const char* existing, const char* new_name);

// Looks that change nothing: each platform's primitives, not counted.

/// Which file a name reaches: device and inode on POSIX, volume serial number and
/// file index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend constexpr bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// The identity of the entry `name` finds, never through a symbolic link: 2 when there is
/// none; 1 where the system cannot tell (DOS).
ErrorNumber IdentifyFile(const char* name, FileIdentity* identity);

/// The last component of the entry `name` finds, as its folder spells it, into `spelling`
/// (`capacity` bytes, the NUL included); `name` itself when none is found or it does not fit.
void LearnSpelling(const char* name, char* spelling, std::uint32_t capacity);

/// What an entry is, as the line that names a failure's cause tells it.
enum class EntryKind : std::uint8_t {
  kMissing,        // nothing of that name in its folder
  kFolderMissing,  // a folder on the way is not there
  kFile,           // a regular file
  kDirectory,
  kLink,    // a symbolic link or another reparse point, or a name whose file is elsewhere
  kFifo,    // a FIFO or a pipe
  kDevice,  // a character or block device, or a DOS device name
  kOther,
};

struct EntryDescription {
  EntryKind kind = EntryKind::kMissing;
  bool read_only = false;  // the owner-write bit clear, or the read-only attribute
  std::int32_t size = 0;   // of a regular file; above 2^31 - 1 it reads 2^31 - 1
};

/// What `name` finds, never through a link; changes nothing.
EntryDescription DescribeEntry(const char* name);

}  // namespace dropswap::platform
