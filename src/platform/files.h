// SPDX-License-Identifier: MIT
// The operating system behind one narrow seam. Everything above this header speaks DOS:
// error numbers, the read-only attribute, renames that never replace, names that match
// regardless of case. Each platform has its own implementation files (files_posix.cpp,
// names_posix.cpp and text_files_posix.cpp now).
#pragma once

#include <cstdint>
#include <span>

namespace dropswap::platform {

/// The DOS error number of one file operation: 0 for success. It cannot be dropped unread.
struct [[nodiscard]] ErrorNumber {
  std::uint16_t value = 0;
  [[nodiscard]] constexpr bool Failed() const { return value != 0; }
  friend constexpr bool operator==(ErrorNumber, ErrorNumber) = default;
};

inline constexpr ErrorNumber kSuccess{0};
/// DOS's "invalid function": the file system cannot do what was asked (a hard link on FAT).
inline constexpr ErrorNumber kInvalidFunction{1};
inline constexpr ErrorNumber kFileNotFound{2};
inline constexpr ErrorNumber kPathNotFound{3};
inline constexpr ErrorNumber kTooManyOpenFiles{4};
inline constexpr ErrorNumber kAccessDenied{5};
inline constexpr ErrorNumber kReadPastEnd{100};
inline constexpr ErrorNumber kDiskFull{101};
inline constexpr ErrorNumber kWriteProtected{150};
inline constexpr ErrorNumber kGeneralFailure{162};

/// An open file: a descriptor on POSIX, a HANDLE value on Windows.
using FileHandle = std::intptr_t;

// Every function below counts as one file operation for the fault seam (fault_seam.h).
// Names: every component, the directories on the way included, is found regardless of ASCII
// case (exact spelling first); a name that finds nothing stands for the last component as
// given in the directory found.

/// Opens an existing regular file for reading and writing at position 0. A read-only file,
/// a directory or any other non-regular file gives 5; nothing is created.
ErrorNumber OpenExistingFile(const char* name, FileHandle* handle);

/// Creates a file, or truncates the existing one the name finds, for reading and writing.
/// A read-only or non-regular existing file gives 5 and is left as it was.
ErrorNumber CreateFile(const char* name, FileHandle* handle);

/// Creates a file that must not exist yet (never through a symbolic link), spelled as given,
/// with the permission bits, owner and group of `model_name` where the process may set them.
ErrorNumber CreateNewFile(const char* name, const char* model_name, FileHandle* handle);

/// Reads exactly `count` bytes at the current position; fewer gives 100.
ErrorNumber ReadFile(FileHandle handle, void* buffer, std::uint32_t count);

/// Writes exactly `count` bytes at the current position; fewer (a full disk) gives 101.
ErrorNumber WriteFile(FileHandle handle, const void* buffer, std::uint32_t count);

/// The size in bytes, without moving the position; above 2^31 - 1 it reads 2^31 - 1.
ErrorNumber MeasureFile(FileHandle handle, std::int32_t* size);

ErrorNumber CloseFile(FileHandle handle);

/// Deletes a file; a read-only file gives 5 and stays. A symbolic link itself is deleted.
ErrorNumber EraseFile(const char* name);

/// The DOS rename within a directory: when the new name finds an existing entry (in any
/// letter case) it gives 5 and changes nothing.
ErrorNumber RenameFile(const char* from, const char* to);

/// Atomically puts `temporary` in the place of the existing entry that `target` finds, so
/// that it keeps that entry's spelling; the permission bits, owner, group and access ACL
/// (DACL on Windows) are those the temporary file was created with from its model.
ErrorNumber ReplaceFile(const char* temporary, const char* target);

/// Gives the existing file `existing` the second name `new_name`, spelled as given. Like
/// RenameFile it gives 5 and changes nothing when `new_name` finds an existing entry in any
/// letter case; 1 where the file system has no hard links.
ErrorNumber LinkFile(const char* existing, const char* new_name);

// The folder of the drop files.

/// The names (paths; null entries are skipped) the run will look for, so that each folder is
/// scanned at most once however many of their components are missing under their exact
/// spelling. Replaces the names given before and forgets every folder scanned.
void ExpectNames(std::span<const char* const> names);

/// Takes the exclusive lock on the current directory, held until the process ends, waiting at
/// most 10 seconds for another holder: 5 when that wait runs out. Where the file system
/// cannot lock a directory the run goes on unlocked.
ErrorNumber LockCurrentDirectory();

/// 5 when one of `names` is a symbolic link (a reparse point) that reaches the file another
/// of them names: erasing or replacing either would lose it.
ErrorNumber CheckNoNameReachesAnother(std::span<const char* const> names);

/// 5 when `name` is one of `names` (in the current directory, in any letter case) or reaches
/// the same file as one of them.
ErrorNumber CheckNotAmong(const char* name, std::span<const char* const> names);

// Text files, for the event log: regular files, character devices and FIFOs with a reader.
// No call blocks for longer than 10 seconds: a log locked longer, or a FIFO full longer,
// gives 5.

/// Opens for reading only, as a probe of whether the file can be read at all.
ErrorNumber OpenTextFileForReading(const char* name, FileHandle* handle);

/// Creates a missing file under the name as given, never emptying one that exists; takes
/// the file's exclusive lock and positions every write at the end. A FIFO is opened for
/// writing only, and without a reader gives 5 at once.
ErrorNumber CreateTextFile(const char* name, FileHandle* handle);

/// Opens for reading and writing under the file's exclusive lock. On a disk file the first
/// end-of-file mark (0x1A) within the last 128 bytes cuts the file there; every write then
/// goes to the end. On a character device or a FIFO nothing is searched.
ErrorNumber AppendTextFile(const char* name, FileHandle* handle);

/// Writes exactly `count` bytes in one request at the end; fewer gives 101, and a disk file
/// is cut back to its length before the request. A FIFO takes it whole (`count` below
/// PIPE_BUF); one whose reader has gone gives 5.
ErrorNumber WriteTextFile(FileHandle handle, const char* text, std::uint32_t count);

// Console and standard output; failures here never change how the run ends.

/// Whether standard error is a terminal that understands VT/ANSI sequences.
bool StandardErrorIsAnsiTerminal();
void WriteStandardError(const char* bytes, std::uint32_t count);
void WriteStandardOutput(const char* bytes, std::uint32_t count);

// Clock: the local time, date and time of day from one reading, so that no event logged at
// midnight carries the next day's date with the last second of the day.
struct TimeOfDay {
  std::uint8_t hour, minute, second, hundredths;
};
struct CalendarDate {
  std::uint16_t year;
  std::uint8_t month, day, weekday;
};
struct LocalClock {
  TimeOfDay time;
  CalendarDate date;
};
LocalClock ReadClock();

// Process.

/// Opens any closed descriptor among 0 to 2 on the null device; ignores SIGPIPE and SIGXFSZ.
void PrepareProcess();

[[noreturn]] void EndProcess(std::uint8_t status);

}  // namespace dropswap::platform
