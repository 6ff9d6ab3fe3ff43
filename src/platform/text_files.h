// SPDX-License-Identifier: MIT
// Text files, for the event log: regular files, character devices and FIFOs with a reader.
// The rules are written once here (text_files.cpp) on top of each platform's primitives: the
// lock and the FIFO's room waited for within the bound, the end-of-file mark cut, an event in
// the log whole or not at all.
#pragma once

#include <cstdint>

#include "platform/bounded_wait.h"
#include "platform/errors.h"
#include "platform/record_files.h"

namespace dropswap::platform {

// No call blocks for longer than the bound: a log locked longer, or a FIFO full longer,
// gives 5. A text file is closed with CloseFile.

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
/// loses what of them may have gone while its length is still where this write began or ended
/// (a program appending without the lock may have added to it since), locked or not. A FIFO takes
/// it whole (`count` below PIPE_BUF); one whose reader has gone gives 5.
ErrorNumber WriteTextFile(FileHandle handle, const char* text, std::uint32_t count);

/// Makes what was written as durable as the system reports before it goes on, without letting
/// go of the file's lock: a network file system's full disk or a write-behind error comes at
/// the close of a duplicate (DOS: at its commit). The failure there is the write's.
ErrorNumber CommitTextFile(FileHandle handle);

/// Closes a text file on the way out of a run that failed, ignoring every failure: the last
/// WriteTextFile is cut back off a disk file while its length is still where that write ended,
/// and a locked disk file that CreateTextFile made and that is empty again is erased.
/// A FIFO or a device keeps what it took.
void AbandonTextFile(FileHandle handle, const char* name);

}  // namespace dropswap::platform
