// SPDX-License-Identifier: MIT
// The log's text files on DOS, one attempt each: the rules over them (the bounded wait for the
// lock, the end-of-file mark cut, the cut-back after a short write) are text_file_rules.cpp's.
#pragma once

#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/files.h"

namespace dropswap::platform::dos {

enum class TextKind : std::uint8_t { kDiskFile, kDevice };

/// What TryLockTextFile answers while another process holds the lock (DOS's lock violation).
inline constexpr ErrorNumber kBusy{33};

ErrorNumber OpenTextFileForReading(const char* name, Handle* handle);

/// Creates a missing file under the name as given, or opens the existing one without emptying
/// it (another node may have made it meanwhile); a read-only file gives 5.
ErrorNumber CreateTextFile(const char* name, Handle* handle, TextKind* kind);

/// Opens an existing text file for reading and writing; a read-only file gives 5.
ErrorNumber OpenTextFile(const char* name, Handle* handle, TextKind* kind);

/// One attempt at a disk file's lock: kBusy while another holds it; success with `*locked`
/// false where DOS has no locks (no SHARE). The lock is given back at the close.
ErrorNumber TryLockTextFile(Handle handle, bool* locked);

ErrorNumber TextFileSize(Handle handle, std::int32_t* size);

/// Reads up to `count` bytes at `offset`; `*got` says how many came.
ErrorNumber ReadTextAt(Handle handle, std::int32_t offset, void* buffer, std::uint16_t count,
                       std::uint16_t* got);

/// Cuts a disk file to `length` bytes.
ErrorNumber CutTextFile(Handle handle, std::int32_t length);

/// One write of `count` bytes at the end of a disk file, or to a device; `*stored` says how
/// many went.
ErrorNumber AppendText(Handle handle, const char* text, std::uint16_t count, std::uint16_t* stored);

}  // namespace dropswap::platform::dos
