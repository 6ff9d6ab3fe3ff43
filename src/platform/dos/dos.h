// SPDX-License-Identifier: MIT
// The DOS services the program uses, one function a service: int 21h, the video BIOS (int 10h)
// and the BIOS data area. A .COM program runs in one segment: CS = DS = ES = SS, and every
// pointer is an offset in it. Each file service gives the error number as the program counts it
// (errors.h), 0 for success.
#pragma once

#include <cstdint>

#include "platform/errors.h"

namespace dropswap::platform::dos {

using Handle = std::uint16_t;

inline constexpr std::uint16_t kReadOnly = 0x01;
inline constexpr std::uint16_t kHidden = 0x02;
inline constexpr std::uint16_t kSystem = 0x04;
inline constexpr std::uint16_t kVolumeLabel = 0x08;
inline constexpr std::uint16_t kDirectory = 0x10;
inline constexpr std::uint16_t kArchive = 0x20;

/// The access of 3Dh, in compatibility mode; kReadWriteDenyNone shares the file with every
/// other process that opens it so, under SHARE.
enum class Access : std::uint8_t {
  kRead = 0,
  kWrite = 1,
  kReadWrite = 2,
  kReadWriteDenyNone = 0x42
};
enum class SeekFrom : std::uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// Files (int 21h).
ErrorNumber Open(const char* name, Access access, Handle* handle);                        // 3Dh
ErrorNumber Create(const char* name, Handle* handle);                                     // 3Ch
ErrorNumber CreateNew(const char* name, Handle* handle);                                  // 5Bh
ErrorNumber Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t* done);  // 3Fh
/// A count of 0 cuts the file at the position.
ErrorNumber Write(Handle handle, const void* bytes, std::uint16_t count,
                  std::uint16_t* done);  // 40h
ErrorNumber Seek(Handle handle, SeekFrom from, std::int32_t offset, std::uint32_t* position);
ErrorNumber Close(Handle handle);                         // 3Eh
ErrorNumber Duplicate(Handle handle, Handle* duplicate);  // 45h
/// Writes the file's buffers and its directory entry (size, time stamp), so that another
/// handle on it sees what this one wrote: 68h, and a duplicate's close before DOS 3.3.
ErrorNumber Commit(Handle handle);     // 68h
ErrorNumber Delete(const char* name);  // 41h
/// An existing entry of that name gives 5.
ErrorNumber MakeDirectory(const char* name);    // 39h
ErrorNumber RemoveDirectory(const char* name);  // 3Ah
/// Never replaces: an existing new name gives 5.
ErrorNumber Rename(const char* from, const char* to);                    // 56h
ErrorNumber GetAttributes(const char* name, std::uint16_t* attributes);  // 4300h
ErrorNumber SetAttributes(const char* name, std::uint16_t attributes);   // 4301h
/// The canonical form of `name` (drive, full path, upper case, SUBST and JOIN resolved).
ErrorNumber Truename(const char* name, char (&canonical)[128]);  // 60h
/// Opens `name` if it exists, creates it otherwise (DOS 4 and later); `created` tells which.
ErrorNumber OpenOrCreate(const char* name, Handle* handle, bool* created);  // 6Ch
/// Locks or unlocks bytes of an open file; without SHARE DOS answers 1.
ErrorNumber Lock(Handle handle, std::uint32_t offset, std::uint32_t length);    // 5C00h
ErrorNumber Unlock(Handle handle, std::uint32_t offset, std::uint32_t length);  // 5C01h
/// Whether SHARE is installed (int 2Fh AX=1000h answers AL=FFh): only then are 5Ch's locks
/// seen by other processes.
bool ShareInstalled();
/// A file's time stamp as DOS keeps it: the packed date (year - 1980, month, day) and the
/// packed time (hours, minutes, seconds / 2), as for the folder lock's age.
struct FileTime {
  std::uint16_t date, time;
};
ErrorNumber GetFileTime(Handle handle, FileTime* stamp);  // 5700h
/// Whether the handle stands for a character device rather than a disk file.
ErrorNumber IsDevice(Handle handle, bool* device);  // 4400h

// Clock.
struct Date {
  std::uint16_t year;
  std::uint8_t month, day, weekday;
};
struct Time {
  std::uint8_t hour, minute, second, hundredths;
};
Date ReadDate();  // 2Ah
Time ReadTime();  // 2Ch
/// The BIOS timer count at 0040:006Ch: 18.2 a second, back to 0 at midnight.
std::uint32_t ReadTicks();
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;
/// Ticks from `start` to `now`, across one midnight.
constexpr std::uint32_t TicksBetween(std::uint32_t start, std::uint32_t now) {
  return now >= start ? now - start : now + kTicksPerDay - start;
}
static_assert(TicksBetween(100, 282) == 182);
static_assert(TicksBetween(kTicksPerDay - 10, 172) == 182);

// Process.
/// The command tail from the program segment prefix at 80h: its length, then its bytes.
std::uint8_t CommandTailLength();
const char* CommandTailText();
[[noreturn]] void Exit(std::uint8_t status);  // 4Ch
/// The segment of the program segment prefix: a .COM program's one segment.
std::uint16_t ProgramSegment();

// The video BIOS (int 10h).
struct VideoMode {
  std::uint8_t mode;
  std::uint8_t columns;
  std::uint8_t page;
};
VideoMode ReadVideoMode();                                                 // 0Fh
void SetVideoMode(std::uint8_t mode);                                      // 00h
void SetCursor(std::uint8_t page, std::uint8_t column, std::uint8_t row);  // 02h (0-based)
struct Cursor {
  std::uint8_t column, row;
};
Cursor ReadCursor(std::uint8_t page);  // 03h
/// The character and attribute at the cursor of `page`: the attribute in the high byte.
std::uint16_t ReadCharacterAndAttribute(std::uint8_t page);                                  // 08h
void WriteCharacterAndAttribute(std::uint8_t page, char character, std::uint8_t attribute);  // 09h
/// Scrolls the window up by `lines`, filling with `attribute`; 0 lines clears it.
void ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t columns,
              std::uint8_t rows);  // 06h
/// The rows of the text screen: from 0040:0084h on EGA and VGA, 25 before them.
std::uint8_t ScreenRows();

}  // namespace dropswap::platform::dos
