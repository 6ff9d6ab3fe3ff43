// SPDX-License-Identifier: MIT
// Inside the Windows layer: how names are found and opened, and what the layer's
// implementation files share. Nothing outside src/platform/windows/ includes it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/record_files.h"
#include "platform/windows/errors.h"
#include "platform/windows/text.h"

namespace dropswap::platform::windows {

inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What a replacing file takes over from the one it replaces; read-only is the layer's own rule.
inline constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                         FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

inline HANDLE Native(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline FileHandle Portable(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

inline ErrorNumber LastError(Request request = Request::kOther) {
  return ErrorFromWindows(::GetLastError(), request);
}

// What finding a name learned, so that no operation asks twice.
struct Entry {
  std::wstring path;  // the directories as given, the last component as the folder spells it
  DWORD error = 0;    // why nothing was found
  DWORD attributes = 0;
  [[nodiscard]] bool Exists() const { return error == 0; }
  [[nodiscard]] bool Has(DWORD attribute) const { return (attributes & attribute) != 0; }
};

/// Writes all of `bytes` to `handle`, giving up quietly at the first failure: standard output
/// and standard error, whose failures never change how the run ends.
void WriteEverything(HANDLE handle, const char* bytes, std::size_t count);

/// NUL, CON, PRN, AUX, COM1 to COM9 and LPT1 to LPT9 name a device in every folder, with any
/// extension; so does anything under \\.\ (named pipes, mailslots, volumes).
bool NamesDevice(const std::wstring& path);

/// Windows finds names regardless of case itself; FindFirstFileW tells the spelling it found.
Entry FindEntry(const char* name);

ErrorNumber EntryError(const Entry& entry);

ErrorNumber CloseAndGive(HANDLE handle, ErrorNumber error);

enum class Kinds : std::uint8_t { kDisk, kDiskOrCharacterDevice };
enum class Access : std::uint8_t { kRead, kWrite };

/// Decided before any open, so that nothing is opened through a link or on a device by mistake.
ErrorNumber CheckAdmissible(const Entry& entry, Kinds kinds, Access access);

bool KindAllowed(HANDLE handle, Kinds kinds);

ErrorNumber OpenAdmissible(const Entry& entry, DWORD access_rights, DWORD disposition, Kinds kinds,
                           Access access, HANDLE* handle);

bool IsDiskFile(HANDLE handle);

bool SizeOf(HANDLE handle, LONGLONG* size);

bool SeekTo(HANDLE handle, LONGLONG position);

/// The file's identity: volume serial number and file index, the same by any path to it.
struct Identity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  friend bool operator==(const Identity&, const Identity&) = default;
};

bool IdentityOf(const std::wstring& path, bool follow, Identity* identity);

std::wstring FullPath(const std::wstring& path);

/// Whether the open `handle` is a file other than the one `entry` names: Wine shows a Unix
/// symbolic link as a plain file, and only the path the handle reached tells. False when the
/// system cannot say.
bool ReachedElsewhere(HANDLE handle, const Entry& entry);

/// The same for an entry not yet open: opened without any access to the file's data.
bool EntryReachesElsewhere(const Entry& entry);

/// The path an open of `path` reaches, links and reparse points followed as the system follows
/// them (under Wine, a Unix symbolic link too), and how many names that file has; empty where
/// nothing is there.
std::wstring ReachedPath(const std::wstring& path, DWORD* names);

/// A path as the system reads it: \\?\ taken off, then made full (trailing dots and blanks of
/// each component gone).
std::wstring PlainFullPath(const std::wstring& path);

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b);

}  // namespace dropswap::platform::windows
